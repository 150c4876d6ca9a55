"""The generator's shard mode: the manifest it writes, the functions it refuses, byte-identical
output, and a library that gcc and tcc build from it with nothing but the export contract
exported and nothing of the runtime referenced."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zlib
from pathlib import Path

import gentest as g
from recomp.shard_emit import Function, ShardError, emit_shard

BASE = 0x80100000


def image(words, size=0x100):
    return g.Asm().at(BASE, words).image(BASE, size)


LEAF = [g.addiu("v0", "a0", 5), g.jr("ra"), g.addu("v0", "v0", "a1")]


class Manifest(unittest.TestCase):
    def test_lines_crc_and_name(self):
        img = image(LEAF + [g.nop(), g.addiu("v1", "zero", 2), g.jr("ra"), g.nop()])
        fns = [Function(0x00100010, [(0x80100010, 12)]), Function(BASE, [(BASE, 12)])]
        c, man, stem = emit_shard(img, BASE, fns, pair_id=0xABC)
        lines = man.splitlines()
        # Entries in address order, each with its CRC over its own ranges, in the KSEG0 form.
        crc0 = zlib.crc32(img[0:12]) & 0xFFFFFFFF
        crc1 = zlib.crc32(img[16:28]) & 0xFFFFFFFF
        self.assertEqual(lines[1:], ["P ABC", f"F 80100000 {crc0:08X}", "R 80100000 C",
                                     f"F 80100010 {crc1:08X}", "R 80100010 C"])
        self.assertTrue(all(len(x) <= 128 for x in lines))
        # The cache's shard name: the region start and the CRC of every range in order.
        both = zlib.crc32(img[0:12] + img[16:28]) & 0xFFFFFFFF
        self.assertEqual(stem, f"00100000_{both:08X}")
        self.assertIn("void func_80100000(CPUState *cpu)", c)
        self.assertIn("void func_80100010(CPUState *cpu)", c)
        self.assertIn("uint64_t overlay_pair_id(void) { return 0xABCull; }", c)
        self.assertIn("int overlay_abi(void) { return 21; }", c)

    def test_same_input_same_bytes(self):
        img = image(LEAF)
        a = emit_shard(img, BASE, [Function(BASE, [(BASE, 12)])])
        b = emit_shard(bytes(img), BASE, [Function(BASE, [(BASE, 12)])])
        self.assertEqual(a, b)
        self.assertNotIn("overlay_pair_id", a[0])


class Refusals(unittest.TestCase):
    def test_untranslated_forms_are_refused(self):
        cases = {
            "a system call": [g.syscall(), g.jr("ra"), g.nop()],
            "a trapping add": [g.R(0x20, "a0", "a1", "v0"), g.jr("ra"), g.nop()],
            "a coprocessor move": [g.mtc0("a0", 12), g.jr("ra"), g.nop()],
            "a branch in a delay slot": [g.beq("a0", "a1", BASE, BASE + 12), g.jr("ra"), g.nop()],
            "a delay slot outside the ranges": [g.nop(), g.jr("ra")],
        }
        for what, words in cases.items():
            with self.subTest(what):
                with self.assertRaises(ShardError):
                    emit_shard(image(words), BASE, [Function(BASE, [(BASE, 4 * len(words))])])

    def test_ranges_outside_the_image(self):
        with self.assertRaises(ShardError):
            emit_shard(image(LEAF)[:8], BASE, [Function(BASE, [(BASE, 12)])])


@unittest.skipUnless(shutil.which("tcc") and shutil.which("gcc") and shutil.which("nm"), "needs gcc, tcc and nm")
class Library(unittest.TestCase):
    def test_gcc_and_tcc_export_the_contract_only(self):
        loop = [g.addiu("v0", "zero", 0),
                g.lw("t0", 0, "a0"), g.addu("v0", "v0", "t0"), g.addiu("a0", "a0", 4),
                g.bne("a0", "a1", BASE + 16, BASE + 4), g.sw("v0", 0, "a2"),
                g.jal(0x80020000), g.nop(),
                g.jr("ra"), g.nop()]
        c, _, _ = emit_shard(image(loop), BASE, [Function(BASE, [(BASE, 4 * len(loop))])], pair_id=5)
        with tempfile.TemporaryDirectory() as d:
            src = Path(d) / "s.c"
            src.write_text(c)
            for cc in ("gcc", "tcc"):
                with self.subTest(cc):
                    so = Path(d) / f"{cc}.so"
                    subprocess.run([cc, "-shared", "-fPIC", "-O1", "-Wall", "-Werror", "-I", str(g.SOURCE_DIR),
                                    "-o", str(so), str(src)], check=True)
                    out = subprocess.run(["nm", "-D", "--defined-only", str(so)], check=True,
                                         capture_output=True, text=True).stdout
                    # (tcc's linker adds _init, _fini and _etext)
                    exported = sorted(m.group(1) for m in re.finditer(r" T ([a-z]\w*)$", out, re.M))
                    self.assertEqual(exported, ["func_80100000", "overlay_abi", "overlay_flush_cycles",
                                                "overlay_init", "overlay_pair_id"])
                    undef = subprocess.run(["nm", "-D", "--undefined-only", str(so)], check=True,
                                           capture_output=True, text=True).stdout
                    strong = [ln for ln in undef.splitlines() if ln.split()[0] == "U"]
                    self.assertEqual(strong, [], "the shard references the runtime directly")


if __name__ == "__main__":
    unittest.main()
