"""The BIOS profile of an image seen for the first time, found from its bytes alone.

The reset code runs in a small MIPS interpreter (RAM, the ROM, the scratchpad; device registers
read as zero; stores while the status register isolates the cache reach no memory) until it
enters a second block that it copied from ROM into RAM (the shell), or a budget of instructions
runs out. What the run leaves tells the rest:

- the copies: RAM bytes whose stored value was loaded from the ROM (directly, or from RAM that
  holds a copy; a word at a time or a byte at a time), grouped into runs of one ROM to RAM
  displacement; the first copy the run enters below 64 KiB is the kernel (keyed by its RAM
  addresses and checked against the ROM), every other entered copy is keyed by its ROM addresses;
  the jumps copied into the install slots are no blocks of their own;
- the install slots at 0x80, 0xA0, 0xB0 and 0xC0: a LUI/ADDIU (or ORI)/JR/NOP jump written there,
  or the short ADDIU (or ORI) from zero/JR/NOP;
- behind each call vector a switch through a jump table: its base, its bound and the register
  that holds the function number; a table without a bound that lies in RAM is read as the boot
  left it, up to the next object the code takes the address of;
- the exception vector's target, the shell's entry (the block entered last), the DeliverEvent
  anchor (the return point of the first register call reached from B0 function 07h).

Without the kernel copy, a call vector and its table or the exception vector no profile is
written; an image may lack a shell and a DeliverEvent anchor.
"""
import hashlib
import os
from dataclasses import dataclass, field
from pathlib import Path

from . import inputs
from .configs import AddressCopyRange, ConfigError, load_bios_config
from .discovery import MAX_TABLE, Function, find_jump_table, read_word, table_targets, trace
from .mips import decode

ROM_PHYS = 0x1FC00000
ROM_SIZE = 0x80000
RAM_SIZE = 0x200000
STEP_BUDGET = 5_000_000
KERNEL_LIMIT = 0x10000       # a kernel copy lies below this RAM address
VECTORS = (0xA0, 0xB0, 0xC0)
EXCEPTION_SLOT = 0x80
SLOT_LO, SLOT_HI = 0x80, 0xD0   # the installed jumps: copied there, but not blocks of their own
SR_ISOLATE_CACHE = 0x10000  # status register bit: stores go to the cache, not to memory
DELIVER_EVENT = 0x07         # B0 function number of DeliverEvent


class ProfileError(Exception):
    """An image the tool cannot describe; the message names the image and the problem."""


class _Stop(Exception):
    pass


