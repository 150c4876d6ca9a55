"""Function discovery: which guest functions exist, which instructions each one contains, where its
blocks start and which addresses become dispatch entry points.

A function is everything reachable from its entry without a call: branches, jumps and fall-through
stay inside it; calls (JAL, JALR, BLTZAL, BGEZAL) and returns leave it. Control that reaches another
function's entry, an install slot, an undecodable instruction or the end of the region leaves the
function too, through the dispatcher. Calls found while tracing are new entries; with "whole-image"
the gaps no function covers are swept for further entries. Compiled switch tables (a bounded table
load and JR) add their targets as blocks of the function.
"""
from .mips import RA

MAX_TABLE = 1024      # entries of one jump table
TABLE_WINDOW = 24     # instructions searched back from a JR for the table pattern
MAX_CANDIDATE = 16384  # instructions of one whole-image candidate before it is rejected


class Function:
    """One translated guest function."""

    def __init__(self, region, entry_off, seed_name="", restore=False):
        self.region = region
        self.entry_off = entry_off
        self.key = region.key(entry_off)
        self.entry_pc = region.pc(entry_off)
        self.seed_name = seed_name
        self.restore = restore
        self.standalone = set()   # offsets executed on their own (not only as a delay slot)
        self.slots = set()        # offsets executed as delay slots
        self.starts = set()       # offsets where control arrives other than by falling through
        self.bails = set()        # offsets reached that cannot be translated
        self.runs_off = False     # control reaches the end of the region
        self.calls = set()        # call targets (guest addresses)
        self.tables = []          # (JR offset, table address, target addresses)
        self.untranslated = False  # the entry itself cannot be translated

    @property
    def labels(self):
        """Offsets inside the function that other code jumps to (the entry included)."""
        return (self.starts & self.standalone) | {self.entry_off}

    def covers(self):
        return self.standalone | self.slots

    def span(self):
        offs = self.covers() or {self.entry_off}
        return min(offs | {self.entry_off}), max(offs) + 4


def static_branch(i):
    """True when a conditional branch is always taken, False when never, None otherwise."""
    op = i.op
    if op in ("beq", "bne") and i.rs == i.rt:
        return op == "beq"
    if i.rs == 0:
        if op in ("bgez", "bgezal", "blez"):
            return True
        if op in ("bltz", "bltzal", "bgtz"):
            return False
    return None


class _Sym:
    """Symbolic register values of the jump-table matcher."""
    __slots__ = ("kind", "const", "index")

    def __init__(self, kind, const=0, index=None):
        self.kind = kind      # "const", "unknown", "scaled" (index*4), "addr" (const + index*4), "entry"
        self.const = const
        self.index = index    # identity of the index value


