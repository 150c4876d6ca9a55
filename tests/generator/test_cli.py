"""The command line: generate from a disc image (ISO, cue/bin) or [game] exe, the wrong-dump exit
code, instruction patches, ensure-toolchain, rebuild and the disc-set script."""
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tomllib
import unittest
import zlib
from pathlib import Path

import gentest as g
from recomp.layout import PRODUCT
from recomp.translate import OutputError, finish_publish, write_all_or_none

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

    def test_the_disc_names_the_executable_so_the_configuration_needs_no_exe_or_seeds(self):
        disc = make_disc(self.tmp, boot="SLUS_123.45")
        g.game_project(self.tmp.path)
        cfg = g.write(self.tmp / "bare.toml", '[game]\nname = "Bare"\n\n[recompiler]\n'
                                               'bios_config = "bios/profile.toml"\nout_dir = "ferrule/generated"\n')
        code, out, err = self.generate(cfg, disc["cue"])
        self.assertEqual(code, 0, err + "\n".join(out[-3:]))
        res = result_of(out)
        self.assertEqual((res["game"], res["game_functions"]), ("SLUS_123.45", 3))
        # without a disc nothing names the executable
        code, out, _ = g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--json-progress")
        self.assertEqual(code, 1)
        self.assertIn("[game] missing 'exe' or 'rom' field", g.host_events(out)[-1][2])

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
        self.assertIn("/* 80010040 addiu v0,zero,2 */", part)

    def test_patch_whose_expected_word_differs_names_the_patch(self):
        patch = ('[[recompiler.patch]]\nid = "wrong-word"\naddress = "0x80010040"\nexpected = "0x12345678"\n'
                 'replacement = "0"\n')
        cfg = g.game_project(self.tmp.path, patches=patch)
        code, out, _ = self.generate(cfg)
        self.assertEqual(code, 1)
        msg = g.host_events(out)[-1][2]
        self.assertIn("patch 'wrong-word'", msg)
        self.assertIn("0x24020001", msg)

    def test_a_write_that_fails_leaves_the_earlier_output_whole(self):
        """Files may be no larger than 2 KiB (as a full disk would stop them): a changed source file
        cannot be written, the message names it, and every file of the earlier output is as it was."""
        cfg = g.game_project(self.tmp.path)
        code, out, err = self.generate(cfg)
        self.assertEqual(code, 0, err)
        gen = self.tmp / "ferrule" / "generated"
        before = {f.name: f.read_bytes() for f in gen.iterdir()}
        part = gen / "TEST_000.01_part_000.c"
        self.assertGreater(len(before[part.name]), 4096)
        patch = ('[[recompiler.patch]]\nid = "ret-two"\naddress = "0x80010040"\nexpected = "0x24020001"\n'
                 'replacement = "0x24020002"\n')
        cfg = g.game_project(self.tmp.path, patches=patch)

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))

        code, out, err = g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--json-progress",
                                    preexec_fn=small_files)
        self.assertEqual(code, 1, err)
        msg = g.host_events(out)[-1][2]
        self.assertRegex(msg, r"generated/TEST_000\.01_\w+\.c\.tmp: cannot write the translated output: File too large")
        self.assertIn("is unchanged", msg)
        after = {f.name: f.read_bytes() for f in gen.iterdir()}
        self.assertEqual(sorted(after), sorted(before))  # no temporaries left behind
        for name, data in before.items():
            self.assertEqual(after[name], data, name)
        code, out, err = self.generate(cfg)  # with room again, the patched output is written
        self.assertEqual(code, 0, err)
        self.assertIn("/* 80010040 addiu v0,zero,2 */", part.read_text())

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