class BootRun:
    """The reset code run in a plain interpreter: RAM contents, where each copied RAM word came
    from, and the RAM addresses that control entered."""

    def __init__(self, rom):
        self.rom = rom
        self.ram = bytearray(RAM_SIZE)
        self.scratch = bytearray(1024)
        self.origin = {}           # RAM word address -> ROM offset its value was loaded from
        self._byte_origin = {}     # RAM byte address -> ROM offset, for words copied piecewise
        self.entered = []          # (RAM phys, step) where control first arrived in a copied word
        self.executed = set()      # RAM word addresses run
        self.steps = 0
        self.end = ""
        self._decoded = {}

    # -- memory -------------------------------------------------------------------------------
    def _where(self, addr):
        phys = addr & 0x1FFFFFFF
        if phys < 0x800000:
            return self.ram, phys & (RAM_SIZE - 1), "ram"
        if ROM_PHYS <= phys < ROM_PHYS + len(self.rom):
            return self.rom, phys - ROM_PHYS, "rom"
        if 0x1F800000 <= phys < 0x1F800400:
            return self.scratch, phys - 0x1F800000, "scratch"
        return None, 0, "io"

    def load(self, addr, size):
        mem, off, kind = self._where(addr)
        if mem is None:
            return 0, None
        v = int.from_bytes(mem[off:off + size], "little")
        if kind == "rom":
            return v, (off, size)
        return v, (self.ram_origin(off, size) if kind == "ram" else None)

    def ram_origin(self, off, size):
        """The (ROM offset, size) RAM bytes were copied from, when they are consecutive ROM bytes:
        a copy of a copy keeps the first copy's source."""
        first = self._byte_at(off)
        if first is None:
            return None
        for k in range(1, size):
            if self._byte_at(off + k) != first + k:
                return None
        return first, size

    def _byte_at(self, off):
        w = self.origin.get(off & ~3)
        if w is not None:
            return w + (off & 3)
        return self._byte_origin.get(off)

    def store(self, addr, size, value, origin):
        """Stores the low `size` bytes of a value; `origin` is the (ROM offset, size) of the load
        that gave the value, which the stored bytes keep when the load was at least as wide."""
        mem, off, kind = self._where(addr)
        if mem is None or kind == "rom":
            return
        mem[off:off + size] = (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
        if kind != "ram":
            return
        word = off & ~3
        if origin is not None and origin[1] >= size:
            if size == 4:
                self.origin[word] = origin[0]
                for k in range(4):
                    self._byte_origin.pop(off + k, None)
                return
            for k in range(size):
                self._byte_origin[off + k] = origin[0] + k
        else:
            for k in range(size):
                self._byte_origin.pop(off + k, None)
        # a word written a byte or a halfword at a time is a copied word once its bytes are
        # consecutive ROM bytes
        b = self._byte_origin
        first = b.get(word)
        if first is not None and all(b.get(word + k) == first + k for k in (1, 2, 3)):
            self.origin[word] = first
            for k in range(4):
                del b[word + k]
        else:
            self.origin.pop(word, None)

    def fetch(self, pc):
        mem, off, kind = self._where(pc)
        if mem is None or kind == "scratch" or pc & 3:
            raise _Stop(f"fetch from 0x{pc:08X}")
        w = int.from_bytes(mem[off:off + 4], "little")
        k = (w, pc)
        i = self._decoded.get(k)
        if i is None:
            i = self._decoded[k] = decode(w, pc)
        return i, kind, off

    # -- the run --------------------------------------------------------------------------------
    def run(self, entry, stop_at_second_block=True, budget=STEP_BUDGET):
        r = [0] * 32
        org = [None] * 32          # (ROM offset, size) of the load a register's value came from
        hi = lo = 0
        cop0 = [0] * 32
        pc, npc = entry, (entry + 4) & 0xFFFFFFFF
        blocks = []                # copied blocks entered, as (lo, hi) of their RAM runs
        try:
            while self.steps < budget:
                i, kind, off = self.fetch(pc)
                if kind == "ram":
                    if off in self.origin and off not in self.executed and not SLOT_LO <= off < SLOT_HI:
                        self.entered.append((off, self.steps))
                        if stop_at_second_block and self._new_block(off, blocks):
                            self.end = f"entered a second copied block at 0x{off:08X}"
                            return self
                    self.executed.add(off)
                cur, pc, npc = pc, npc, (npc + 4) & 0xFFFFFFFF
                self.steps += 1
                op = i.op
                rs, rt = r[i.rs], r[i.rt]
                dest, val, o = None, 0, None
                if op == "invalid":
                    raise _Stop(f"invalid instruction 0x{i.word:08X} at 0x{cur:08X}")
                elif op == "sll":
                    dest, val = i.rd, rt << i.sa
                elif op == "srl":
                    dest, val = i.rd, rt >> i.sa
                elif op == "sra":
                    dest, val = i.rd, _s32(rt) >> i.sa
                elif op == "sllv":
                    dest, val = i.rd, rt << (rs & 31)
                elif op == "srlv":
                    dest, val = i.rd, rt >> (rs & 31)
                elif op == "srav":
                    dest, val = i.rd, _s32(rt) >> (rs & 31)
                elif op in ("add", "addu"):
                    dest, val = i.rd, rs + rt
                    if op == "addu" and (i.rs == 0 or i.rt == 0):
                        o = org[i.rt] if i.rs == 0 else org[i.rs]
                elif op in ("sub", "subu"):
                    dest, val = i.rd, rs - rt
                elif op == "and":
                    dest, val = i.rd, rs & rt
                elif op == "or":
                    dest, val = i.rd, rs | rt
                    if i.rs == 0 or i.rt == 0:
                        o = org[i.rt] if i.rs == 0 else org[i.rs]
                elif op == "xor":
                    dest, val = i.rd, rs ^ rt
                elif op == "nor":
                    dest, val = i.rd, ~(rs | rt)
                elif op == "slt":
                    dest, val = i.rd, int(_s32(rs) < _s32(rt))
                elif op == "sltu":
                    dest, val = i.rd, int(rs < rt)
                elif op in ("addi", "addiu"):
                    dest, val = i.rt, rs + i.simm
                elif op == "slti":
                    dest, val = i.rt, int(_s32(rs) < i.simm)
                elif op == "sltiu":
                    dest, val = i.rt, int(rs < (i.simm & 0xFFFFFFFF))
                elif op == "andi":
                    dest, val = i.rt, rs & i.imm
                elif op == "ori":
                    dest, val = i.rt, rs | i.imm
                elif op == "xori":
                    dest, val = i.rt, rs ^ i.imm
                elif op == "lui":
                    dest, val = i.rt, i.imm << 16
                elif op in ("mult", "multu"):
                    a, b = (_s32(rs), _s32(rt)) if op == "mult" else (rs, rt)
                    p = (a * b) & 0xFFFFFFFFFFFFFFFF
                    hi, lo = p >> 32, p & 0xFFFFFFFF
                elif op in ("div", "divu"):
                    a, b = (_s32(rs), _s32(rt)) if op == "div" else (rs, rt)
                    if b:
                        q = abs(a) // abs(b) * (1 if (a < 0) == (b < 0) else -1)
                        lo, hi = q & 0xFFFFFFFF, (a - q * b) & 0xFFFFFFFF
                elif op == "mfhi":
                    dest, val = i.rd, hi
                elif op == "mflo":
                    dest, val = i.rd, lo
                elif op == "mthi":
                    hi = rs
                elif op == "mtlo":
                    lo = rs
                elif op in ("lb", "lbu", "lh", "lhu", "lw"):
                    size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4}[op]
                    v, o = self.load((rs + i.simm) & 0xFFFFFFFF, size)
                    if op == "lb" and v & 0x80:
                        v -= 0x100
                    elif op == "lh" and v & 0x8000:
                        v -= 0x10000
                    dest, val = i.rt, v
                elif op in ("lwl", "lwr"):
                    dest, val = i.rt, _unaligned_load(self, op, (rs + i.simm) & 0xFFFFFFFF, rt)
                elif op in ("sb", "sh", "sw", "swl", "swr") and cop0[12] & SR_ISOLATE_CACHE:
                    pass                   # the cache is isolated: the store never reaches memory
                elif op in ("sb", "sh", "sw"):
                    size = {"sb": 1, "sh": 2, "sw": 4}[op]
                    self.store((rs + i.simm) & 0xFFFFFFFF, size, rt, org[i.rt])
                elif op in ("swl", "swr"):
                    a = (rs + i.simm) & 0xFFFFFFFF
                    k = a & 3
                    if op == "swl":
                        for j in range(k + 1):
                            self.store(a - k + j, 1, rt >> (8 * (3 - k + j)), None)
                    else:
                        for j in range(4 - k):
                            self.store(a + j, 1, rt >> (8 * j), None)
                elif op == "mfc0":
                    dest, val = i.rt, cop0[i.rd]
                elif op == "mtc0":
                    cop0[i.rd] = rt
                elif op in ("j", "jal"):
                    npc = i.branch_target
                    if op == "jal":
                        dest, val = 31, cur + 8
                elif op in ("jr", "jalr"):
                    npc = rs
                    if op == "jalr":
                        dest, val = i.rd, cur + 8
                elif op in ("beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"):
                    taken = {"beq": rs == rt, "bne": rs != rt, "blez": _s32(rs) <= 0, "bgtz": _s32(rs) > 0,
                             "bltz": _s32(rs) < 0, "bgez": _s32(rs) >= 0, "bltzal": _s32(rs) < 0,
                             "bgezal": _s32(rs) >= 0}[op]
                    if op.endswith("al"):
                        dest, val = 31, cur + 8
                    if taken:
                        npc = i.branch_target
                if npc == cur and op in ("j", "beq", "bgez", "blez") and (op == "j" or i.rs == i.rt or i.rs == 0):
                    raise _Stop(f"waits in a loop at 0x{cur:08X}")
                elif op == "break":
                    raise _Stop(f"BREAK at 0x{cur:08X}")
                # syscall, rfe and the GTE: nothing the boot analysis needs
                if dest:
                    r[dest] = val & 0xFFFFFFFF
                    org[dest] = o
            self.end = f"budget of {budget} instructions spent"
        except _Stop as e:
            self.end = str(e)
        return self

    def _new_block(self, off, blocks):
        """Records the copied block of a RAM word control entered; True when it is a second one."""
        delta = self.origin[off] - off
        for b in blocks:
            if b == delta:
                return False
        blocks.append(delta)
        return len(blocks) > 1

    # -- what the run left ------------------------------------------------------------------------
    def copies(self, max_gap=64):
        """(RAM phys, ROM offset, size) of each run of copied words with one displacement."""
        runs = []
        for w in sorted(self.origin):
            rom_off = self.origin[w]
            if runs:
                ram, rom, size = runs[-1]
                gap = w - (ram + size)
                if rom_off - w == rom - ram and 0 <= gap <= max_gap:
                    runs[-1] = (ram, rom, w + 4 - ram)
                    continue
            runs.append((w, rom_off, 4))
        return [c for c in runs if c[2] >= 16]

    def word(self, ram_phys):
        return int.from_bytes(self.ram[ram_phys:ram_phys + 4], "little")