def find_jump_table(prog, region, jr_off, lowest=0):
    """(table address, count) of a compiled switch ending in the JR at jr_off, or None.

    Recognises the table base built with LUI/ADDIU (or folded into the LW offset), the index
    scaled by SLL 2 and added with ADDU, the table word loaded with LW into the JR register, and
    the bound from an SLTIU of the unscaled index against a constant.
    """
    jr = prog.instr(region, jr_off)
    start = max(lowest, jr_off - 4 * TABLE_WINDOW)
    # straight-line code only: begin after the last transfer that does not fall through
    for o in range(jr_off - 8, start - 4, -4):
        p = prog.instr(region, o)
        if p is not None and (p.op in ("j", "jr", "jal", "jalr") or static_branch(p) is True):
            start = o + 8
            break
    regs = {}
    bounds = {}
    fresh = [0]

    def val(r):
        if r == 0:
            return _Sym("const", 0)
        v = regs.get(r)
        if v is None:
            fresh[0] += 1
            v = regs[r] = _Sym("unknown", index=("in", r, fresh[0]))
        return v

    for off in range(start, jr_off, 4):
        i = prog.instr(region, off)
        if i is None or not i.valid:
            regs.clear()
            continue
        op = i.op
        out = None
        if op == "lui":
            out = _Sym("const", i.imm << 16)
        elif op in ("addiu", "addi", "ori"):
            s = val(i.rs)
            if s.kind == "const":
                c = (s.const + i.simm) if op != "ori" else (s.const | i.imm)
                out = _Sym("const", c & 0xFFFFFFFF)
            elif s.kind == "addr" and op != "ori":
                out = _Sym("addr", (s.const + i.simm) & 0xFFFFFFFF, s.index)
        elif op == "sll" and i.sa == 2:
            s = val(i.rt)
            if s.kind == "unknown":
                out = _Sym("scaled", index=s.index)
        elif op in ("addu", "add"):
            a, b = val(i.rs), val(i.rt)
            if a.kind == "scaled" and b.kind == "const":
                out = _Sym("addr", b.const, a.index)
            elif b.kind == "scaled" and a.kind == "const":
                out = _Sym("addr", a.const, b.index)
        elif op == "lw":
            s = val(i.rs)
            if s.kind == "addr":
                out = _Sym("entry", (s.const + i.simm) & 0xFFFFFFFF, s.index)
        elif op == "sltiu":
            s = val(i.rs)
            if s.kind == "unknown" and i.imm:
                bounds[s.index] = i.simm & 0xFFFFFFFF
        if i.writes & ~1:
            for r in range(1, 32):
                if i.writes >> r & 1:
                    if out is not None:
                        regs[r] = out
                    else:
                        fresh[0] += 1
                        regs[r] = _Sym("unknown", index=("w", off, fresh[0]))
    v = val(jr.rs)
    if v.kind != "entry" or v.index not in bounds:
        return None
    count = bounds[v.index]
    if not 0 < count <= MAX_TABLE:
        return None
    return v.const, count


def read_word(prog, addr):
    """A word of the image at a guest address (any region that holds it), or None."""
    if addr & 3:
        return None
    phys = addr & 0x1FFFFFFF
    for r in prog.regions:
        base = r.runtime_base & 0x1FFFFFFF
        if base <= phys < base + r.size:
            return r.word(phys - base)
    loc = prog.locate(addr)
    if loc is None:
        return None
    return loc[0].word(loc[1])


def trace(prog, fn, entry_keys, limit=None):
    """Fills fn with the instructions reachable from its entry. entry_keys: the keys of all known
    function entries (flow into another one leaves the function). Returns False when a limit was
    given and exceeded."""
    region = fn.region
    fn.standalone.clear(); fn.slots.clear(); fn.starts.clear(); fn.bails.clear()
    fn.calls.clear(); fn.tables.clear()
    fn.runs_off = False
    fn.starts.add(fn.entry_off)
    work = [fn.entry_off]
    count = 0

    def inside(target):
        """Offset of an intra-function target, or None when control leaves the function."""
        loc = prog.locate(target)
        if loc is None or loc[0] is not region:
            return None
        off = loc[1]
        if off != fn.entry_off and region.key(off) in entry_keys:
            return None
        return off

    def push(target):
        off = inside(target)
        if off is not None:
            fn.starts.add(off)
            work.append(off)

    while work:
        off = work.pop()
        while True:
            if off in fn.standalone or off in fn.bails:
                break
            if off != fn.entry_off and region.key(off) in entry_keys:
                break
            if region.key(off) in prog.install_slot_keys:
                break
            i = prog.instr(region, off)
            if i is None:
                fn.runs_off = True
                break
            if not i.valid:
                fn.bails.add(off)
                break
            count += 1
            if limit is not None and count > limit:
                return False
            if i.has_delay_slot:
                ds = prog.instr(region, off + 4)
                if ds is None or not ds.valid or ds.has_delay_slot or ds.op in ("syscall", "break"):
                    fn.bails.add(off)
                    break
                fn.standalone.add(off)
                fn.slots.add(off + 4)
                pc = i.addr
                op = i.op
                if op in ("jal", "bltzal", "bgezal"):
                    taken = True if op == "jal" else static_branch(i)
                    if taken is not False:
                        fn.calls.add(i.branch_target)
                    push(pc + 8)
                elif op == "jalr":
                    push(pc + 8)
                elif op == "j":
                    push(i.branch_target)
                elif op == "jr":
                    if i.rs != RA:
                        tab = find_jump_table(prog, region, off, fn.entry_off if fn.entry_off <= off else 0)
                        if tab is not None:
                            base, n = tab
                            targets = []
                            for k in range(n):
                                w = read_word(prog, (base + 4 * k) & 0xFFFFFFFF)
                                if w is None:
                                    break
                                targets.append(w)
                            fn.tables.append((off, base, targets))
                            for t in targets:
                                push(t)
                else:
                    taken = static_branch(i)
                    if taken is not False:
                        push(i.branch_target)
                    if taken is not True:
                        push(pc + 8)
                break
            fn.standalone.add(off)
            if i.op == "break":
                break
            if i.op == "syscall":
                fn.starts.add(off + 4)
            off += 4
    return True


