"""Function discovery: which guest functions exist, which instructions each one contains, where its
blocks start and which addresses become dispatch entry points.

A function is everything reachable from its entry without a call: branches, jumps and fall-through
stay inside it; calls (JAL, JALR, BLTZAL, BGEZAL) and returns leave it. Control that reaches another
function's entry, an install slot, an undecodable instruction or the end of the region leaves the
function too, through the dispatcher. Calls found while tracing are new entries; with "whole-image"
the gaps no function covers are swept for further entries. Compiled switch tables (a bounded table
load and JR) add their targets as blocks of the function.

Code that several functions reach is translated once: a shared target that every function reaches
only by an unconditional jump becomes a function entry of its own; elsewhere the functions that
jump into code another one holds leave for it there, through the dispatcher (the holder keeps it
as a resume label).
"""
import bisect

from .mips import LOADS, RA, STORES

MAX_TABLE = 1024      # entries of one jump table
TABLE_WINDOW = 24     # instructions searched back from a JR for the table pattern
WIDE_TABLE_WINDOW = 64  # searched when the near window finds no bound
MAX_CANDIDATE = 16384  # instructions of one whole-image candidate before it is rejected
MAX_SHARE_ROUNDS = 16  # rounds of the search for code translated twice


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
        self.clipped = []         # targets read past the end of a table without a bound
        self.untranslated = False  # the entry itself cannot be translated
        self.joins = False        # control flows into another function's entry
        self.slot_branches = {}   # branch offset -> offset of the instruction its slot's branch runs
        self.into = {}            # offset -> kinds of the transfers that reach it ("j" unconditional)
        self.sources = {}         # offset -> offsets of the branches and jumps that reach it
        self.leaves_to = set()    # offsets of other functions' code control leaves for (no calls)
        self.stops = set()        # offsets held by another function: control leaves for them
        self.kept = set()         # offsets kept as labels: other functions leave for them
        self.dropped = set()      # stops given up (nothing holds them any more)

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


class JumpTable:
    """A compiled switch: the table's address, its number of entries (None when nothing bounds
    it) and the register that held the index on entry to the matched code (None when the index
    was computed there)."""
    __slots__ = ("base", "count", "index_reg")

    def __init__(self, base, count, index_reg):
        self.base, self.count, self.index_reg = base, count, index_reg

    def __iter__(self):  # (base, count), as callers unpack it
        return iter((self.base, self.count))


_CALL_CLOBBERS = [r for r in range(1, 32) if r <= 15 or r in (24, 25, 31)]
_STACK_BASES = (29, 30)   # sp and fp: spill slots of compiled code


def _straight_start(prog, region, end_off, lowest, window):
    """First offset of the straight-line code that ends at end_off (after the last transfer
    that does not fall through), searching at most `window` instructions back."""
    start = max(lowest, end_off - 4 * window)
    for o in range(end_off - 8, start - 4, -4):
        p = prog.instr(region, o)
        if p is not None and (p.op in ("j", "jr") or static_branch(p) is True):
            return o + 8
    return start


def _table_path(prog, region, jr_off, lowest, window):
    """Offsets of the code that leads to the JR: its straight-line block, preceded by the block
    of the nearest conditional branch that jumps to that block's start (the bound check of a
    switch whose default case comes first)."""
    start = _straight_start(prog, region, jr_off, lowest, window)
    path = list(range(start, jr_off, 4))
    lo = max(lowest, start - 4 * window)
    for o in range(start - 8, lo - 4, -4):
        b = prog.instr(region, o)
        if b is not None and b.op in ("beq", "bne", "blez", "bgtz", "bltz", "bgez") \
                and b.branch_target == region.pc(start):
            first = _straight_start(prog, region, o, lowest, window)
            return list(range(first, o + 8, 4)) + path
    return path