def _s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def _unaligned_load(run, op, addr, old):
    base = addr & ~3
    w, _ = run.load(base, 4)
    k = addr & 3
    if op == "lwl":
        shift = 8 * (3 - k)
        return ((w << shift) | (old & ((1 << shift) - 1))) & 0xFFFFFFFF
    shift = 8 * k
    keep = 0 if k == 0 else (old & ~(0xFFFFFFFF >> shift)) & 0xFFFFFFFF
    return (w >> shift) | keep


def jump_stub(words):
    """The target of an installed jump: LUI r / ADDIU (or ORI) r, r / JR r / NOP, or the short
    ADDIU (or ORI) r, zero / JR r / NOP; None for anything else."""
    i = [decode(w, 0) for w in words[:4]]
    if len(i) >= 3 and i[0].op in ("addiu", "ori") and i[0].rs == 0 and i[0].rt:
        r, target, rest = i[0].rt, i[0].imm if i[0].op == "ori" else i[0].simm, i[1:3]
    elif len(i) == 4 and i[0].op == "lui" and i[1].op in ("addiu", "ori") and i[1].rs == i[0].rt == i[1].rt:
        hi = i[0].imm << 16
        r, target, rest = i[0].rt, (hi | i[1].imm) if i[1].op == "ori" else hi + i[1].simm, i[2:4]
    else:
        return None
    if rest[0].op != "jr" or rest[0].rs != r or rest[1].word != 0:
        return None
    return target & 0xFFFFFFFF


