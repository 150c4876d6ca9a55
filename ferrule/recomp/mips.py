"""MIPS I (R3000A) instruction decoder: one 32-bit little-endian word to one Instr.

Every instruction the console's CPU executes decodes to a mnemonic with its fields and the general
registers it reads and writes (as bit masks). Words that the CPU rejects with an exception
(coprocessors 1 and 3, the COP0 loads, stores, branches and commands other than RFE, reads of COP0
registers that do not exist, reserved opcodes and SPECIAL functions) decode to the mnemonic
"invalid".
"""

REG_NAMES = (
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
    "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
    "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
)

RA = 31

# SPECIAL (opcode 0) functions.
_SPECIAL = {
    0x00: "sll", 0x02: "srl", 0x03: "sra", 0x04: "sllv", 0x06: "srlv", 0x07: "srav",
    0x08: "jr", 0x09: "jalr", 0x0C: "syscall", 0x0D: "break",
    0x10: "mfhi", 0x11: "mthi", 0x12: "mflo", 0x13: "mtlo",
    0x18: "mult", 0x19: "multu", 0x1A: "div", 0x1B: "divu",
    0x20: "add", 0x21: "addu", 0x22: "sub", 0x23: "subu",
    0x24: "and", 0x25: "or", 0x26: "xor", 0x27: "nor", 0x2A: "slt", 0x2B: "sltu",
}

_PRIMARY = {
    0x02: "j", 0x03: "jal", 0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz",
    0x08: "addi", 0x09: "addiu", 0x0A: "slti", 0x0B: "sltiu",
    0x0C: "andi", 0x0D: "ori", 0x0E: "xori", 0x0F: "lui",
    0x20: "lb", 0x21: "lh", 0x22: "lwl", 0x23: "lw", 0x24: "lbu", 0x25: "lhu", 0x26: "lwr",
    0x28: "sb", 0x29: "sh", 0x2A: "swl", 0x2B: "sw", 0x2E: "swr",
    0x32: "lwc2", 0x3A: "swc2",
}

# COP0 registers that do not exist: reading one is a reserved instruction.
_NO_COP0_REGS = frozenset((0, 1, 2, 4, 10))

LOADS = frozenset(("lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr"))
STORES = frozenset(("sb", "sh", "swl", "sw", "swr"))
COND_BRANCHES = frozenset(("beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"))
JUMPS = frozenset(("j", "jal", "jr", "jalr"))
DELAYED = COND_BRANCHES | JUMPS

_SHIFT_IMM = frozenset(("sll", "srl", "sra"))
_SHIFT_VAR = frozenset(("sllv", "srlv", "srav"))
_ALU_R = frozenset(("add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu"))
_ALU_I = frozenset(("addi", "addiu", "slti", "sltiu", "andi", "ori", "xori"))


def _bit(r):
    return 1 << r


class Instr:
    """One decoded instruction at guest address `addr` (the address it runs at)."""

    __slots__ = ("addr", "word", "op", "rs", "rt", "rd", "sa", "imm", "simm", "funct", "reads", "writes")

    def __init__(self, addr, word):
        self.addr = addr & 0xFFFFFFFF
        self.word = word & 0xFFFFFFFF
        w = self.word
        self.rs = (w >> 21) & 31
        self.rt = (w >> 16) & 31
        self.rd = (w >> 11) & 31
        self.sa = (w >> 6) & 31
        self.funct = w & 63
        self.imm = w & 0xFFFF
        self.simm = self.imm - 0x10000 if self.imm & 0x8000 else self.imm
        self.op = "invalid"
        self.reads = 0
        self.writes = 0
        _decode(self)

    # -- control flow ---------------------------------------------------------------------------
    @property
    def has_delay_slot(self):
        return self.op in DELAYED

    @property
    def links(self):
        return self.op in ("jal", "jalr", "bltzal", "bgezal")

    @property
    def branch_target(self):
        """Target of a conditional branch or of J/JAL."""
        if self.op in ("j", "jal"):
            return ((self.addr + 4) & 0xF0000000) | ((self.word & 0x03FFFFFF) << 2)
        return (self.addr + 4 + (self.simm << 2)) & 0xFFFFFFFF

    @property
    def valid(self):
        return self.op != "invalid"

    @property
    def reg_mask(self):
        """Registers the instruction names, as source or destination (r0 left out)."""
        return (self.reads | self.writes) & ~1

    def __repr__(self):
        return f"Instr({self.addr:08X}: {self.text()})"

    def text(self):
        return disassemble(self)