def find_jump_table(prog, region, jr_off, lowest=0, unbounded=False, window=TABLE_WINDOW):
    """The JumpTable of a compiled switch ending in the JR at jr_off, or None.

    Recognises the table base built with LUI/ADDIU (or folded into the LW offset), the index
    scaled by SLL 2 and added with ADDU, the table word loaded with LW into the JR register, and
    the bound: SLTIU of the index against a constant, SLTU against a register holding one (either
    operand order, the branch either way), or an ANDI mask. Values spilled to the stack (sp or
    fp) and reloaded keep their meaning. With unbounded, a table without a bound is returned
    with count None.
    """
    regs = {}
    slots = {}
    bounds = {}
    incoming = {}
    fresh = [0]

    def val(r):
        if r == 0:
            return _Sym("const", 0)
        v = regs.get(r)
        if v is None:
            fresh[0] += 1
            v = regs[r] = _Sym("unknown", index=("in", r, fresh[0]))
            incoming[v.index] = r
        return v

    def unknown(tag):
        fresh[0] += 1
        return _Sym("unknown", index=(tag, fresh[0]))

    def bound(s, n):
        if s.kind == "unknown" and 0 < n:
            bounds[s.index] = min(n, bounds.get(s.index, n))

    for off in _table_path(prog, region, jr_off, lowest, window):
        i = prog.instr(region, off)
        if i is None or not i.valid:
            regs.clear(); slots.clear()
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
        elif op == "andi":
            s = val(i.rs)
            if s.kind == "const":
                out = _Sym("const", s.const & i.imm)
            else:
                out = unknown("mask")
                bounds[out.index] = i.imm + 1
                if s.kind == "unknown" and s.index in incoming:
                    incoming[out.index] = incoming[s.index]   # the masked number is still the index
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
            elif i.rs in _STACK_BASES:
                out = slots.get((i.rs, i.simm))
                if out is None:
                    out = slots[(i.rs, i.simm)] = unknown("slot")
        elif op == "sw" and i.rs in _STACK_BASES:
            slots[(i.rs, i.simm)] = val(i.rt)
        elif op == "sltiu":
            if i.imm:
                bound(val(i.rs), i.simm & 0xFFFFFFFF)
        elif op == "sltu":
            a, b = val(i.rs), val(i.rt)
            if b.kind == "const":
                bound(a, b.const)            # index < n
            elif a.kind == "const":
                bound(b, a.const + 1)        # n < index: out of range
        if op in ("jal", "jalr", "bltzal", "bgezal"):
            for r in _CALL_CLOBBERS:
                regs.pop(r, None)
        if i.writes & ~1:
            for r in range(1, 32):
                if i.writes >> r & 1:
                    regs[r] = out if out is not None else unknown(("w", off))
                    if r in _STACK_BASES:
                        slots = {k: v for k, v in slots.items() if k[0] != r}
    v = val(prog.instr(region, jr_off).rs)
    if v.kind != "entry":
        return None
    count = bounds.get(v.index)
    if count is None:
        return JumpTable(v.const, None, incoming.get(v.index)) if unbounded else None
    if not 0 < count <= MAX_TABLE:
        return None
    return JumpTable(v.const, count, incoming.get(v.index))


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


def table_targets(prog, region, tab):
    """The case targets of a jump table. A bounded table gives its entries; one without a bound
    gives the words from its start that are addresses of valid code in the same region (at most
    MAX_TABLE), up to the first that is not."""
    targets = []
    for k in range(tab.count or MAX_TABLE):
        w = read_word(prog, (tab.base + 4 * k) & 0xFFFFFFFF)
        if w is None:
            break
        if tab.count is None:
            loc = prog.locate(w)
            if loc is None or loc[0] is not region or not prog.instr(region, loc[1]).valid:
                break
        targets.append(w)
    return targets


_PLAIN_BRANCHES = ("beq", "bne", "blez", "bgtz", "bltz", "bgez")