@dataclass
class Vector:
    """A call vector: its installed jump's target and the switch behind it."""
    stub: int
    table: object = None           # JumpTable or None
    targets: list = field(default_factory=list)   # by function number; None where no code
    count: int = 0                 # entries of the table
    rom_addr: int = None           # the table in ROM, None when it has no single source there


@dataclass
class Found:
    """What the tool found in an image; absent things are None and named in `missing`."""
    kernel: tuple = None           # (RAM phys, ROM offset, size)
    others: list = field(default_factory=list)   # further copies entered (RAM phys, ROM offset, size)
    shell_entry: int = 0           # RAM phys
    kernel_entry: int = 0          # guest address
    vectors: dict = field(default_factory=dict)  # slot -> Vector
    exception_target: int = 0      # guest address the exception vector jumps to
    deliver_event_ret: int = 0
    rom_exception: bool = False    # code at the ROM's boot exception vector
    found: list = field(default_factory=list)
    missing: list = field(default_factory=list)
    required_missing: list = field(default_factory=list)   # what a profile cannot do without
    end: str = ""
    steps: int = 0

    def lack(self, what):
        """Something the kernel needs translated: without it no profile is written."""
        self.missing.append(what)
        self.required_missing.append(what)


class _Profile:
    """The least of a profile that the program model needs, for the analysis."""

    def __init__(self, copies):
        self.load_address = 0xBFC00000
        self.address_copies = copies
        self.install_slots = []
        self.bios_aliases = []


