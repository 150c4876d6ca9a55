"""The MIPS I decoder: every opcode of the R3000A, its registers, and the words the CPU rejects."""
import unittest

import gentest  # noqa: F401  (puts the generator on the path)
from recomp.mips import decode

A0, A1, A2, V0, RA = 4, 5, 6, 2, 31


def bits(*regs):
    m = 0
    for r in regs:
        m |= 1 << r
    return m


# word, mnemonic, registers read, registers written, text
CASES = [
    (0x00052080, "sll", bits(5), bits(4), "sll a0, a1, 2"),
    (0x000520C2, "srl", bits(5), bits(4), "srl a0, a1, 3"),
    (0x00052103, "sra", bits(5), bits(4), "sra a0, a1, 4"),
    (0x00C52004, "sllv", bits(5, 6), bits(4), "sllv a0, a1, a2"),
    (0x00C52006, "srlv", bits(5, 6), bits(4), "srlv a0, a1, a2"),
    (0x00C52007, "srav", bits(5, 6), bits(4), "srav a0, a1, a2"),
    (0x03E00008, "jr", bits(RA), 0, "jr ra"),
    (0x0320F809, "jalr", bits(25), bits(RA), "jalr t9"),
    (0x03202009, "jalr", bits(25), bits(4), "jalr a0, t9"),
    (0x0000000C, "syscall", 0, 0, "syscall"),
    (0x0007000D, "break", 0, 0, "break 0x1C00"),
    (0x00001010, "mfhi", 0, bits(V0), "mfhi v0"),
    (0x00800011, "mthi", bits(4), 0, "mthi a0"),
    (0x00001012, "mflo", 0, bits(V0), "mflo v0"),
    (0x00800013, "mtlo", bits(4), 0, "mtlo a0"),
    (0x00850018, "mult", bits(4, 5), 0, "mult a0, a1"),
    (0x00850019, "multu", bits(4, 5), 0, "multu a0, a1"),
    (0x0085001A, "div", bits(4, 5), 0, "div a0, a1"),
    (0x0085001B, "divu", bits(4, 5), 0, "divu a0, a1"),
    (0x00A61020, "add", bits(5, 6), bits(V0), "add v0, a1, a2"),
    (0x00A61021, "addu", bits(5, 6), bits(V0), "addu v0, a1, a2"),
    (0x00A61022, "sub", bits(5, 6), bits(V0), "sub v0, a1, a2"),
    (0x00A61023, "subu", bits(5, 6), bits(V0), "subu v0, a1, a2"),
    (0x00A61024, "and", bits(5, 6), bits(V0), "and v0, a1, a2"),
    (0x00A61025, "or", bits(5, 6), bits(V0), "or v0, a1, a2"),
    (0x00A61026, "xor", bits(5, 6), bits(V0), "xor v0, a1, a2"),
    (0x00A61027, "nor", bits(5, 6), bits(V0), "nor v0, a1, a2"),
    (0x00A6102A, "slt", bits(5, 6), bits(V0), "slt v0, a1, a2"),
    (0x00A6102B, "sltu", bits(5, 6), bits(V0), "sltu v0, a1, a2"),
    (0x04800003, "bltz", bits(4), 0, "bltz a0, 0x80010010"),
    (0x04810003, "bgez", bits(4), 0, "bgez a0, 0x80010010"),
    (0x04900003, "bltzal", bits(4), bits(RA), "bltzal a0, 0x80010010"),
    (0x04910003, "bgezal", bits(4), bits(RA), "bgezal a0, 0x80010010"),
    # the CPU decodes the REGIMM rt field loosely: bit 0 chooses GEZ; it links when bits 4..1 are 1000
    (0x04830003, "bgez", bits(4), 0, "bgez a0, 0x80010010"),
    (0x04920003, "bltz", bits(4), 0, "bltz a0, 0x80010010"),
    (0x08004010, "j", 0, 0, "j 0x80010040"),
    (0x0C004010, "jal", 0, bits(RA), "jal 0x80010040"),
    (0x1085FFFF, "beq", bits(4, 5), 0, "beq a0, a1, 0x80010000"),
    (0x14850001, "bne", bits(4, 5), 0, "bne a0, a1, 0x80010008"),
    (0x18800002, "blez", bits(4), 0, "blez a0, 0x8001000C"),
    (0x1C800002, "bgtz", bits(4), 0, "bgtz a0, 0x8001000C"),
    (0x2082FFFF, "addi", bits(4), bits(V0), "addi v0, a0, -1"),
    (0x2482FFFF, "addiu", bits(4), bits(V0), "addiu v0, a0, -1"),
    (0x28820010, "slti", bits(4), bits(V0), "slti v0, a0, 16"),
    (0x2C820010, "sltiu", bits(4), bits(V0), "sltiu v0, a0, 16"),
    (0x308200FF, "andi", bits(4), bits(V0), "andi v0, a0, 0xFF"),
    (0x348200FF, "ori", bits(4), bits(V0), "ori v0, a0, 0xFF"),
    (0x388200FF, "xori", bits(4), bits(V0), "xori v0, a0, 0xFF"),
    (0x3C028001, "lui", 0, bits(V0), "lui v0, 0x8001"),
    (0x8082FFFE, "lb", bits(4), bits(V0), "lb v0, -2(a0)"),
    (0x84820002, "lh", bits(4), bits(V0), "lh v0, 2(a0)"),
    (0x88820003, "lwl", bits(4, 2), bits(V0), "lwl v0, 3(a0)"),
    (0x8C820004, "lw", bits(4), bits(V0), "lw v0, 4(a0)"),
    (0x90820005, "lbu", bits(4), bits(V0), "lbu v0, 5(a0)"),
    (0x94820006, "lhu", bits(4), bits(V0), "lhu v0, 6(a0)"),
    (0x98820000, "lwr", bits(4, 2), bits(V0), "lwr v0, 0(a0)"),
    (0xA0820001, "sb", bits(4, 2), 0, "sb v0, 1(a0)"),
    (0xA4820002, "sh", bits(4, 2), 0, "sh v0, 2(a0)"),
    (0xA8820003, "swl", bits(4, 2), 0, "swl v0, 3(a0)"),
    (0xAC820004, "sw", bits(4, 2), 0, "sw v0, 4(a0)"),
    (0xB8820000, "swr", bits(4, 2), 0, "swr v0, 0(a0)"),
    (0xC8820008, "lwc2", bits(4), 0, "lwc2 $2, 8(a0)"),
    (0xE8820008, "swc2", bits(4), 0, "swc2 $2, 8(a0)"),
    (0x401A7000, "mfc0", 0, bits(26), "mfc0 k0, $14"),
    (0x40846000, "mtc0", bits(4), 0, "mtc0 a0, $12"),
    (0x42000010, "rfe", 0, 0, "rfe"),
    (0x48026000, "mfc2", 0, bits(V0), "mfc2 v0, $12"),
    (0x4842F800, "cfc2", 0, bits(V0), "cfc2 v0, $31"),
    (0x48826000, "mtc2", bits(V0), 0, "mtc2 v0, $12"),
    (0x48C2F800, "ctc2", bits(V0), 0, "ctc2 v0, $31"),
    (0x4A180001, "cop2", 0, 0, "cop2 0x0180001"),
    (0x00000000, "sll", 1, 1, "nop"),
]