def slot_branch_target(prog, region, a, b):
    """The offset of the instruction that runs in the delay slot of branch b when b sits in the
    delay slot of a taken branch a (a's target), or None when that cannot be translated: a must
    be a branch or J with a static target and no link, b a branch, J or JR without a link, and
    the instruction at a's target in the same region a plain one that cannot trap."""
    if a.op not in _PLAIN_BRANCHES and a.op != "j":
        return None
    if b.op not in _PLAIN_BRANCHES and b.op not in ("j", "jr"):
        return None
    loc = prog.locate(a.branch_target)
    if loc is None or loc[0] is not region or region.key(loc[1]) in prog.install_slot_keys:
        return None
    t = prog.instr(region, loc[1])
    if t is None or not t.valid or t.has_delay_slot or t.op in ("syscall", "break", "add", "addi", "sub"):
        return None
    return loc[1]


def _own_targets(prog, fn, jr_off, targets, sorted_keys):
    """The targets of a table without a bound up to the first outside its function: from the
    entry to the next known entry after the JR (tables of other functions often follow).
    sorted_keys: the keys of the entries that bound a table, in order."""
    region = fn.region
    base = region.key_base
    # the function that holds the JR, and the one its address lies in (they differ where the JR's
    # code is shared and another function keeps it)
    i = bisect.bisect_right(sorted_keys, base + jr_off)
    before = sorted_keys[i - 1] - base if i and sorted_keys[i - 1] >= base else 0
    lo = min(fn.entry_off, jr_off, before)
    top = max(fn.entry_off, jr_off)
    j = bisect.bisect_right(sorted_keys, base + top)
    hi = sorted_keys[j] - base if j < len(sorted_keys) and sorted_keys[j] < base + region.size else region.size
    out = []
    for t in targets:
        loc = prog.locate(t)
        if loc is None or loc[0] is not region or not lo <= loc[1] < hi:
            break
        out.append(t)
    return out


def trace(prog, fn, entry_keys, limit=None, bounds=None):
    """Fills fn with the instructions reachable from its entry. entry_keys: the keys of all known
    function entries (flow into another one leaves the function); bounds: the entries that end a
    table without a bound (all of them when not given). Returns False when a limit was given and
    exceeded."""
    if bounds is None:
        bounds = entry_keys
    sorted_bounds = None
    region = fn.region
    fn.standalone.clear(); fn.slots.clear(); fn.starts.clear(); fn.bails.clear()
    fn.calls.clear(); fn.tables.clear(); fn.slot_branches.clear(); fn.clipped.clear()
    fn.into.clear(); fn.sources.clear(); fn.leaves_to.clear()
    fn.runs_off = False
    fn.joins = False
    fn.starts.add(fn.entry_off)
    fn.starts |= fn.kept
    work = [fn.entry_off]
    count = 0

    def inside(target):
        """Offset of an intra-function target, or None when control leaves the function."""
        loc = prog.locate(target)
        if loc is None or loc[0] is not region:
            return None
        off = loc[1]
        if off != fn.entry_off and (region.key(off) in entry_keys or off in fn.stops):
            fn.leaves_to.add(off)
            return None
        return off

    def push(target, kind="b"):
        src = off   # the transfer being traced
        t = inside(target)
        if t is not None:
            fn.starts.add(t)
            fn.into.setdefault(t, set()).add(kind)
            fn.sources.setdefault(t, set()).add(src)
            work.append(t)

    while work:
        off = work.pop()
        while True:
            if off in fn.standalone or off in fn.bails:
                break
            if off != fn.entry_off and region.key(off) in entry_keys:
                fn.joins = True
                fn.leaves_to.add(off)
                break
            if region.key(off) in prog.install_slot_keys:
                break
            i = prog.instr(region, off)
            if i is None:
                fn.runs_off = True
                break
            if not i.valid:
                # a word the CPU rejects: it raises its exception, and the block ends there
                count += 1
                fn.standalone.add(off)
                break
            count += 1
            if limit is not None and count > limit:
                return False
            if i.has_delay_slot:
                ds = prog.instr(region, off + 4)
                if ds is not None and ds.valid and ds.has_delay_slot:
                    ta = slot_branch_target(prog, region, i, ds)
                    if ta is None:
                        fn.bails.add(off)
                        break
                    # taken, the slot's branch runs, then the instruction at the target in its
                    # slot, then its own target or the one after; not taken, it runs as a branch
                    fn.standalone.add(off)
                    fn.slots.add(ta)
                    fn.slot_branches[off] = ta
                    taken = True if i.op == "j" else static_branch(i)
                    if taken is not False:
                        if ds.op == "j":
                            push(ds.branch_target)
                        elif ds.op != "jr":
                            st = static_branch(ds)
                            if st is not False:
                                push(ds.branch_target)
                            if st is not True:
                                push(region.pc(ta) + 4)
                    if taken is not True:
                        push(i.addr + 4)
                    break
                if ds is None or ds.has_delay_slot or ds.op in ("syscall", "break"):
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
                    push(i.branch_target, "j")
                elif op == "jr":
                    if i.rs != RA:
                        lowest = fn.entry_off if fn.entry_off <= off else 0
                        tab = find_jump_table(prog, region, off, lowest, unbounded=True)
                        if tab is None or tab.count is None:
                            # the bound and the base can lie further back; a longer run is likelier
                            # to cross a label that other ways reach with other values, so the
                            # near reading stands unless the far one finds more
                            tab = find_jump_table(prog, region, off, lowest, unbounded=tab is None,
                                                  window=WIDE_TABLE_WINDOW) or tab
                        if tab is not None:
                            targets = table_targets(prog, region, tab)
                            if tab.count is None:
                                if sorted_bounds is None:
                                    sorted_bounds = sorted(bounds)
                                own = _own_targets(prog, fn, off, targets, sorted_bounds)
                                fn.clipped += targets[len(own):]
                                targets = own
                            fn.tables.append((off, tab.base, targets))
                            for t in targets:
                                push(t)
                else:
                    taken = static_branch(i)
                    if taken is not False:
                        push(i.branch_target, "j" if taken else "b")
                    if taken is not True:
                        push(pc + 8)
                break
            fn.standalone.add(off)
            if i.op == "break":
                break
            if i.op == "syscall":
                fn.starts.add(off + 4)
            off += 4
    # a stop the function still runs into by falling through stays a label of its own copy
    fn.starts |= fn.stops & fn.standalone
    return True