def _copy_records(found):
    recs = []
    if found.kernel:
        ram, rom, size = found.kernel
        recs.append(AddressCopyRange("kernel", 0xBFC00000 + rom, 0xBFC00000 + rom + size, ram, 0x80000000 | ram, True, True))
    for n, (ram, rom, size) in enumerate(found.others):
        name = "shell" if n == 0 else f"copy{n}"
        recs.append(AddressCopyRange(name, 0xBFC00000 + rom, 0xBFC00000 + rom + size, ram, 0x80000000 | ram, False, False))
    return recs


def analyse(rom, budget=STEP_BUDGET):
    """Finds what a profile needs in a 512 KiB image."""
    from .program import bios_program
    if len(rom) != ROM_SIZE:
        raise ProfileError(f"a BIOS image holds 512 KiB (524288 bytes), this one {len(rom)}")
    run = BootRun(rom).run(0xBFC00000, budget=budget)
    f = Found(end=run.end, steps=run.steps)
    copies = run.copies()
    entered = []
    for off, _ in run.entered:
        for c in copies:
            if c[0] <= off < c[0] + c[2] and c not in entered:
                entered.append(c)
    for c in entered:
        if f.kernel is None and c[0] < KERNEL_LIMIT:
            f.kernel = c
        else:
            f.others.append(c)
    if f.kernel:
        f.found.append(f"kernel copy: ROM 0x{0xBFC00000 + f.kernel[1]:08X}-0x{0xBFC00000 + f.kernel[1] + f.kernel[2]:08X}"
                       f" to RAM 0x{f.kernel[0]:08X}")
        f.kernel_entry = 0x80000000 | next(o for o, _ in run.entered if f.kernel[0] <= o < f.kernel[0] + f.kernel[2])
    else:
        f.missing.append("kernel copy (the reset code entered no block it copied below 0x10000)")
    if f.others:
        last = f.others[0]
        f.shell_entry = next(o for o, _ in run.entered if last[0] <= o < last[0] + last[2])
        f.found.append(f"shell copy: ROM 0x{0xBFC00000 + last[1]:08X}-0x{0xBFC00000 + last[1] + last[2]:08X} to RAM "
                       f"0x{last[0]:08X}, entered at 0x{0x80000000 | f.shell_entry:08X}")
    else:
        f.missing.append("shell (no second copied block was entered)")

    prog = bios_program("P", rom, "image", _Profile(_copy_records(f)))
    tables = {}
    for slot in VECTORS:
        t = jump_stub([run.word(slot + 4 * k) for k in range(4)])
        if t is None or prog.locate(t) is None:
            f.lack(f"call vector 0x{slot:02X} (no jump into the image installed there)")
            continue
        region, off = prog.locate(t)
        fn = Function(region, off)
        trace(prog, fn, {fn.key})
        tables[slot] = (t, region, None)
        for jr_off, _, _ in fn.tables:
            tab = find_jump_table(prog, region, jr_off, off if off <= jr_off else 0, unbounded=True)
            if tab is not None:
                tables[slot] = (t, region, tab)
                break
    starts = _formed_addresses(rom) | {tab.base & 0x1FFFFFFF for _, _, tab in tables.values() if tab is not None}
    for slot, (t, region, tab) in tables.items():
        v = Vector(t, tab)
        if tab is not None and tab.count is None and (tab.base & 0x1FFFFFFF) < RAM_SIZE:
            # a table the kernel builds in RAM: read it as the boot left it
            v.targets, v.count, v.rom_addr = _ram_table(run, prog, tab.base & 0x1FFFFFFF, starts)
        elif tab is not None:
            v.targets = table_targets(prog, region, tab)
            v.count = tab.count or len(v.targets)
            v.rom_addr = _rom_address(f, tab.base)
        if not any(v.targets):
            v.table = None
            f.vectors[slot] = v
            f.lack(f"the table of call vector 0x{slot:02X} (its code at 0x{t:08X} jumps through none)")
            continue
        f.vectors[slot] = v
        how = f"{tab.count} entries" if tab.count else f"{v.count} entries (no bound found)"
        reg = f"index in r{tab.index_reg}" if tab.index_reg else "index register unknown"
        src = "" if v.rom_addr is not None else " (built in RAM from several sources)"
        f.found.append(f"call vector 0x{slot:02X}: code 0x{t:08X}, table 0x{tab.base:08X}{src}, {how}, {reg}")
    t = jump_stub([run.word(EXCEPTION_SLOT + 4 * k) for k in range(4)])
    if t is not None and prog.locate(t) is not None:
        f.exception_target = t
        f.found.append(f"exception vector: jumps to 0x{t:08X}")
    else:
        f.lack("exception vector (no jump into the image installed at 0x80)")
    rx = decode(int.from_bytes(rom[0x180:0x184], "little"), 0xBFC00180)
    f.rom_exception = rx.valid and rx.word not in (0, 0xFFFFFFFF)
    b0 = f.vectors.get(0xB0)
    if b0 and b0.table is not None and len(b0.targets) > DELIVER_EVENT and b0.targets[DELIVER_EVENT]:
        f.deliver_event_ret = _register_call_return(prog, b0.targets[DELIVER_EVENT])
    if f.deliver_event_ret:
        f.found.append(f"DeliverEvent anchor: 0x{f.deliver_event_ret:08X}")
    else:
        f.missing.append("DeliverEvent anchor (no register call reached from B0 function 07h)")
    return f