INVALID = [
    0x00000001, 0x00000005, 0x0000000A, 0x0000000E, 0x00000014, 0x0000001C, 0x00000028, 0x0000002C,
    0x0000003F,                       # reserved SPECIAL functions
    0x44000000, 0x4C000000,           # COP1, COP3
    0x42000001, 0x42000002, 0x42000008,  # TLB operations
    0x40400000,                       # CFC0
    0x49000000,                       # BC2F
    0x5C000000, 0x70000000, 0x7C000000,  # reserved opcodes
    0x82000000 | (0x27 << 26) & 0xFC000000,
    0xC4000000, 0xCC000000, 0xE4000000, 0xEC000000,  # LWC1, LWC3, SWC1, SWC3
    0xFFFFFFFF,
]


class Decoder(unittest.TestCase):
    def test_every_instruction(self):
        for word, op, reads, writes, text in CASES:
            with self.subTest(word=f"{word:08X}"):
                i = decode(word, 0x80010000)
                self.assertEqual(i.op, op)
                self.assertEqual(i.reads, reads)
                self.assertEqual(i.writes, writes)
                self.assertEqual(i.text(), text)
                self.assertTrue(i.valid)

    def test_rejected_words(self):
        for word in INVALID:
            with self.subTest(word=f"{word:08X}"):
                i = decode(word, 0x80010000)
                self.assertFalse(i.valid)
                self.assertEqual(i.text(), f".word 0x{word:08X}")

    def test_fields_and_targets(self):
        i = decode(0x2482FFFF, 0x80010000)  # addiu v0, a0, -1
        self.assertEqual((i.rs, i.rt, i.imm, i.simm), (4, 2, 0xFFFF, -1))
        # branch targets are relative to the delay slot; J keeps the delay slot's top four bits
        self.assertEqual(decode(0x1000FFFF, 0xBFC00100).branch_target, 0xBFC00100)
        self.assertEqual(decode(0x08004010, 0xBFC00000).branch_target, 0xB0010040)
        self.assertEqual(decode(0x08004010, 0x8FFFFFFC).branch_target, 0x90010040)
        self.assertTrue(decode(0x03E00008, 0).has_delay_slot)
        self.assertFalse(decode(0x0000000C, 0).has_delay_slot)
        # the register mask of a step leaves r0 out
        self.assertEqual(decode(0x00001021, 0).reg_mask, bits(V0))   # addu v0, zero, zero
        self.assertEqual(decode(0x0C004010, 0).reg_mask, bits(RA))    # jal names ra


if __name__ == "__main__":
    unittest.main()
