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


OPENBIOS = g.SOURCE_DIR / "third_party" / "openbios" / "openbios.bin"
ROM_BASE = 0xBFC00000


def _copy_of(doc, name):
    c = next(c for c in doc["recompiler"]["address_model"]["copy"] if c["name"] == name)
    return {k: (int(v, 16) if k in ("rom_lo", "rom_hi", "ram_lo", "runtime_base") else v) for k, v in c.items()}


class OpenBios(unittest.TestCase):
    """The built-in OpenBIOS, described from its bytes. Every figure below was read by hand from
    its disassembly (objdump -b binary -m mips -EL --adjust-vma=0xbfc00000):
    - 0xBFC00324..0xBFC0035C copies words from 0xBFC1E7EC to RAM [0x500, 0x4CC0): the kernel;
    - 0xBFC075D8..0xBFC07640 copies [0xBFC0A6D0, 0xBFC1E55C) to 0x80030000 (a byte-wise memcpy
      at 0xBFC08708) and jumps there: the shell;
    - the jumps copied into the slots from 0xBFC06A20: "LUI k0, 0; ADDIU k0, 0x27D0; JR k0" at
      0x80, and "ADDIU t0, zero, 0x2AA4 / 0x2AC4 / 0x2AE4; JR t0" at 0xA0, 0xB0 and 0xC0;
    - the kernel's dispatchers at RAM 0x2AA4, 0x2AC4 and 0x2AE4 index the tables at 0x200, 0x4AF4
      and 0x4A74 by t1 (r9) with no bound. The C0 table ends where B0's starts (32 entries); B0's
      ends at 0x4C74, an object whose address 0xBFC05CC8 takes (96 entries); A0's at 0x200 is
      built by the kernel at boot from several pieces and ends at the kernel's code at 0x500 (192);
    - B0 function 07h (DeliverEvent) is at 0x2624; its handler call JALR v0 at 0x26F8 returns
      to 0x80002700.
    """

    @classmethod
    def setUpClass(cls):
        cls.tmp = g.TempDir()
        cls.out = cls.tmp / "openbios.toml"
        cls.code, cls.lines, cls.err = g.run_tool("bios-profile", "--rom", OPENBIOS, "--out", cls.out,
                                                  "--name", "OPENBIOS", "--redistributable")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_image_in_the_tree_is_the_one_its_readme_names(self):
        import hashlib
        sha = hashlib.sha256(OPENBIOS.read_bytes()).hexdigest()
        self.assertIn(sha, (OPENBIOS.parent / "README.md").read_text())
        self.assertTrue((OPENBIOS.parent / "LICENSE.txt").is_file())

    def test_every_landmark_is_found_where_the_code_puts_it(self):
        self.assertEqual(self.code, 0, "\n".join(self.lines) + self.err)
        self.assertFalse([l for l in self.lines if "not found" in l], self.lines)
        doc = tomllib.loads(self.out.read_text())
        self.assertEqual(_copy_of(doc, "kernel"), {"name": "kernel", "rom_lo": 0xBFC1E7EC, "rom_hi": 0xBFC22FAC,
                                                   "ram_lo": 0x500, "runtime_base": 0x80000500,
                                                   "dispatch_key": "ram", "kernel_bless": True})
        self.assertEqual(_copy_of(doc, "shell"), {"name": "shell", "rom_lo": 0xBFC0A6D0, "rom_hi": 0xBFC1E55C,
                                                  "ram_lo": 0x30000, "runtime_base": 0x80030000,
                                                  "dispatch_key": "rom"})
        rec = doc["recompiler"]
        exports = rec["runtime_exports"]
        self.assertEqual((int(exports["shell_entry_phys"], 16), int(exports["deliver_event_ret"], 16)),
                         (0x30000, 0x80002700))
        self.assertEqual([(a["ram_addr"], int(a["target_key"], 16)) for a in rec["bios_aliases"]],
                         [("0x80000080", 0x27D0)])
        self.assertEqual(sorted(int(s["ram_addr"], 16) for s in rec["install_slots"]), [0x80, 0xA0, 0xB0, 0xC0])
        # B0's and C0's tables are copies of the kernel's bytes in ROM; A0's has no single source
        vectors = {v["ram_addr"]: (v["index_reg"], int(v["table_ram_addr"], 16), v["table_count"],
                                   int(v["table_rom_addr"], 16)) for v in rec["bios_vectors"]}
        kernel_rom = lambda ram: 0xBFC1E7EC + ram - 0x500  # noqa: E731
        self.assertEqual(vectors, {"0xB0": (9, 0x4AF4, 96, kernel_rom(0x4AF4)),
                                   "0xC0": (9, 0x4A74, 32, kernel_rom(0x4A74))})
        log = "\n".join(self.lines)
        for line in ("call vector 0xA0: code 0x00002AA4, table 0x00000200 (built in RAM from several sources), "
                     "192 entries", "call vector 0xB0: code 0x00002AC4, table 0x00004AF4, 96 entries",
                     "call vector 0xC0: code 0x00002AE4, table 0x00004A74, 32 entries"):
            self.assertIn(line, log)
        self.assertTrue(doc["program"]["image"]["redistributable"])

    def test_the_seeds_name_the_dispatchers_and_the_functions_of_the_tables(self):
        seeds = dict(reversed(l.split()) for l in (self.tmp / "openbios_seeds.txt").read_text().splitlines()
                     if not l.startswith("#"))
        rom = OPENBIOS.read_bytes()
        b0 = kernel_word = lambda ram: int.from_bytes(rom[0x1E7EC + ram - 0x500:][:4], "little")  # noqa: E731
        self.assertEqual(kernel_word(0x4AF4 + 4 * 7), 0x2624)           # B0 07h in the ROM's table
        expected = {"a0_dispatch": 0x2AA4, "b0_dispatch": 0x2AC4, "c0_dispatch": 0x2AE4, "b0_07": 0x2624,
                    "exception_handler": 0x27D0, "shell_entry": 0x80030000, "rom_exception_vector": 0xBFC00180,
                    "c0_00": b0(0x4A74)}
        self.assertEqual({k: int(seeds[k], 16) for k in expected}, expected)

    def test_the_profile_translates_the_image(self):
        prog, seeds, keys, outside = bios_job(load_bios_config(self.out))
        self.assertEqual(outside, [])
        self.assertIn(0x30000 | 0x80000000, [s.address for s in seeds])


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

    def test_a_damaged_openbios_gets_no_profile_and_the_missing_part_is_named(self):
        rom = bytearray(OPENBIOS.read_bytes())

        def zeroed(addr):
            bad = bytearray(rom)
            bad[addr - ROM_BASE:addr - ROM_BASE + 4] = b"\0\0\0\0"
            return bytes(bad)

        cases = {
            # the word that sets t0 in the jump copied to 0xB0
            "no_b0.bin": (zeroed(0xBFC06A40), "not found: call vector 0xB0"),
            # LUI k0 of the jump copied to 0x80: ADDIU k0, k0, 0x27D0 then adds to a stale k0
            "no_exception.bin": (zeroed(0xBFC06A20), "not found: exception vector"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name):
                path = g.write(self.tmp / name, data)
                out = g.write(self.tmp / (name + ".toml"), "# the user's own profile\n")
                code, lines, err = g.run_tool("bios-profile", "--rom", path, "--out", out)
                self.assertEqual(code, 1, "\n".join(lines))
                self.assertIn(message, err)
                self.assertIn("no profile written", err)
                self.assertEqual(out.read_text(), "# the user's own profile\n")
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