def _formed_addresses(rom):
    """The RAM addresses the image's code builds with LUI and ADDIU: where objects start."""
    words = [int.from_bytes(rom[k:k + 4], "little") for k in range(0, len(rom), 4)]
    out = set()
    for n, w in enumerate(words):
        if w >> 26 != 0x0F:                       # LUI
            continue
        r, hi = (w >> 16) & 31, (w & 0xFFFF) << 16
        for w2 in words[n + 1:n + 4]:
            if w2 >> 26 == 0x09 and (w2 >> 21) & 31 == r:   # ADDIU _, r, imm
                lo = w2 & 0xFFFF
                a = (hi + (lo - 0x10000 if lo & 0x8000 else lo)) & 0x1FFFFFFF
                if a < RAM_SIZE:
                    out.add(a)
                break
    return out


def _ram_table(run, prog, base, starts):
    """(targets, count, ROM address) of a table without a bound that the boot run left in RAM.
    It runs up to the next object the code takes the address of (another table, a variable) or
    the first word that is no address in the image; the targets are the entries that are code.
    The ROM address is that of the table's source when the whole table is one copy from the ROM,
    else None."""
    end = min((b for b in starts if b > base), default=base + 4 * MAX_TABLE)
    targets, count = [], 0
    for a in range(base, min(end, base + 4 * MAX_TABLE), 4):
        w = run.word(a)
        if prog.locate(w & ~3) is None:
            break
        count += 1
        targets.append(w if not w & 3 and prog.instr(*prog.locate(w)).valid else None)
    src = run.ram_origin(base, 4)
    if src is not None and all(run.ram_origin(base + 4 * k, 4) == (src[0] + 4 * k, 4) for k in range(count)):
        return targets, count, 0xBFC00000 + src[0]
    return targets, count, None


def _register_call_return(prog, entry, depth=3):
    """The return address of the first JALR reached from a function and its callees."""
    seen, level = set(), [entry]
    for _ in range(depth):
        nxt = []
        for addr in level:
            loc = prog.locate(addr)
            if loc is None or addr in seen:
                continue
            seen.add(addr)
            fn = Function(*loc)
            trace(prog, fn, {fn.key})
            for off in sorted(fn.standalone):
                i = prog.instr(fn.region, off)
                if i.op == "jalr":
                    return (fn.region.pc(off) + 8) & 0xFFFFFFFF
            nxt += sorted(fn.calls)
        level = nxt
    return 0