class ClearErrors(unittest.TestCase):
    """Inputs that cannot give a working translation end with one message that names the file and
    the problem, and nothing is written."""

    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def test_table(self):
        t = self.tmp
        cfg = g.game_project(t.path)
        rom = (t / "bios" / "testbios.bin").read_bytes()
        short = g.write(t / "dumps" / "short.bin", rom[:0x40000])
        long_ = g.write(t / "dumps" / "long.bin", rom + b"\0" * 4)
        empty = g.write(t / "game" / "EMPTY.EXE", g.exe_image(b""))
        cut = g.write(t / "game" / "CUT.EXE", g.exe_image(b"")[:1024])
        exe = t / "game" / "MAIN.EXE"
        afile = g.write(t / "not-a-folder", "x")
        outside = g.write(t / "outside.toml", cfg.read_text().replace("[recompiler]",
                                                                      'entry_pc = "0x80100000"\n[recompiler]'))
        gen = ["generate", "--project-root", t.path, "--json-progress"]
        cases = [
            ("BIOS of 256 KiB", [*gen, "--config", cfg, "--bios", short], ["short.bin", "exactly 524288 bytes"]),
            ("BIOS of 512 KiB + 4", [*gen, "--config", cfg, "--bios", long_], ["long.bin", "524292 bytes"]),
            ("entry outside the text", [*gen, "--config", outside], ["outside.toml", "entry_pc 0x80100000",
                                                                    "outside the translated text"]),
            ("empty text", ["translate", "--exe", empty, "--out", t / "o1", "--json-progress"],
             ["EMPTY.EXE", "empty"]),
            ("header cut short", ["translate", "--exe", cut, "--out", t / "o3", "--json-progress"],
             ["CUT.EXE", "ends at byte 1024, inside the 2048-byte header"]),
            ("--out names a file", ["translate", "--exe", exe, "--out", afile, "--json-progress"],
             ["not-a-folder", "names a file"]),
            ("--parts beyond the work", ["translate", "--exe", exe, "--out", t / "o2", "--parts", "500",
                                         "--json-progress"], ["--parts 500", "functions"]),
        ]
        for what, args, words in cases:
            with self.subTest(what):
                code, out, err = g.run_tool(*args)
                self.assertEqual(code, 1, err)
                msg = g.host_events(out)[-1][2]
                for w in words:
                    self.assertIn(w, msg)
                self.assertNotIn("Internal error", msg)
        self.assertFalse((t / "ferrule" / "generated").exists())
        self.assertEqual(list((t / "o2").glob("*")) if (t / "o2").exists() else [], [])

    def test_named_pipes_are_refused_before_they_are_opened(self):
        """A FIFO would hold the read until a writer came."""
        t = self.tmp
        cfg = g.game_project(t.path)
        fifo = t / "pipe.bin"
        os.mkfifo(fifo)
        toml_fifo = t / "pipe.toml"
        os.mkfifo(toml_fifo)
        gen = ["generate", "--project-root", t.path, "--json-progress"]
        cases = [
            ("--bios", [*gen, "--config", cfg, "--bios", fifo], "pipe.bin"),
            ("--disc", [*gen, "--config", g.game_project(t.path, exe=False), "--disc", fifo], "pipe.bin"),
            ("--config", [*gen, "--config", toml_fifo], "pipe.toml"),
            ("--exe", ["translate", "--exe", fifo, "--out", t / "o", "--json-progress"], "pipe.bin"),
        ]
        for what, args, name in cases:
            with self.subTest(what):
                code, out, err = g.run_tool(*args, timeout=60)
                self.assertEqual(code, 1, err)
                msg = g.host_events(out)[-1][2]
                self.assertIn(name, msg)
                self.assertIn("it is a named pipe (FIFO), not a regular file", msg)


    def test_text_files_that_are_not_utf8_are_named(self):
        """A Latin-1 comment in a seeds file, game.toml or BIOS profile: the file and its first bad byte."""
        for name, rel in (("seeds", "game/seeds.txt"), ("game.toml", "game.toml"), ("BIOS profile", "bios/profile.toml")):
            with self.subTest(name):
                t = g.TempDir()
                try:
                    cfg = g.game_project(t.path)
                    f = t / rel
                    good = f.read_bytes()
                    f.write_bytes(b"# caf\xe9\n" + good)
                    code, out, err = g.run_tool("generate", "--project-root", t.path, "--config", cfg,
                                                "--json-progress")
                    self.assertEqual(code, 1, err)
                    msg = g.host_events(out)[-1][2]
                    self.assertIn(str(f.resolve()) if name != "seeds" else rel.split("/")[-1], msg)
                    self.assertIn("not UTF-8 text (byte 0xE9 at offset 5)", msg)
                    self.assertNotIn("Internal error", msg)
                finally:
                    t.cleanup()


