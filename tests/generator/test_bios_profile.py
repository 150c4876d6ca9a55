"""bios-profile on our own BIOS images with their symbols withheld: the profile it finds is the one
the image's symbols give, the translation it leads to keys every function the image has, and an
image it cannot describe gets no profile."""
import os
import subprocess
import sys
import tomllib
import unittest
from pathlib import Path

import gentest as g
from recomp.configs import load_bios_config
from recomp.discovery import Discovery
from recomp.dispatch import Layout
from recomp.generate import bios_job

STANDIN_DIR = os.environ.get("FERRULE_STANDIN_DIR")
MAKE_PROFILE = g.SOURCE_DIR / "tests" / "bios" / "make_profile.py"
TEMPLATE = g.SOURCE_DIR / "tests" / "bios" / "standin_bios.toml.in"


def images():
    return sorted(Path(STANDIN_DIR).glob("e2e_*_rom.rom")) if STANDIN_DIR else []


def described(path):
    """What a profile says about the image (paths and the generator's own choices left out)."""
    with open(path, "rb") as f:
        doc = tomllib.load(f)
    rec = doc["recompiler"]
    prog = {k: doc["program"][k] for k in ("load_address", "entry_pc", "text_size")}
    return prog, {k: rec.get(k) for k in ("bios_vectors", "bios_aliases", "address_model", "install_slots",
                                         "runtime_exports")}


@unittest.skipUnless(images(), "the stand-in BIOS images are built by cmake")
class StandinImages(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def profile_of(self, rom):
        out = self.tmp / (rom.stem + ".toml")
        code, lines, err = g.run_tool("bios-profile", "--rom", rom, "--out", out, "--name", "X")
        self.assertEqual(code, 0, "\n".join(lines) + err)
        return out, lines

    def test_the_profile_is_the_one_the_symbols_give(self):
        for rom in images():
            with self.subTest(rom.name):
                out, lines = self.profile_of(rom)
                sym = self.tmp / (rom.stem + "_sym.toml")
                subprocess.run([sys.executable, str(MAKE_PROFILE), str(rom.with_suffix(".elf")), str(TEMPLATE),
                                str(rom), "X", str(sym), str(self.tmp / "sym_seeds.txt")], check=True)
                self.assertEqual(described(out), described(sym))
                self.assertFalse([l for l in lines if "not found" in l], lines)

    def test_every_function_of_the_image_gets_its_key(self):
        for rom in images():
            with self.subTest(rom.name):
                out, _ = self.profile_of(rom)
                prof = load_bios_config(out)
                prog, seeds, keys, _ = bios_job(prof)
                disc = Discovery(prog, whole_image=prof.discovery == "whole-image").run(seeds, keys)
                lay = Layout(prog, disc)
                functions = [l.split() for l in (rom.with_suffix(".sym")).read_text().splitlines()]
                elf_funcs = self.function_symbols(rom.with_suffix(".elf"))
                missing = [n for a, n in functions if n in elf_funcs and prog.key_of(int(a, 16)) not in lay.entries]
                self.assertEqual(missing, [])
                self.assertTrue(all(not fn.untranslated for fn in disc.functions.values()))

    @staticmethod
    def function_symbols(elf):
        sys.path.insert(0, str(MAKE_PROFILE.parent))
        import make_profile
        return {n for n, (_, kind) in make_profile.read_symbols(elf).items() if kind == make_profile.STT_FUNC}


class Refusals(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def test_images_it_cannot_describe_get_no_profile(self):
        cases = {
            "short.bin": (b"\0" * 1000, "512 KiB"),
            "blank.bin": (b"\xff" * 0x80000, "no kernel copy found"),
            # reset code that loops at once: nothing is copied
            "loop.bin": (g.words_bytes([g.beq("zero", "zero", 0xBFC00000, 0xBFC00000), g.nop()])
                         + b"\xff" * (0x80000 - 8), "no kernel copy found"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                rom = g.write(self.tmp / name, data)
                out = g.write(self.tmp / (name + ".toml"), "# the user's own profile\n")
                code, lines, err = g.run_tool("bios-profile", "--rom", rom, "--out", out)
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertIn(name, err)
                self.assertEqual(out.read_text(), "# the user's own profile\n")   # left as it was
                self.assertFalse((self.tmp / (name + "_seeds.txt")).exists())

    def test_named_pipe_is_refused_before_it_is_opened(self):
        fifo = self.tmp / "pipe.bin"
        os.mkfifo(fifo)
        code, _, err = g.run_tool("bios-profile", "--rom", fifo, "--out", self.tmp / "p.toml", timeout=60)
        self.assertEqual(code, 1)
        self.assertIn("pipe.bin: cannot read the BIOS image: it is a named pipe (FIFO)", err)
        self.assertFalse((self.tmp / "p.toml").exists())

    def test_missing_image(self):
        code, _, err = g.run_tool("bios-profile", "--rom", self.tmp / "none.bin", "--out", self.tmp / "p.toml")
        self.assertEqual(code, 1)
        self.assertIn("cannot read the BIOS image", err)


if __name__ == "__main__":
    unittest.main()