def data_like(prog, i):
    """Words that decode but that compiled code does not contain: writes to r0 (other than the
    NOP word), memory accesses at negative offsets from r0 (any offset in a game, where a word
    pointing into RAM decodes as such a load), and branches or jumps that leave the image."""
    if i.word == 0:
        return False
    if i.writes & 1:
        return True
    if (i.op in LOADS or i.op in STORES) and i.rs == 0 and (i.simm < 0 or prog.kind == "game"):
        return True   # only a BIOS kernel reaches low RAM from r0; a pointer word decodes so
    if i.op in ("j", "beq", "bne", "blez", "bgtz", "bltz", "bgez") and prog.locate(i.branch_target) is None:
        return True
    if i.op == "jal" and prog.locate(i.branch_target) is None and not _runnable_address(i.branch_target):
        return True
    if i.op == "jr" and i.rs == 0:
        return True
    return False


def _runnable_address(addr):
    """RAM (any mirror) or BIOS ROM: a call there can reach code loaded at run time."""
    phys = addr & 0x1FFFFFFF
    return phys < 0x200000 or 0x1FC00000 <= phys < 0x1FC80000


def plausible(prog, fn):
    """Whether a traced candidate looks like a compiled function: every instruction valid and
    free of data-like patterns, the region's end never reached, and a return, jump or call
    reached (or another function's entry)."""
    if fn.bails or fn.runs_off or len(fn.covers()) < 2:
        return False
    if fn.region.word(fn.entry_off) == 0:
        return False
    leaves = False
    for off in fn.covers():
        i = prog.instr(fn.region, off)
        if not i.valid or data_like(prog, i):
            return False
        if i.op in ("j", "jr", "jal", "jalr") or static_branch(i) is True:
            leaves = True
    return leaves or fn.joins