class Depfile(unittest.TestCase):
    def test_lists_the_seeds_and_images_a_configuration_names(self):
        tmp = g.TempDir()
        try:
            cfg = g.game_project(tmp.path)
            code, out, err = g.run_tool("generate", "--project-root", tmp.path, "--config", cfg, "--json-progress")
            self.assertEqual(code, 0, err)
            gen = tmp / "ferrule" / "generated"
            for stem, wanted in (("TEST_000.01", ["game.toml", "game/seeds.txt", "game/MAIN.EXE"]),
                                 ("TestBIOS", ["bios/profile.toml", "bios/seeds.txt", "bios/testbios.bin"])):
                text = (gen / f"{stem}.d").read_text()
                target, deps = text.split(":", 1)
                self.assertEqual(target, str((gen / f"{stem}_dispatch.c").resolve()))
                for w in wanted:
                    self.assertIn(str((tmp / w).resolve()), deps, stem)
        finally:
            tmp.cleanup()


class Tcc(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("FERRULE_GEN_WORKLOAD_EXE"), "the compiled workload is built by cmake")
    def test_translated_sources_compile_with_tcc(self):
        tcc = shutil.which("tcc")
        self.assertIsNotNone(tcc, "tcc is installed by tools/setup-deps.sh")
        tmp = g.TempDir()
        try:
            code, _, err = g.run_tool("translate", "--exe", os.environ["FERRULE_GEN_WORKLOAD_EXE"], "--out",
                                      tmp / "w", "--discovery", "whole-image", "--piece-insns", "64")
            self.assertEqual(code, 0, err)
            cfiles = sorted((tmp / "w").glob("*.c"))
            self.assertGreater(len(cfiles), 2)
            for c in cfiles:
                p = subprocess.run([tcc, "-Wall", "-c", "-I", str(g.SOURCE_DIR), "-I", str(tmp / "w"), str(c),
                                    "-o", str(tmp / (c.stem + ".o"))], capture_output=True, text=True)
                self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""), c.name)
        finally:
            tmp.cleanup()


@unittest.skipIf(os.environ.get("FERRULE_SANITIZE") == "ON", "the product build is tested once, not per preset")
class GenerateThenRebuild(unittest.TestCase):
    """The product of this tree configured over a translation, as rebuild configures it, links the
    translated tables and registers the translated BIOS. Only the translated objects are compiled:
    building the whole product is a benchmark's job, not a test's."""

    def test_product_of_this_tree_links_the_translated_tables(self):
        tmp = g.TempDir()
        try:
            cfg = g.game_project(tmp.path)
            code, out, err = g.run_tool("generate", "--project-root", tmp.path, "--config", cfg, "--json-progress")
            self.assertEqual(code, 0, err)
            build = tmp / "build"
            generated = tmp / "ferrule" / "generated"
            p = subprocess.run(["cmake", "-S", str(g.SOURCE_DIR), "-B", str(build), "-G", "Ninja",
                                "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DFERRULE_TESTS=OFF", "-DFERRULE_BENCH=OFF",
                                f"-DFERRULE_GENERATED_DIR={generated}"], capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr)
            self.assertIn("BIOS TestBIOS, game TEST_000.01", p.stdout)
            # The product's link inputs: the translation's objects and its BIOS registry, which the
            # configuration writes and which names the translated BIOS before the built-in one.
            q = subprocess.run(["ninja", "-C", str(build), "-t", "query", f"app/{PRODUCT}"], capture_output=True,
                               text=True, check=True).stdout
            inputs = [line.strip().lstrip("| ").strip() for line in q.splitlines()[2:] if line.startswith("    ")]
            objects = [i for i in inputs if i.endswith(".o") and "ferrule_generated.dir" in i]
            self.assertEqual(len(objects), 6, q)
            self.assertIn(f"app/CMakeFiles/{PRODUCT}.dir/__/core/{PRODUCT}_bios_registry.c.o", inputs)
            registry = (build / "core" / f"{PRODUCT}_bios_registry.c").read_text()
            self.assertRegex(registry, r"\{\s*&TestBIOS_psx_bios_backend,\s*&OpenBIOS_psx_bios_backend,\s*\};")
            p = subprocess.run(["ninja", "-C", str(build), *objects], capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stdout[-3000:] + p.stderr)
            syms = subprocess.run(["nm", *[str(build / o) for o in objects]], capture_output=True, text=True,
                                  check=True).stdout
            for sym in ("TEST_000_01_dispatch_table", "TEST_000_01_func_00010000", "TestBIOS_psx_bios_backend",
                        "TestBIOS_dispatch_table"):
                self.assertRegex(syms, rf"\b[TDR] {sym}\b")
        finally:
            tmp.cleanup()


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
            g.game_project(tmp / "proj")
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