def _hex(v):
    return f'"0x{v:08X}"'


def _toml_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def profile_text(f, rom, rom_path, seeds_path, name, redistributable=False):
    """The BIOS profile (TOML) of what was found."""
    sha = hashlib.sha256(rom).hexdigest()
    out = [f"# BIOS profile of {Path(rom_path).name}, found from the image by ferrule_cli.py bios-profile.",
           "", "[program]", f"name = {_toml_str(name)}", f"id = {_toml_str(name)}",
           f"rom = {_toml_str(Path(rom_path).resolve().as_posix())}",
           'load_address = "0xBFC00000"', 'entry_pc = "0xBFC00000"', f'text_size = "0x{len(rom):X}"', "",
           "[program.image]", f'sha256 = "{sha}"'] + (["redistributable = true"] if redistributable else []) + [
           "",
           "[recompiler]", f"seeds = {_toml_str(Path(seeds_path).resolve().as_posix())}", "strict = true",
           'discovery = "whole-image"']
    for slot in VECTORS:
        v = f.vectors.get(slot)
        if not v or v.table is None or v.rom_addr is None:
            continue
        out += ["", "[[recompiler.bios_vectors]]", f'ram_addr = "0x{slot:X}"',
                f"index_reg = {v.table.index_reg or 9}", f"table_rom_addr = {_hex(v.rom_addr)}",
                f"table_count = {v.count}", f"table_ram_addr = {_hex(v.table.base)}"]
    if f.exception_target:
        key = _key_of(f, f.exception_target)
        out += ["", "[[recompiler.bios_aliases]]", 'ram_addr = "0x80000080"', f"target_key = {_hex(key)}"]
    out += ["", "[recompiler.address_model]", 'normalize_mask = "0x1FFFFFFF"']
    for c in _copy_records(f):
        out += ["", "[[recompiler.address_model.copy]]", f"name = {_toml_str(c.name)}",
                f"rom_lo = {_hex(c.rom_lo)}", f"rom_hi = {_hex(c.rom_hi)}", f"ram_lo = {_hex(c.ram_lo)}",
                f"runtime_base = {_hex(c.runtime_base)}",
                f'dispatch_key = "{"ram" if c.dispatch_key_ram else "rom"}"']
        if c.kernel_bless:
            out.append("kernel_bless = true")
    slots = ([EXCEPTION_SLOT] if f.exception_target else []) + [s for s in VECTORS if s in f.vectors]
    for s in slots:
        out += ["", "[[recompiler.install_slots]]", f'ram_addr = "0x{s:X}"']
    out += ["", "[recompiler.runtime_exports]"]
    if f.shell_entry:
        out.append(f"shell_entry_phys = {_hex(f.shell_entry)}")
    if f.deliver_event_ret:
        out.append(f"deliver_event_ret = {_hex(f.deliver_event_ret)}")
    return "\n".join(out) + "\n"


def _rom_address(f, ram_addr):
    """The ROM address (KSEG1) of a RAM address inside one of the copies, or None."""
    phys = ram_addr & 0x1FFFFF
    for ram, rom, size in ([f.kernel] if f.kernel else []) + f.others:
        if ram <= phys < ram + size:
            return 0xBFC00000 + rom + (phys - ram)
    return None


def _key_of(f, addr):
    """The dispatch key the runtime gives a guest address of the image described."""
    if addr & 0x1F800000 == 0:
        phys = addr & 0x1FFFFF
        for ram, rom, size in f.others:
            if ram <= phys < ram + size:
                return ROM_PHYS + rom + (phys - ram)
        return phys
    phys = addr & 0x1FFFFFFF
    if f.kernel:
        ram, rom, size = f.kernel
        if ROM_PHYS + rom <= phys < ROM_PHYS + rom + size:
            return ram + (phys - ROM_PHYS - rom)
    return phys


