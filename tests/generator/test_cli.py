"""The command line: generate from a disc image (ISO, cue/bin) or [game] exe, the wrong-dump exit
code, instruction patches, ensure-toolchain, rebuild and the disc-set script."""
import json
import os
import shutil
import subprocess
import sys
import tomllib
import unittest
import zlib

import gentest as g

sys.path.insert(0, str(g.SOURCE_DIR / "tools"))
import discmaker  # noqa: E402

DISC_SET = g.SOURCE_DIR / "ferrule" / "tools" / "new_project_layout" / "update_disc_set.py"
HAVE_XORRISO = shutil.which("xorriso") is not None


def make_disc(tmp, boot="TEST_000.01"):
    """A disc of the project's game: ISO and cue/bin, booting the executable through SYSTEM.CNF."""
    files = tmp / "files"
    g.write(files / "SYSTEM.CNF", f"BOOT = cdrom:\\{boot};1\r\nTCB = 4\r\n")
    g.write(files / boot, g.exe_image(g.game_text()))
    return discmaker.make_disc(str(files), str(tmp / "disc"), name="game")


def result_of(out):
    return json.loads(out[-1])


@unittest.skipUnless(HAVE_XORRISO, "xorriso makes the disc images")
class GenerateFromDisc(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def generate(self, cfg, disc, *extra):
        return g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--disc", disc,
                          "--json-progress", *extra)

    def test_iso_and_cue_bin(self):
        disc = make_disc(self.tmp)
        cfg = g.game_project(self.tmp.path, exe=False)
        for image in (disc["iso"], disc["cue"], disc["tracks"][0]):
            with self.subTest(image=os.path.basename(image)):
                code, out, err = self.generate(cfg, image)
                self.assertEqual(code, 0, err + "\n".join(out[-3:]))
                self.assertEqual(result_of(out)["game_functions"], 3)
                self.assertTrue(any("boots TEST_000.01" in line for line in out))

    def test_expected_dump_passes_and_another_gives_exit_3(self):
        disc = make_disc(self.tmp)
        with open(disc["tracks"][0], "rb") as f:
            crc = zlib.crc32(f.read())
        good = g.game_project(self.tmp.path, exe=False,
                              disc_keys=f'disc_crc = "0x{crc:08X}"\ndisc_serials = ["TEST-00001"]')
        code, out, _ = self.generate(good, disc["cue"])
        self.assertEqual(code, 0, out[-2:])
        cases = [(f'disc_crc = "0x{crc ^ 1:08X}"', "CRC-32"),
                 ('disc_sha1 = "0000000000000000000000000000000000000000"', "SHA-1"),
                 ('disc_serials = ["SLUS-99999"]', "SLUS_999.99")]
        for keys, what in cases:
            with self.subTest(what=what):
                cfg = g.game_project(self.tmp.path, exe=False, disc_keys=keys)
                code, out, _ = self.generate(cfg, disc["cue"])
                self.assertEqual(code, 3)
                ev, _, msg = g.host_events(out)[-1]
                self.assertEqual(ev, "error")
                self.assertIn("Disc verification failed", msg)
                self.assertIn(what, msg)

    def test_unreadable_discs_fail_with_the_file_named(self):
        cfg = g.game_project(self.tmp.path, exe=False)
        cases = [(self.tmp / "none.cue", "disc image not found"),
                 (g.write(self.tmp / "d.chd", b"MComprHD"), "CHD images"),
                 (g.write(self.tmp / "e.iso", b"\0" * 40000), "no ISO 9660 volume descriptor")]
        for path, msg in cases:
            with self.subTest(path=path.name):
                code, out, _ = self.generate(cfg, path)
                self.assertEqual(code, 1)
                self.assertIn(msg, g.host_events(out)[-1][2])
                self.assertIn(path.name, g.host_events(out)[-1][2])