class ActivatedToolchain(unittest.TestCase):
    """ensure-toolchain and rebuild judge the toolchain the setup host activated."""

    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def pack(self, name, cmake_fails=False):
        b = self.tmp / name / "bin"
        g.write(b / "cmake", "#!/bin/sh\nexit 1\n" if cmake_fails else "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n")
        for tool in ("clang", "clang++", "ld.lld"):
            g.write(b / tool, f"#!/bin/sh\nexec /usr/bin/{tool} \"$@\"\n")
        for f in b.iterdir():
            f.chmod(0o755)
        return self.tmp / name

    def test_ensure_toolchain_table(self):
        good, bad = self.pack("good"), self.pack("bad", cmake_fails=True)
        path = os.environ.get("PATH", "")
        cases = [
            ("a failing cmake first on PATH", {"PATH": f"{bad / 'bin'}:{path}"}, 1, None),
            ("the activated pack's failing cmake", {"CORBEL_TOOLCHAIN_DIR": str(bad)}, 1, None),
            ("the activated pack", {"CORBEL_TOOLCHAIN_DIR": str(good)}, 0, good / "bin"),
        ]
        for name, env, want, bin_dir in cases:
            with self.subTest(name):
                env = {"CMAKE": "", **env}
                code, out, err = g.run_tool("ensure-toolchain", "--json-progress", env=env)
                self.assertEqual(code, want, err + "\n".join(out))
                if bin_dir is not None:
                    self.assertEqual(Path(result_of(out)["toolchain_bin"]), bin_dir.resolve())
                else:
                    self.assertIn("cmake", g.host_events(out)[-1][2])

    def test_rebuild_refuses_a_toolchain_zip(self):
        code, out, _ = g.run_tool("rebuild", "--build-dir", self.tmp / "b", "--no-pgo", "--toolchain-zip",
                                  self.tmp / "t.zip", "--json-progress")
        self.assertEqual(code, 1)
        self.assertIn("setup wizard's toolchain step (Install from ZIP)", g.host_events(out)[-1][2])

    def test_pgo_rebuild_of_a_small_project(self):
        proj = self.tmp / "proj"
        g.write(proj / "CMakeLists.txt",
                "cmake_minimum_required(VERSION 3.25)\nproject(p C)\nadd_executable(demo main.c)\n")
        # Runs until its soft exit (SIGINT), then records its arguments.
        g.write(proj / "main.c", """#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
static volatile sig_atomic_t stop;
static void on_int(int s) { (void)s; stop = 1; }
static unsigned work(unsigned n) { return n % 7 ? n * 3 + 1 : n / 7; }
int main(int argc, char **argv) {
  signal(SIGINT, on_int);
  unsigned v = 1;
  while (!stop) { v = work(v); usleep(100); }
  FILE *f = fopen(getenv("TRAIN_LOG"), "a");
  for (int i = 1; i < argc; ++i) fprintf(f, "%s\\n", argv[i]);
  fprintf(f, "soft exit %u\\n", v & 1);
  fclose(f);
  return 0;
}
""")
        disc = self.tmp / "disc.cue"
        g.write(disc, "FILE \"disc.bin\" BINARY\n")
        build = self.tmp / "build"
        log = self.tmp / "train.log"
        args = ["rebuild", "--project-root", proj, "--build-dir", build, "--target", "demo", "--exe-basename",
                "demo", "--disc", disc, "--force-pgo", "--pgo-video", "--json-progress"]
        code, out, err = g.run_tool(*args, env={"FERRULE_PGO_TRAIN_SECONDS": "1", "TRAIN_LOG": str(log),
                                               "CMAKE_BUILD_PARALLEL_LEVEL": "2", "CMAKE": ""})
        self.assertEqual(code, 0, err + "\n".join(out[-20:]))
        self.assertTrue((build / "demo").is_file())
        trained = log.read_text().splitlines()
        self.assertEqual(trained[:4], ["--headless", "--no-launcher", "--disc", str(disc)])
        self.assertTrue(trained[-1].startswith("soft exit"))
        self.assertTrue((build / "pgo-profiles" / "merged.profdata").is_file())
        cache = (build / "CMakeCache.txt").read_text()
        self.assertIn(f"-fprofile-use={build / 'pgo-profiles' / 'merged.profdata'}", cache)
        self.assertRegex(cache, r"CMAKE_C_COMPILER:\w+=.*clang")
        self.assertFalse((build / "pgo-instrumented").exists())
        # Without a disc there is nothing to train on.
        code, out, _ = g.run_tool("rebuild", "--project-root", proj, "--build-dir", build, "--force-pgo",
                                  "--json-progress")
        self.assertEqual(code, 1)
        self.assertIn("--disc", g.host_events(out)[-1][2])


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