def seeds_text(f, rom_path):
    lines = [f"# Entries of {Path(rom_path).name} found by ferrule_cli.py bios-profile: one a line."]

    def add(addr, name):
        lines.append(f"{addr:08X} {name}")

    if f.rom_exception:
        add(0xBFC00180, "rom_exception_vector")
    if f.kernel_entry:
        add(f.kernel_entry, "kernel_entry")
    if f.exception_target:
        add(f.exception_target, "exception_handler")
    for slot in VECTORS:
        v = f.vectors.get(slot)
        if not v:
            continue
        add(v.stub, f"{slot:02x}_dispatch")
        seen = set()
        for n, t in enumerate(v.targets):
            if t is not None and t not in seen:
                seen.add(t)
                add(t, f"{slot:02x}_{n:02x}")
    if f.shell_entry:
        add(0x80000000 | f.shell_entry, "shell_entry")
    return "\n".join(lines) + "\n"


def _write_atomic(path, text):
    path = Path(path)
    tmp = path.with_name(path.name + ".tmp")
    tmp.write_text(text, encoding="utf-8")
    os.replace(tmp, path)


def write_profile(rom_path, out_path, seeds_path=None, name=None, log=None, redistributable=False):
    """Analyses the image and writes its profile and seeds file. Checks the profile as the
    generator reads it (and the program model it builds) before anything is written; raises
    ProfileError when the image cannot be described. Returns what was found."""
    from .generate import bios_job
    from .program import ImageError
    log = log or (lambda m: None)
    rom_path = Path(rom_path)
    why = inputs.not_a_file(rom_path)
    if why:
        raise ProfileError(f"{rom_path}: cannot read the BIOS image: {why}")
    try:
        rom = rom_path.read_bytes()
    except OSError as e:
        raise ProfileError(f"{rom_path}: cannot read the BIOS image: {e.strerror}") from None
    try:
        f = analyse(rom)
    except ProfileError as e:
        raise ProfileError(f"{rom_path}: {e}") from None
    log(f"boot run: {f.steps} instructions, {f.end}")
    for line in f.found:
        log("found " + line)
    for line in f.missing:
        log("not found: " + line)
    if f.kernel is None:
        raise ProfileError(f"{rom_path}: no kernel copy found (the reset code ran {f.steps} instructions, "
                           f"{f.end}); no profile written")
    if f.required_missing:
        raise ProfileError(f"{rom_path}: the image cannot be described, not found: "
                           f"{'; '.join(f.required_missing)}; no profile written")
    out_path = Path(out_path)
    seeds_path = Path(seeds_path) if seeds_path else out_path.with_name(out_path.stem + "_seeds.txt")
    name = name or rom_path.stem.upper()
    text = profile_text(f, rom, rom_path, seeds_path, name, redistributable)
    seeds = seeds_text(f, rom_path)
    # the profile must load and describe the image before it replaces anything
    try:
        out_path.parent.mkdir(parents=True, exist_ok=True)
        seeds_path.parent.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        raise ProfileError(f"{e.filename}: cannot create the folder: {e.strerror}") from None
    tmp_seeds = seeds_path.with_name(seeds_path.name + ".check")
    tmp_prof = out_path.with_name(out_path.name + ".check")
    try:
        try:
            tmp_seeds.write_text(seeds, encoding="utf-8")
        except OSError as e:
            raise ProfileError(f"{e.filename}: cannot write: {e.strerror}") from None
        tmp_prof.write_text(text.replace(_toml_str(seeds_path.resolve().as_posix()),
                                         _toml_str(tmp_seeds.resolve().as_posix())), encoding="utf-8")
        try:
            bios_job(load_bios_config(tmp_prof), rom_path)
        except (ConfigError, ImageError) as e:
            raise ProfileError(f"{rom_path}: the profile found would not be usable ({e}); no profile written") \
                from None
    finally:
        for t in (tmp_seeds, tmp_prof):
            try:
                t.unlink()
            except OSError:
                pass
    try:
        _write_atomic(seeds_path, seeds)
        _write_atomic(out_path, text)
    except OSError as e:
        raise ProfileError(f"{e.filename}: cannot write: {e.strerror}") from None
    return f