class GenerateFromExe(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def generate(self, cfg):
        return g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--json-progress")

    def test_patch_replaces_the_word(self):
        patch = ('[[recompiler.patch]]\nid = "ret-two"\naddress = "0x80010040"\nexpected = "0x24020001"\n'
                 'replacement = "0x24020002"\n')
        cfg = g.game_project(self.tmp.path, patches=patch)
        code, out, err = self.generate(cfg)
        self.assertEqual(code, 0, err + "\n".join(out[-2:]))
        part = (self.tmp / "ferrule" / "generated" / "TEST_000.01_part_000.c").read_text()
        self.assertIn("/* 80010040 addiu v0, zero, 2 */", part)

    def test_patch_whose_expected_word_differs_names_the_patch(self):
        patch = ('[[recompiler.patch]]\nid = "wrong-word"\naddress = "0x80010040"\nexpected = "0x12345678"\n'
                 'replacement = "0"\n')
        cfg = g.game_project(self.tmp.path, patches=patch)
        code, out, _ = self.generate(cfg)
        self.assertEqual(code, 1)
        msg = g.host_events(out)[-1][2]
        self.assertIn("patch 'wrong-word'", msg)
        self.assertIn("0x24020001", msg)

    def test_strict_seed_outside_the_image_is_an_error(self):
        cfg = g.game_project(self.tmp.path)
        g.write(self.tmp / "game" / "seeds.txt", "80010000\n80400000\n")
        code, out, _ = self.generate(cfg)
        self.assertEqual(code, 1)
        self.assertIn("seed 0x80400000 lies outside", g.host_events(out)[-1][2])

    def test_bios_image_given_on_the_command_line(self):
        import hashlib
        cfg = g.game_project(self.tmp.path)
        rom = (self.tmp / "bios" / "testbios.bin").read_bytes()
        dump = g.write(self.tmp / "dumps" / "my-bios.bin", rom)
        other = g.write(self.tmp / "dumps" / "other.bin", rom[:-4] + b"\0\0\0\0")
        prof = self.tmp / "bios" / "profile.toml"
        prof.write_text(prof.read_text().replace('text_size = "0x80000"',
                                                 f'text_size = "0x80000"\n[program.image]\n'
                                                 f'sha256 = "{hashlib.sha256(rom).hexdigest()}"'))
        code, out, _ = g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--bios", dump,
                                  "--json-progress")
        self.assertEqual(code, 0, out[-2:])
        code, out, _ = g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--bios", other,
                                  "--json-progress")
        self.assertEqual(code, 1)
        msg = g.host_events(out)[-1][2]
        self.assertIn("other.bin", msg)
        self.assertIn("differs from the image the BIOS profile", msg)

    def test_whole_image_discovery_and_no_bios_profile(self):
        cfg = g.game_project(self.tmp.path, discovery="whole-image")
        code, out, _ = self.generate(cfg)
        self.assertEqual(code, 0)
        text = cfg.read_text().replace('bios_config = "bios/profile.toml"\n', "")
        cfg.write_text(text)
        code, out, _ = self.generate(cfg)
        self.assertEqual(code, 1)
        self.assertIn("bios_config", g.host_events(out)[-1][2])