class Discovery:
    """The functions of a program: entries from seeds and calls, each traced with the final set;
    then entries from address constants and data words that point at code; with whole-image,
    entries from the sweep of what no function covers."""

    def __init__(self, prog, whole_image=False, log=None):
        self.prog = prog
        self.whole_image = whole_image
        self.log = log or (lambda msg: None)
        self.functions = {}        # key -> Function
        self.outside_seeds = []    # seed addresses that are not in the image
        self.found = {"seeds": 0, "calls": 0, "pointers": 0, "sweep": 0, "shared": 0}
        self.rejected = set()      # addresses of pointer candidates that do not decode as code
        self.promoted = set()      # keys of the entries made for shared code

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
        self.found["seeds"] = len(self.functions)
        self._close()
        while self._pointer_candidates():
            self._close()
        if self.whole_image:
            while self._sweep_gaps():
                self._close()
                while self._pointer_candidates():
                    self._close()
        traced = self._unshare()
        keys = set(self.functions)
        for fn in self.functions.values():
            if not traced:
                self._trace(fn, keys)
        self._label_clipped(keys)
        for fn in self.functions.values():
            i = self.prog.instr(fn.region, fn.entry_off)
            fn.untranslated = fn.entry_off in fn.bails or i is None
        return self

    def _trace(self, fn, keys, limit=None):
        # an entry made for shared code does not end a table: the cases after it were found
        # before it existed, and no pointer scan runs after it to find them again
        bounds = keys - self.promoted if self.promoted else None
        return trace(self.prog, fn, keys, limit, bounds)

    def _label_clipped(self, keys):
        """A word past the end of a table without a bound may still be a case of it (an entry
        inside the switch's function ends the table early). Where another function runs the code
        there without a label (it falls into it), it gets one; code nobody holds becomes an entry
        of its own, so that the JR's dispatch finds translated code either way."""
        holders = {}
        for k in sorted(self.functions):
            fn = self.functions[k]
            for off in fn.standalone:
                holders.setdefault((id(fn.region), off), fn)
        changed, orphans = {}, set()
        for k in sorted(self.functions):
            for t in self.functions[k].clipped:
                loc = self.prog.locate(t)
                h = None if loc is None else holders.get((id(loc[0]), loc[1]))
                if h is None:
                    i = None if loc is None else self.prog.instr(loc[0], loc[1])
                    if i is not None and i.valid and self.prog.key_of(t) not in self.prog.install_slot_keys:
                        orphans.add(t)   # reached by nothing else: a function of its own
                    continue
                if h.restore or loc[1] in h.labels:
                    continue
                h.kept.add(loc[1])
                changed[h.key] = h
        for t in sorted(orphans):
            fn = self.add_entry(t)
            keys.add(fn.key)
            changed[fn.key] = fn
        for k in sorted(changed):
            self._trace(changed[k], keys)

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
                self._trace(fn, keys)
                done.add(k)
                for t in sorted(fn.calls):
                    if self.prog.locate(t) is not None and self.prog.key_of(t) not in self.functions:
                        self.found["calls"] += 1
                    self.add_entry(t)

    def _unshare(self):
        """Translates shared code once: first shared targets that are only jumped to become
        entries, then functions that jump into code held by another leave for it there.
        Returns whether every function is traced as it ends up."""
        todo = list(self.functions.values())
        for _ in range(MAX_SHARE_ROUNDS):
            keys = set(self.functions)
            for fn in todo:
                self._trace(fn, keys)
            new = self._promote_shared(keys)
            if new:
                # a new entry changes only the traces that reach it, and its own
                at = {}
                for fn in new:
                    at.setdefault(id(fn.region), set()).add(fn.entry_off)
                fresh = {fn.key for fn in new}
                todo = [fn for k, fn in sorted(self.functions.items())
                        if k in fresh or (fn.standalone | fn.bails) & at.get(id(fn.region), set())]
                continue
            todo = self._hand_over()
            if not todo:
                return True
        self.log("shared code: the search for code translated twice stopped after "
                 f"{MAX_SHARE_ROUNDS} rounds")
        return False

    def _holders(self):
        """(region id, offset) -> the functions whose own instructions (delay slots aside)
        include it, for the offsets several functions hold; in address and region order."""
        held = {}
        for k in sorted(self.functions):
            fn = self.functions[k]
            rid = id(fn.region)
            for off in fn.standalone:
                held.setdefault((rid, off), []).append(fn)
        order = {id(r): n for n, r in enumerate(self.prog.regions)}
        return {at: held[at] for at in sorted(held, key=lambda at: (at[1], order[at[0]]))
                if len(held[at]) > 1}

    def _promote_shared(self, keys):
        """Makes an entry of every target that several functions reach, each only by
        unconditional jumps, unless the new function would lead back to the entry of one of
        them or into code one of them keeps (a loop through two functions would go through the
        dispatcher on every turn). Returns the new functions."""
        prog = self.prog
        shared = self._holders()
        added = []
        for (rid, off) in list(shared):
            fns = shared[(rid, off)]
            region = fns[0].region
            key = region.key(off)
            if key in keys or key in prog.install_slot_keys or any(f.restore for f in fns):
                continue
            if not all(f.into.get(off) == {"j"} and not self._falls_in(f, off) for f in fns):
                continue
            cand = Function(region, off)
            self._trace(cand, keys | {key})
            if any(f.entry_off in cand.leaves_to for f in fns) or self._still_shared(cand, fns, keys | {key}):
                continue
            self.functions[key] = cand
            self.promoted.add(key)
            keys.add(key)
            for o in cand.standalone:   # later candidates see the new function as a holder
                shared.setdefault((rid, o), []).append(cand)
            self.found["shared"] += 1
            added.append(cand)
        return added

    def _still_shared(self, cand, fns, keys):
        """Whether one of fns, ended at cand's entry, still holds code of cand: the code after the
        target leads back into the code before it (a loop around it), which a new entry would
        cut in two."""
        for f in fns:
            rest = Function(f.region, f.entry_off, f.seed_name, f.restore)
            rest.stops, rest.kept = set(f.stops), set(f.kept)
            self._trace(rest, keys)
            if rest.standalone & cand.standalone:
                return True
        return False

    def _hand_over(self):
        """Where several functions hold an instruction, one keeps it (one that falls into it,
        else the largest); the others stop where they jump or branch into it from code the
        keeper does not hold, and leave for it through the dispatcher (a function falling into
        it keeps its copy: no block end is there to leave at). Returns the functions that
        changed."""
        shared = self._holders()
        changed = {}
        labels = set()
        for fn in self.functions.values():
            rid = id(fn.region)
            labels.update((rid, off) for off in fn.labels if off in fn.standalone)
        for fn in self.functions.values():   # a stop must lead to a label some function holds
            gone = {o for o in fn.stops if (id(fn.region), o) not in labels}
            if gone:
                fn.stops -= gone
                fn.dropped |= gone
                changed[fn.key] = fn
        for (rid, off), fns in shared.items():
            if any(f.restore for f in fns):
                continue
            # a function that runs into it without a block end cannot leave there: it keeps it
            keeper = max(fns, key=lambda f: (self._falls_in(f, off), len(f.standalone), -f.key))
            kept = None
            for f in fns:
                if f is keeper or off in f.stops or off in f.dropped or not f.into.get(off):
                    continue
                if not self._arrives(f, off, keeper):
                    continue
                f.stops.add(off)
                if kept is None:
                    kept = off in keeper.starts or off == keeper.entry_off
                if not kept:
                    keeper.kept.add(off)
                    changed[keeper.key] = keeper
                changed[f.key] = f
        return [changed[k] for k in sorted(changed)]

    def _arrives(self, fn, off, keeper):
        """Whether fn jumps or branches to off from an instruction the keeper does not hold."""
        return any(src not in keeper.standalone or keeper.region is not fn.region
                   for src in fn.sources.get(off, ()))

    def _falls_in(self, fn, off):
        """Whether fn runs into off from the instruction before it without a block end."""
        if off - 4 not in fn.standalone:
            return False
        prev = self.prog.instr(fn.region, off - 4)
        return not prev.has_delay_slot and prev.op != "break"

    def covered(self, region):
        offs = set()
        for fn in self.functions.values():
            if fn.region is region:
                offs |= fn.covers()
        return offs

    def _own(self, region, off):
        """Whether the bytes at a region offset run as that region's (not shadowed by a copy)."""
        return self.prog.locate(region.pc(off)) == (region, off)

    def _constants(self, fn):
        """Addresses built in the function's code: LUI followed by ADDIU, ADDI or ORI, the LUI
        found on every path back to the other (through branches into its block too)."""
        prog, region = self.prog, fn.region
        covers = fn.covers()
        into = {}   # pc -> offsets of the branches and jumps that go there
        for off in fn.standalone:
            i = prog.instr(region, off)
            if i.op in ("j", "beq", "bne", "blez", "bgtz", "bltz", "bgez"):
                into.setdefault(i.branch_target, []).append(off)

        def reaching(off, reg, depth):
            """The LUI values of reg reaching the instruction at off (empty when unknown)."""
            found = set()
            o = off - 4
            while o in covers:
                i = prog.instr(region, o)
                if i.writes >> reg & 1:
                    if i.op == "lui":
                        found.add(i.imm << 16)
                    return found
                if o + 4 in fn.starts and o + 4 != off:
                    break
                o -= 4
            if depth:
                start = o + 4
                for b in into.get(region.pc(start), ()):
                    found |= reaching(b + 8, reg, depth - 1)   # from the branch's delay slot back
            return found

        out = set()
        for off in sorted(covers):
            i = prog.instr(region, off)
            if i.op in ("addiu", "addi", "ori") and i.rs:
                for hi in reaching(off, i.rs, 2):
                    v = (hi | i.imm) if i.op == "ori" else (hi + i.simm)
                    out.add(v & 0xFFFFFFFF)
        return out

    def _pointer_candidates(self):
        """Adds the entries that code constants and data words point at, where the code there
        decodes as a function. Returns whether any was added."""
        prog = self.prog
        cands = set()
        for k in sorted(self.functions):
            cands |= self._constants(self.functions[k])
        covered = {id(r): self.covered(r) for r in prog.regions}
        for region in prog.regions:
            cov = covered[id(region)]
            for off in range(0, region.size - 3, 4):
                if off in cov:
                    continue
                w = region.word(off)
                if w == 0 or w == 0xFFFFFFFF or w & 3 or not self._own(region, off):
                    continue
                cands.add(w)
        added = False
        keys = set(self.functions)
        for addr in sorted(cands):
            loc = prog.locate(addr)
            if loc is None:
                continue
            region, off = loc
            key = region.key(off)
            if key in keys or off in covered[id(region)] or addr in self.rejected:
                continue
            cand = Function(region, off)
            ok = trace(prog, cand, keys | {key}, limit=MAX_CANDIDATE)
            if not ok or not plausible(prog, cand):
                self.rejected.add(addr)
                continue
            self.functions[key] = cand
            keys.add(key)
            covered[id(region)] |= cand.covers()
            self.found["pointers"] += 1
            added = True
        return added

    def _looks_like_start(self, region, off, covered):
        """Compiled functions start at the beginning of uncovered bytes, after padding or data,
        or after the delay slot of the previous function's last jump; elsewhere words are not
        tried."""
        if off == 0 or off - 4 in covered:
            return True
        if region.word(off - 4) == 0:
            return True
        prev = self.prog.instr(region, off - 4)
        if not prev.valid or data_like(self.prog, prev):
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
                w = region.word(off)
                if w == 0 or w == 0xFFFFFFFF:
                    off += 4
                    continue
                i = self.prog.instr(region, off)
                key = region.key(off)
                if (not i.valid or key in self.prog.install_slot_keys or key in keys
                        or not self._own(region, off) or not self._looks_like_start(region, off, covered)):
                    off += 4
                    continue
                cand = Function(region, off)
                ok = self._trace(cand, keys | {key}, limit=MAX_CANDIDATE)
                if ok and plausible(self.prog, cand):
                    self.functions[key] = cand
                    keys.add(key)
                    covered |= cand.covers()
                    self.found["sweep"] += 1
                    added = True
                off += 4
        return added