class Discovery:
    """The functions of a program: entries from seeds and calls, each traced with the final set."""

    def __init__(self, prog, whole_image=False, log=None):
        self.prog = prog
        self.whole_image = whole_image
        self.log = log or (lambda msg: None)
        self.functions = {}        # key -> Function
        self.outside_seeds = []    # seed addresses that are not in the image

    def add_entry(self, addr, name="", restore=False):
        loc = self.prog.locate(addr)
        if loc is None:
            return None
        region, off = loc
        key = region.key(off)
        fn = self.functions.get(key)
        if fn is None:
            fn = self.functions[key] = Function(region, off, name, restore)
        else:
            fn.seed_name = fn.seed_name or name
            fn.restore = fn.restore or restore
        return fn

    def add_key(self, key, name=""):
        """An entry given by its dispatch key (BIOS aliases name their targets so)."""
        loc = self.prog.locate_key(key)
        if loc is None:
            return None
        return self.add_entry(loc[0].pc(loc[1]), name)

    def run(self, seeds, keys=()):
        for k in keys:
            self.add_key(k)
        for s in seeds:
            if self.add_entry(s.address, s.name, s.restore) is None:
                self.outside_seeds.append(s.address)
        self._close()
        if self.whole_image:
            while self._sweep_gaps():
                self._close()
        keys = set(self.functions)
        for fn in self.functions.values():
            trace(self.prog, fn, keys)
            i = self.prog.instr(fn.region, fn.entry_off)
            fn.untranslated = fn.entry_off in fn.bails or i is None
        return self

    def _close(self):
        """Traces functions until no call reveals a new entry."""
        done = set()
        while True:
            todo = sorted(k for k in self.functions if k not in done)
            if not todo:
                return
            keys = set(self.functions)
            for k in todo:
                fn = self.functions[k]
                trace(self.prog, fn, keys)
                done.add(k)
                for t in sorted(fn.calls):
                    self.add_entry(t)

    def covered(self, region):
        offs = set()
        for fn in self.functions.values():
            if fn.region is region:
                offs |= fn.covers()
        return offs

    def _looks_like_start(self, region, off, covered):
        """Compiled functions start at the beginning of uncovered bytes, after padding, or after
        the delay slot of the previous function's last jump; data words elsewhere are not tried."""
        if off == 0 or off - 4 in covered:
            return True
        if region.word(off - 4) == 0:
            return True
        if off >= 8:
            prev = self.prog.instr(region, off - 8)
            return prev.op in ("jr", "j") or static_branch(prev) is True
        return False

    def _sweep_gaps(self):
        """Adds a function at the start of every stretch of valid code that nothing covers."""
        added = False
        keys = set(self.functions)
        for region in self.prog.regions:
            covered = self.covered(region)
            off = 0
            while off + 4 <= region.size:
                if off in covered:
                    off += 4
                    continue
                i = self.prog.instr(region, off)
                key = region.key(off)
                if (i.word == 0 or not i.valid or key in self.prog.install_slot_keys or key in keys
                        or not self._looks_like_start(region, off, covered)):
                    off += 4
                    continue
                cand = Function(region, off)
                ok = trace(self.prog, cand, keys | {key}, limit=MAX_CANDIDATE)
                if ok and not cand.bails and not cand.runs_off and cand.standalone:
                    self.functions[key] = cand
                    keys.add(key)
                    covered |= cand.covers()
                    added = True
                off += 4
        return added