class Toolchain(unittest.TestCase):
    def test_ensure_toolchain(self):
        code, out, err = g.run_tool("ensure-toolchain", "--project-root", g.SOURCE_DIR, "--json-progress")
        self.assertEqual(code, 0, err + "\n".join(out))
        self.assertTrue(os.path.isdir(result_of(out)["toolchain_bin"]))

    def test_missing_cmake_fails(self):
        env = {"PATH": str(g.SOURCE_DIR / "no-such-folder")}
        code, out, _ = g.run_tool("ensure-toolchain", "--json-progress", env=env)
        self.assertEqual(code, 1)
        self.assertIn("cmake", g.host_events(out)[-1][2])

    def test_rebuild_builds_the_target_and_prunes_objects(self):
        tmp = g.TempDir()
        try:
            g.write(tmp / "proj" / "CMakeLists.txt",
                    "cmake_minimum_required(VERSION 3.25)\nproject(p C)\n"
                    "add_executable(psx-runtime main.c)\nset_target_properties(psx-runtime PROPERTIES "
                    "OUTPUT_NAME product RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})\n")
            g.write(tmp / "proj" / "main.c", "int main(void) { return 0; }\n")
            build = tmp / "proj" / "build"
            args = ["rebuild", "--project-root", tmp / "proj", "--config", tmp / "proj" / "game.toml",
                    "--build-dir", build, "--target", "psx-runtime", "--exe-basename", "product"]
            code, out, _ = g.run_tool(*args, "--json-progress")
            self.assertEqual(code, 1)                               # only the no-PGO variant is built here
            self.assertIn("--no-pgo", g.host_events(out)[-1][2])
            code, out, err = g.run_tool(*args, "--no-pgo", "--prune-after", "build-intermediates",
                                        "--json-progress")
            self.assertEqual(code, 0, err + "\n".join(out[-5:]))
            self.assertTrue((build / "product").is_file())
            objs = [f for _, _, fs in os.walk(build) for f in fs if f.endswith(".o")]
            self.assertEqual(objs, [])
            # the exe-name file of the target names another executable, which must exist
            g.write(build / "ferrule_exe_name-psx-runtime.txt", "other\n")
            code, out, _ = g.run_tool(*args, "--no-pgo", "--json-progress")
            self.assertEqual(code, 1)
            self.assertIn("other", g.host_events(out)[-1][2])
        finally:
            tmp.cleanup()


class DiscSet(unittest.TestCase):
    def run_script(self, *args):
        return subprocess.run([sys.executable, str(DISC_SET), *map(str, args)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def test_records_the_discs_in_order(self):
        tmp = g.TempDir()
        try:
            g.write(tmp / ".gitignore", "")
            original = ('# the game\n[game]\nname = "G"  # its name\ndisc = "discs/one.cue"\n'
                        'discs = [\n  "old.cue",  # a comment\n]\nexe = "MAIN.EXE"\n\n'
                        '[recompiler]\nseeds = "s.txt"\n')
            cfg = g.write(tmp / "game.toml", original)
            p = self.run_script("--game-toml", cfg, tmp / "discs" / "one.cue", tmp / "discs" / 'tw"o.cue',
                                "/elsewhere/three.cue")
            self.assertEqual(p.returncode, 0, p.stderr)
            doc = tomllib.loads(cfg.read_text())
            self.assertEqual(doc["game"]["discs"], ["discs/one.cue", 'discs/tw"o.cue', "/elsewhere/three.cue"])
            self.assertEqual(doc["game"]["exe"], "MAIN.EXE")
            self.assertIn('name = "G"  # its name', cfg.read_text())
            # a file without the key gets one in its game table
            cfg.write_text('[game]\nname = "G"\n\n[recompiler]\nseeds = "s"\n')
            self.assertEqual(self.run_script("--game-toml", cfg, "a.cue", "b.cue").returncode, 0)
            doc = tomllib.loads(cfg.read_text())
            self.assertEqual(len(doc["game"]["discs"]), 2)
            self.assertEqual(doc["recompiler"], {"seeds": "s"})
            # errors leave the file alone
            for bad in ("[game\nname = 1\n", '[other]\nx = 1\n'):
                cfg.write_text(bad)
                p = self.run_script("--game-toml", cfg, "a.cue")
                self.assertEqual(p.returncode, 1)
                self.assertIn(str(cfg), p.stderr)
                self.assertEqual(cfg.read_text(), bad)
            self.assertNotEqual(self.run_script("--game-toml", tmp / "none.toml", "a.cue").returncode, 0)
        finally:
            tmp.cleanup()


if __name__ == "__main__":
    unittest.main()