def _decode(i):
    w = i.word
    opc = w >> 26
    rs, rt, rd = i.rs, i.rt, i.rd
    if opc == 0:
        op = _SPECIAL.get(i.funct)
        if op is None:
            return
        i.op = op
        if op in _SHIFT_IMM:
            i.reads, i.writes = _bit(rt), _bit(rd)
        elif op in _SHIFT_VAR or op in _ALU_R:
            i.reads, i.writes = _bit(rs) | _bit(rt), _bit(rd)
        elif op == "jr":
            i.reads = _bit(rs)
        elif op == "jalr":
            i.reads, i.writes = _bit(rs), _bit(rd)
        elif op in ("mfhi", "mflo"):
            i.writes = _bit(rd)
        elif op in ("mthi", "mtlo"):
            i.reads = _bit(rs)
        elif op in ("mult", "multu", "div", "divu"):
            i.reads = _bit(rs) | _bit(rt)
        return
    if opc == 1:
        # REGIMM: bit 0 of rt picks BGEZ over BLTZ; the CPU links when rt is 0x10 or 0x11 in its
        # upper four bits, whatever the other rt values are.
        ge = rt & 1
        link = (rt & 0x1E) == 0x10
        i.op = ("bgez" if ge else "bltz") + ("al" if link else "")
        i.reads = _bit(rs)
        i.writes = _bit(RA) if link else 0
        return
    if opc == 0x10:
        if rs & 0x10:
            if i.funct == 0x10:
                i.op = "rfe"
            return
        if rs == 0:
            if rd not in _NO_COP0_REGS:
                i.op, i.writes = "mfc0", _bit(rt)
        elif rs == 4:
            i.op, i.reads = "mtc0", _bit(rt)
        return
    if opc == 0x12:
        if rs & 0x10:
            i.op = "cop2"
        elif rs == 0:
            i.op, i.writes = "mfc2", _bit(rt)
        elif rs == 2:
            i.op, i.writes = "cfc2", _bit(rt)
        elif rs == 4:
            i.op, i.reads = "mtc2", _bit(rt)
        elif rs == 6:
            i.op, i.reads = "ctc2", _bit(rt)
        return
    op = _PRIMARY.get(opc)
    if op is None:
        return
    i.op = op
    if op == "jal":
        i.writes = _bit(RA)
    elif op in ("beq", "bne"):
        i.reads = _bit(rs) | _bit(rt)
    elif op in ("blez", "bgtz"):
        i.reads = _bit(rs)
    elif op in _ALU_I:
        i.reads, i.writes = _bit(rs), _bit(rt)
    elif op == "lui":
        i.writes = _bit(rt)
    elif op in ("lwl", "lwr"):
        i.reads, i.writes = _bit(rs) | _bit(rt), _bit(rt)
    elif op in LOADS:
        i.reads, i.writes = _bit(rs), _bit(rt)
    elif op in STORES:
        i.reads = _bit(rs) | _bit(rt)
    elif op in ("lwc2", "swc2"):
        i.reads = _bit(rs)


def decode(word, addr):
    """Decodes one instruction word found at guest address `addr`."""
    return Instr(addr, word)


def disassemble(i):
    """Assembler text of the instruction, for comments in the generated code."""
    n = REG_NAMES
    op = i.op
    if op == "invalid":
        return f".word 0x{i.word:08X}"
    if i.word == 0:
        return "nop"
    if op in _SHIFT_IMM:
        return f"{op} {n[i.rd]}, {n[i.rt]}, {i.sa}"
    if op in _SHIFT_VAR:
        return f"{op} {n[i.rd]}, {n[i.rt]}, {n[i.rs]}"
    if op in _ALU_R:
        return f"{op} {n[i.rd]}, {n[i.rs]}, {n[i.rt]}"
    if op in ("addi", "addiu", "slti", "sltiu"):
        return f"{op} {n[i.rt]}, {n[i.rs]}, {i.simm}"
    if op in ("andi", "ori", "xori"):
        return f"{op} {n[i.rt]}, {n[i.rs]}, 0x{i.imm:X}"
    if op == "lui":
        return f"lui {n[i.rt]}, 0x{i.imm:X}"
    if op in LOADS or op in STORES:
        return f"{op} {n[i.rt]}, {i.simm}({n[i.rs]})"
    if op in ("lwc2", "swc2"):
        return f"{op} ${i.rt}, {i.simm}({n[i.rs]})"
    if op in ("j", "jal"):
        return f"{op} 0x{i.branch_target:08X}"
    if op == "jr":
        return f"jr {n[i.rs]}"
    if op == "jalr":
        return f"jalr {n[i.rs]}" if i.rd == RA else f"jalr {n[i.rd]}, {n[i.rs]}"
    if op in ("beq", "bne"):
        return f"{op} {n[i.rs]}, {n[i.rt]}, 0x{i.branch_target:08X}"
    if op in COND_BRANCHES:
        return f"{op} {n[i.rs]}, 0x{i.branch_target:08X}"
    if op in ("mfhi", "mflo"):
        return f"{op} {n[i.rd]}"
    if op in ("mthi", "mtlo"):
        return f"{op} {n[i.rs]}"
    if op in ("mult", "multu", "div", "divu"):
        return f"{op} {n[i.rs]}, {n[i.rt]}"
    if op == "syscall":
        return "syscall"
    if op == "break":
        return f"break 0x{(i.word >> 6) & 0xFFFFF:X}"
    if op in ("mfc0", "mtc0", "mfc2", "cfc2", "mtc2", "ctc2"):
        return f"{op} {n[i.rt]}, ${i.rd}"
    if op == "rfe":
        return "rfe"
    if op == "cop2":
        return f"cop2 0x{i.word & 0x1FFFFFF:07X}"
    return op