class Publish(unittest.TestCase):
    """The final step of a translation: the changed files renamed over the old ones, with a journal
    that lets the next publish end one that was stopped halfway."""

    OLD = {"a_part_000.c": "old 0", "a_part_001.c": "old 1", "a_dispatch.c": "old d", "a_game.c": "old g"}
    NEW = {"a_part_000.c": "new 0", "a_part_001.c": "new 1", "a_dispatch.c": "new d", "a_game.c": "new g"}

    def setUp(self):
        self.tmp = g.TempDir()
        self.out = self.tmp / "generated"
        self.out.mkdir()
        write_all_or_none(self.out, self.OLD, journal=".a.publish")

    def tearDown(self):
        self.tmp.cleanup()

    def folder(self):
        return {f.name: f.read_text() for f in self.out.iterdir()}

    def stopped_at(self, call, which):
        """Publishes NEW in a child process that ends (as if killed) at its call-th call of which
        (os.replace for the renames, os.fsync for the writes)."""
        pid = os.fork()
        if pid == 0:
            real, count = getattr(os, which), [0]

            def stop(*a):
                count[0] += 1
                if count[0] == call:
                    os._exit(9)
                return real(*a)
            setattr(os, which, stop)
            write_all_or_none(self.out, self.NEW, journal=".a.publish")
            os._exit(0)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 9)

    def test_a_publish_stopped_between_its_renames_is_completed_by_the_next(self):
        self.stopped_at(2, "replace")
        mixed = self.folder()
        self.assertEqual(sum(v.startswith("new") for k, v in mixed.items() if k.endswith(".c")), 1)
        said = []
        self.assertEqual(write_all_or_none(self.out, self.NEW, journal=".a.publish", log=said.append), 0)
        self.assertEqual(self.folder(), self.NEW)
        self.assertEqual(len(said), 1)
        self.assertIn("stopped halfway; completed it (3 file(s) made new", said[0])

    def test_a_publish_stopped_while_writing_leaves_the_old_output_and_its_temporaries_go(self):
        self.stopped_at(3, "fsync")  # the journal and one new file written, the second under way
        self.assertEqual({k: v for k, v in self.folder().items() if k in self.OLD}, self.OLD)
        said = []
        finish_publish(self.out, ".a.publish", log=said.append)
        self.assertEqual(self.folder(), self.OLD)
        self.assertIn("before it renamed anything", said[0])

    def test_a_rename_that_fails_says_which_files_are_new(self):
        real, count = os.replace, [0]

        def fail_second(*a):
            count[0] += 1
            if count[0] == 2:
                raise PermissionError(13, "Permission denied")
            return real(*a)
        os.replace = fail_second
        try:
            with self.assertRaises(OutputError) as e:
                write_all_or_none(self.out, self.NEW, journal=".a.publish")
        finally:
            os.replace = real
        msg = str(e.exception)
        self.assertIn("cannot publish the translated output: Permission denied", msg)
        self.assertIn("1 file(s) are new (a_dispatch.c) and 3 still the earlier output "
                      "(a_game.c, a_part_000.c, a_part_001.c)", msg)
        self.assertEqual(sorted(self.folder()), sorted(self.OLD))  # no temporary, no journal
        write_all_or_none(self.out, self.NEW, journal=".a.publish")
        self.assertEqual(self.folder(), self.NEW)


if __name__ == "__main__":
    unittest.main()
