"""C emission of translated functions.

Each guest function becomes one C function over CPUState. The effect of every instruction kind is
one entry of EFFECTS below (the C statements after the instruction's cycle step), so each kind's
emitted form is visible in one place. The function shape around them:

- entry: the physical entry address into g_psx_last_fn_entry, one level of translated-function
  depth, and a jump to the resume label whose dispatch key a nonzero cpu->pc has (cleared first;
  the dispatcher passes the address it dispatched, so the function's own switch is its resume
  table and no resume point needs a stub of its own);
- an instruction-cache fetch at the first instruction executed in each 16-byte line (the entry,
  every label, every line start), taken by that instruction's step where it can (STEP_F, the _L
  runs: one test of the line and the step's common case);
- every instruction steps the cycle model with the registers it names, then acts; word and
  half-word loads use the timed loads, which include the step;
- block ends fold the cycle batch, run the interrupt check with the successor address and
  continue at the successor's label, or store the successor in cpu->pc and return;
- exit: leave the translated-function depth (the outermost level folds the batch).

A large function is emitted as several C functions ("pieces") of a bounded number of instructions,
split at resume labels that nothing falls into; a transfer to another piece goes through the
dispatcher like any other. The per-instruction code is short: r is the general registers, and the
part files' prelude (PART_PRELUDE) has a macro for each frequent form (steps, loads and stores
with their operands as written, block ends, fetches, resume cases, the multiply unit), standing
for the calls of the helpers of HELPERS, which carry the alignment check, the trap and the store
bookkeeping. The macros change the text only: the compiled code is that of the calls.
"""
import re

from . import widescreen
from .discovery import static_branch
from .mips import LOADS, RA, STORES

DIV_CYCLES = 37


def R(n):
    return "0u" if n == 0 else f"r[{n}]"


def W(n, expr):
    return [] if n == 0 else [f"r[{n}] = {expr};"]


def W_op(n, a, op, b):
    """r[n] = r[a] op b, as a compound assignment when n is a."""
    if n == a != 0:
        return [f"r[{n}] {op}= {b};"]
    return W(n, f"{R(a)} {op} {b}")


# What the emitter knows of the load scoreboard before an instruction's step, in straight-line code:
# nothing (after a label, a block end, a load or a call that may move a load), no load pending
# (the instruction before stepped and issued no load), or settled (no load pending, the last load
# retired none and the sink slot holds the pending delay: two such instructions in a row). The
# step's move of the pending load in flight shrinks with what is known.
SB_UNKNOWN, SB_NO_PENDING, SB_SETTLED = 0, 1, 2
STEP_MACROS = ("STEP", "STEP_NP", "STEP_ST")


def step(mask, known=SB_UNKNOWN, fetch=None):
    """The single step; fetch: the address whose instruction-cache fetch comes first."""
    if fetch is not None:
        return f"{STEP_MACROS[known]}_F({hx(fetch)}, {mask});"
    return f"{STEP_MACROS[known]}({mask});"


# Instructions after which the scoreboard is unknown again: loads (their timing may leave a
# load pending, or none when the model is off), MFC0 (a pending move), and the coprocessor and
# trap calls that reach the runtime's own scoreboard work.
_SB_RESETS = frozenset(LOADS) | {"mfc0", "mtc0", "rfe", "mfc2", "cfc2", "mtc2", "ctc2", "cop2", "lwc2",
                                 "swc2", "syscall", "break", "invalid"}


def sb_after(op, known):
    """What is known of the scoreboard after an instruction stepped with `known`."""
    if op in _SB_RESETS:
        return SB_UNKNOWN
    return min(known + 1, SB_SETTLED)


# Runs: up to four instructions in a row step together (STEPn_W, STEPn_NP or STEPn by what is
# known: one test of the interlock countdown and one charge in the common case). Only the last
# one's effect may read or change the cycle state (a trap, a store's write, the multiply unit, a
# coprocessor, MFC0); the others' effects only move registers. A label, a load, a system call and
# a branch in a delay slot end a run before them. A run takes the fetches of its members (the _L
# forms): the first one's at a label or a line start, and the line start it reaches: when the
# lines are cached the fetches are nothing and the run steps as one; else the steps go one by one
# with each fetch before its member. A single step takes its instruction's fetch the same way (the
# _F forms). A run
# right after a load of register t (the _A forms) has the load's move in flight in closed form: t
# pending and nothing in flight is tested, the rest is constant.
RUN_MAX = 4
_CONTROL = frozenset({"beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal", "j", "jal", "jr", "jalr"})
_RUN_PURE = frozenset({"sll", "srl", "sra", "sllv", "srlv", "srav", "addu", "subu", "and", "or", "xor", "nor",
                       "slt", "sltu", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui", "mthi",
                       "mtlo"}) | _CONTROL
_RUN_LAST = frozenset({"add", "sub", "addi", "mfhi", "mflo", "mult", "multu", "div", "divu", "mfc0", "mtc0",
                       "rfe", "mfc2", "cfc2", "mtc2", "ctc2", "cop2"}) | frozenset(STORES)


def run_step(masks, known=SB_SETTLED, fetch=None, loaded=None):
    """The step of a run; fetch: (f, pc) when the members in the set f (bit j: member j) fetch
    first, pc the first member's address; loaded: the target of the load just before."""
    form = f"STEP{len(masks)}{('_W', '_NP', '')[known]}"
    head = []
    if loaded is not None:
        form = f"STEP{len(masks)}_A"
        head = [str(loaded)]
    if fetch is not None:
        form += "_L"
        head += [str(fetch[0]), hx(fetch[1])]
    return f"{form}({', '.join(head + masks)});"


def hexu(v):
    return f"0x{v & 0xFFFFFFFF:08X}u"


def hx(v):
    """A guest address as the part files' macros take it: its eight hex digits, as in the
    comments and the labels."""
    return f"{v & 0xFFFFFFFF:08X}"


def num(v):
    """A constant operand: short hex (its type comes from the register it meets)."""
    v &= 0xFFFFFFFF
    return f"0x{v:X}" if v else "0"


def imm_add(base_reg, simm):
    """C expression of base register + sign-extended immediate (32-bit wrap)."""
    if base_reg == 0:
        return num(simm)
    if simm == 0:
        return R(base_reg)
    if simm < 0:
        return f"{R(base_reg)} - 0x{-simm:X}"
    return f"{R(base_reg)} + 0x{simm:X}"


def insn_text(i):
    """The disassembly of the instruction comments: operands without spaces, as objdump writes them."""
    return i.text().replace(", ", ",")


# The part files' statements that can leave the function (goto out).
_LEAVES = re.compile(r"goto out|\b(?:LW|LH|LHU|SW|SH|LEAVE|LEAVE_JT|PSX_GEN_LW|PSX_GEN_LH|PSX_GEN_SW|PSX_GEN_SH|"
                     r"PSX_GEN_LW_SLOT|PSX_GEN_LH_SLOT|PSX_GEN_SW_SLOT|PSX_GEN_SH_SLOT)\(")
# ... and the ones that name the general registers.
_USES_R = re.compile(r"r\[|\b(?:LW|LH|LHU|LB|LBU|LWL|LWR|SW|SH|SB|SWL|SWR|MULT|MULTU|DIV|DIVU|MFHI|MFLO)\(")


def leaves(s):
    return _LEAVES.search(s) is not None


def mask_of(i):
    return num(i.reg_mask)


def _mask_bits(bits):
    return f"0x{bits & ~1:X}u"


# ---- effects of the plain instructions (after psx_cyc_step) ---------------------------------

def _add_trap(i, a, b, sub, dest):
    pc = hexu(i.addr)
    op = "-" if sub else "+"
    ovf = "(a ^ b) & (a ^ s)" if sub else "(a ^ s) & (b ^ s)"
    return ["{",
            f"  const uint32_t a = {a}, b = {b}, s = a {op} b;",
            f"  if (({ovf}) >> 31) {{",
            "    FL();",
            f"    cpu->pc = {pc};",
            "    psx_arith_overflow(cpu);",
            "    goto out;",
            "  }",
            *("  " + s for s in W(dest, "s")),
            "}"]


def _mul(i, signed):
    return [f"{'MULT' if signed else 'MULTU'}({i.rs}, {i.rt});"]


def _cop_unusable(i, cond):
    """The coprocessor-unusable exception of instruction i while the C condition on SR holds."""
    return [f"if (PSX_UNLIKELY({cond})) {{ FL(); psx_instruction_exception(cpu, {hexu(i.word)}, {hexu(i.addr)});"
            " goto out; }"]


def _cop0_check(i):
    """COP0 in user mode without SR.CU0 (the unassigned registers 16-31 read in any mode)."""
    if i.op == "mfc0" and i.rd >= 16:
        return []
    return _cop_unusable(i, "(cpu->cop0[12] & 0x10000002u) == 2u")


def _cop2_check(i):
    """COP2 (the GTE) without SR.CU2."""
    return _cop_unusable(i, "!(cpu->cop0[12] & 0x40000000u)")


def _mtc0(i):
    # SR and CAUSE are what the block end's quiet exit reads: the block ends kept in the count go
    # to the counter first (FL)
    if i.rd == 13:  # CAUSE: only the two software-interrupt bits are writable
        return [*_cop0_check(i), "FL();", f"cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | ({R(i.rt)} & 0x300u);"]
    if i.rd == 12:
        return [*_cop0_check(i), "FL();", f"cpu->cop0[12] = {R(i.rt)};"]
    return [*_cop0_check(i), f"cpu->cop0[{i.rd}] = {R(i.rt)};"]


EFFECTS = {
    "sll": lambda i: W_op(i.rd, i.rt, "<<", i.sa),
    "srl": lambda i: W_op(i.rd, i.rt, ">>", i.sa),
    "sra": lambda i: W(i.rd, f"(uint32_t)((int32_t){R(i.rt)} >> {i.sa})"),
    "sllv": lambda i: W(i.rd, f"{R(i.rt)} << ({R(i.rs)} & 31u)"),
    "srlv": lambda i: W(i.rd, f"{R(i.rt)} >> ({R(i.rs)} & 31u)"),
    "srav": lambda i: W(i.rd, f"(uint32_t)((int32_t){R(i.rt)} >> ({R(i.rs)} & 31u))"),
    "add": lambda i: _add_trap(i, R(i.rs), R(i.rt), False, i.rd),
    "addu": lambda i: W_op(i.rd, i.rs, "+", R(i.rt)),
    "sub": lambda i: _add_trap(i, R(i.rs), R(i.rt), True, i.rd),
    "subu": lambda i: W_op(i.rd, i.rs, "-", R(i.rt)),
    "and": lambda i: W_op(i.rd, i.rs, "&", R(i.rt)),
    "or": lambda i: W_op(i.rd, i.rs, "|", R(i.rt)),
    "xor": lambda i: W_op(i.rd, i.rs, "^", R(i.rt)),
    "nor": lambda i: W(i.rd, f"~({R(i.rs)} | {R(i.rt)})"),
    "slt": lambda i: W(i.rd, f"(uint32_t)((int32_t){R(i.rs)} < (int32_t){R(i.rt)})"),
    "sltu": lambda i: W(i.rd, f"(uint32_t)({R(i.rs)} < {R(i.rt)})"),
    "addi": lambda i: _add_trap(i, R(i.rs), hexu(i.simm), False, i.rt),
    "addiu": lambda i: (W_op(i.rt, i.rs, "-" if i.simm < 0 else "+", num(abs(i.simm))) if i.rs and i.simm
                        else W(i.rt, imm_add(i.rs, i.simm))),
    "slti": lambda i: W(i.rt, f"(uint32_t)((int32_t){R(i.rs)} < {i.simm})"),
    "sltiu": lambda i: W(i.rt, f"(uint32_t)({R(i.rs)} < {num(i.simm)})"),
    "andi": lambda i: W_op(i.rt, i.rs, "&", num(i.imm)),
    "ori": lambda i: W_op(i.rt, i.rs, "|", num(i.imm)),
    "xori": lambda i: W_op(i.rt, i.rs, "^", num(i.imm)),
    "lui": lambda i: W(i.rt, num(i.imm << 16)),
    "mfhi": lambda i: [f"MFHI({i.rd});"] if i.rd else ["PSX_GEN_MULDIV_STALL();"],
    "mflo": lambda i: [f"MFLO({i.rd});"] if i.rd else ["PSX_GEN_MULDIV_STALL();"],
    "mthi": lambda i: [f"cpu->hi = {R(i.rs)};"],
    "mtlo": lambda i: [f"cpu->lo = {R(i.rs)};"],
    "mult": lambda i: _mul(i, True),
    "multu": lambda i: _mul(i, False),
    "div": lambda i: [f"DIV({i.rs}, {i.rt});"],
    "divu": lambda i: [f"DIVU({i.rs}, {i.rt});"],
    "mfc0": lambda i: [*_cop0_check(i), *W(i.rt, f"cpu->cop0[{i.rd}]"), "cpu->pending_load_delay = 0;",
                       f"cpu->pending_load_target = {i.rt}u;"],
    "mtc0": _mtc0,
    "rfe": lambda i: [*_cop0_check(i), "FL();",
                      "cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);",
                      "psx_rfe_mark_escape();"],
    "mfc2": lambda i: [*_cop2_check(i), "FL();", f"psx_gte_read(cpu, {i.rt}u);",
                       *(W(i.rt, f"gte_read_data(cpu, {i.rd}u)") or [f"(void)gte_read_data(cpu, {i.rd}u);"])],
    "cfc2": lambda i: [*_cop2_check(i), "FL();", f"psx_gte_read(cpu, {i.rt}u);",
                       *(W(i.rt, f"gte_read_ctrl(cpu, {i.rd}u)") or [f"(void)gte_read_ctrl(cpu, {i.rd}u);"])],
    "mtc2": lambda i: [*_cop2_check(i), "FL();", "psx_gte_stall(cpu);", f"gte_write_data(cpu, {i.rd}u, {R(i.rt)});",
                       f"psx_pgxp_cop2(cpu, {hexu(i.word)}, {R(i.rt)}, 0u);"],
    "ctc2": lambda i: [*_cop2_check(i), "FL();", "psx_gte_stall(cpu);", f"gte_write_ctrl(cpu, {i.rd}u, {R(i.rt)});"],
    "cop2": lambda i: [*_cop2_check(i), "FL();", f"gte_execute(cpu, 0x{i.word & 0x1FFFFFF:07X}u);"],
    # a word the CPU rejects: the reserved-instruction or coprocessor-unusable exception it raises
    "invalid": lambda i: ["FL();", f"if (psx_instruction_exception(cpu, {hexu(i.word)}, {hexu(i.addr)})) goto out;"],
}


# Loads and stores through a base register, the common case, are one macro call of the part files
# with the instruction's own operands (LW(rt, base, offset, pc): ...); the macro derives the
# address expression and the register mask. Its pc is the instruction's address (the unaligned
# access report); the byte loads and the unaligned words take none. The other forms (base r0, a
# load into r0 or into a load-delay temporary) name the helper's macro with the address and the
# destination as expressions.
_MEM_PC = frozenset({"lw", "lh", "lhu", "sw", "sh", "sb", "swl", "swr"})


def _mem_macro(i, reg):
    args = f"{reg}, {i.rs}, {i.simm}"
    if i.op in _MEM_PC:
        args += f", {hx(i.addr)}"
    return f"{i.op.upper()}({args});"


def _load_call(op, dst, ea, rt, mask, pc, slot=False):
    """The load's macro; slot: in a branch delay slot, where a fault is taken at the branch."""
    at = "_SLOT" if slot else ""
    if op == "lw":
        return f"PSX_GEN_LW{at}({dst}, {ea}, {rt}u, {mask}, {pc});"
    if op in ("lh", "lhu"):
        return f"PSX_GEN_LH{at}({dst}, {ea}, {rt}u, {mask}, {pc}, {'int16_t' if op == 'lh' else 'uint16_t'});"
    if op in ("lb", "lbu"):
        return f"PSX_GEN_LB({dst}, {ea}, {rt}u, {mask}, {'int8_t' if op == 'lb' else 'uint8_t'});"
    return f"PSX_GEN_LWX({dst}, psx_gen_{op}, {ea}, {rt}u, {mask});"


def emit_load(i, dest=None, macro=True):
    """A load; dest overrides the C lvalue that receives the value (load-delay temporaries);
    macro False (a delay slot's) writes the helper in its delay-slot form."""
    rt = i.rt
    if dest is None and rt and i.rs:
        if macro:
            return [_mem_macro(i, rt)]
        dest = f"r[{rt}]"
    ea = imm_add(i.rs, i.simm)
    mask = _mask_bits((1 << i.rs) | (1 << rt)) if i.op in ("lwl", "lwr") else _mask_bits(1 << i.rs)
    dst = dest if dest is not None else (f"r[{rt}]" if rt else "ld_zero")
    call = _load_call(i.op, dst, ea, rt, mask, hexu(i.addr), slot=not macro)
    if dst == "ld_zero":
        return [f"{{ uint32_t ld_zero; {call} (void)ld_zero; }}"]  # read for its timing and effects
    return [call]


_STORE_MACRO = {"sw": "PSX_GEN_SW(", "sh": "PSX_GEN_SH(", "sb": "PSX_GEN_SB(", "swl": "PSX_GEN_SWX(psx_gen_swl, ",
                "swr": "PSX_GEN_SWX(psx_gen_swr, "}


def emit_store(i, step_text, macro=True):
    """A store: its step, then the helper that checks the alignment, notes the store's address and
    writes; macro False (a delay slot's) writes the helper in its delay-slot form."""
    if i.rs and macro:
        return [step_text, _mem_macro(i, i.rt)]
    ea = imm_add(i.rs, i.simm)
    head = _STORE_MACRO[i.op]
    if not macro and i.op in ("sw", "sh", "sb"):
        head = head.replace("(", "_SLOT(", 1)
    return [step_text, f"{head}{ea}, {R(i.rt)}, {hexu(i.addr)});"]


def emit_gte_memory(i):
    ea = imm_add(i.rs, i.simm)
    lines = [step(mask_of(i)), *_cop2_check(i), "FL();", "{", f"  const uint32_t ea = {ea};",
             "  if (ea & 3u) {", f"    psx_unaligned_access(cpu, ea, {hexu(i.addr)});", "    goto out;", "  }",
             "  psx_gte_stall(cpu);"]
    if i.op == "lwc2":
        return lines + ["  const uint32_t w = psx_cyc_lwc2_read(cpu, ea);",
                        f"  gte_write_data(cpu, {i.rt}u, w);",
                        f"  psx_pgxp_cop2(cpu, {hexu(i.word)}, w, ea);", "}"]
    return lines + [f"  const uint32_t v = gte_read_data(cpu, {i.rt}u);",
                    f"  g_debug_last_store_pc = {hexu(i.addr)};",
                    "  cpu->write32(ea, v);",
                    f"  gte_precision_store_word(ea, {i.rt}u);",
                    f"  psx_pgxp_cop2(cpu, {hexu(i.word)}, v, ea);", "}"]


def emit_plain(i, load_dest=None, step_text=None, macro=True):
    """C statements of a non-control instruction (its step included; step_text overrides the whole
    step, "" for none; macro False writes the memory helpers' calls in full)."""
    op = i.op
    if op in LOADS:
        return emit_load(i, load_dest, macro)
    if op in ("lwc2", "swc2"):
        return emit_gte_memory(i)
    st = step(mask_of(i)) if step_text is None else step_text
    lines = emit_store(i, st, macro) if op in STORES else [st, *EFFECTS[op](i)]
    return [x for x in lines if x]


_CONDITIONS = {
    "beq": lambda i: f"{R(i.rs)} == {R(i.rt)}",
    "bne": lambda i: f"{R(i.rs)} != {R(i.rt)}",
    "blez": lambda i: f"(int32_t){R(i.rs)} <= 0",
    "bgtz": lambda i: f"(int32_t){R(i.rs)} > 0",
    "bltz": lambda i: f"(int32_t){R(i.rs)} < 0",
    "bgez": lambda i: f"(int32_t){R(i.rs)} >= 0",
    "bltzal": lambda i: f"(int32_t){R(i.rs)} < 0",
    "bgezal": lambda i: f"(int32_t){R(i.rs)} >= 0",
}


# ---- function bodies ------------------------------------------------------------------------

PIECE_INSNS = 1024  # instructions of one C function before a large guest function is split


class Piece:
    """The part of a guest function one C function holds: its offsets and where it starts (the
    function's entry, or a label that nothing falls into)."""
    __slots__ = ("entry_off", "offs")

    def __init__(self, entry_off, offs):
        self.entry_off = entry_off
        self.offs = offs


def _falls_into(prog, fn, off):
    """Whether the instruction before off runs into it without a block end."""
    prev = off - 4
    if prev not in fn.standalone:
        return False
    i = prog.instr(fn.region, prev)
    return not i.has_delay_slot and i.op != "break"


def plan_pieces(prog, fn, limit=PIECE_INSNS):
    """The pieces of a function: one when it has at most `limit` instructions; otherwise cuts at
    labels after a block end once a piece has `limit` instructions (at any label after twice as
    many), so that no C function grows without bound."""
    offs = sorted(fn.standalone)
    if fn.untranslated or len(offs) + len(fn.slots) <= limit:
        return [Piece(fn.entry_off, set(offs))]
    labels = fn.labels
    groups, cur, count = [], [], 0
    for off in offs:
        if cur and off in labels and (count >= 2 * limit or
                                      (count >= limit and not _falls_into(prog, fn, off))):
            groups.append(cur)
            cur, count = [], 0
        cur.append(off)
        count += 2 if off + 4 in fn.slots and prog.instr(fn.region, off).has_delay_slot else 1
    groups.append(cur)
    pieces = []
    for g in groups:
        members = set(g)
        pieces.append(Piece(fn.entry_off if fn.entry_off in members else g[0], members))
    return pieces


class _Label:
    __slots__ = ("pc", "fallthrough", "fetched")

    def __init__(self, pc, fallthrough):
        self.pc = pc
        self.fallthrough = fallthrough
        self.fetched = False  # the fetch of a label inside a line is in its instruction's step


CASES_A_LINE = 6  # resume cases on one line of the entry switch


def label_name(pc):
    return f"L_{pc:08X}"


class FunctionEmitter:
    """Emits one piece of a function (the whole function unless it is split). names: naming
    helpers of the program (see dispatch.Names); resume_offs: the labels whose dispatch keys this
    piece answers for; piece: the Piece, None for the whole function."""

    def __init__(self, prog, fn, names, resume_offs, piece=None, name=None):
        self.prog = prog
        self.fn = fn
        self.names = names
        self.region = fn.region
        self.piece = piece or Piece(fn.entry_off, set(fn.standalone))
        self.offs = self.piece.offs
        self.entry_off = self.piece.entry_off
        self.name = name or names.func(fn)
        self.resume_offs = sorted(o for o in resume_offs if o in self.offs and o != self.entry_off)
        self.items = []
        self.refs = set()
        self.fall_labels = set()  # labels reached by falling in after a block end
        self.uses_taken = False
        self.uses_jt = False
        self.uses_exit = False
        self.hazards = 0          # load-delay hazards modelled with a temporary
        self.hazards_missed = []  # addresses of hazards left as immediate writes
        self.sb = SB_UNKNOWN      # what is known of the scoreboard here (SB_*)
        self.run_left = 0         # instructions ahead whose steps a run already took
        self.run_fetches = set()  # line starts whose fetch a run took
        self.fetch = None         # address whose fetch the next step takes
        self.loaded = None        # target of the load just emitted (none for r0 or anything else)
        self.labels = fn.labels

    # -- small helpers ------------------------------------------------------------------------
    def out(self, *lines, indent=1):
        pad = "  " * indent
        self.items.extend(pad + s for s in lines)

    def inside(self, target):
        loc = self.prog.locate(target)
        if loc is None or loc[0] is not self.region:
            return None
        off = loc[1]
        return off if off in self.offs else None

    def exit_to(self, pc_expr, indent=1):
        self.uses_exit = True
        self.out(f"cpu->pc = {pc_expr}; goto out;", indent=indent)

    def block_end(self, target, call=False, falls=False):
        """The block end that continues at a guest address: END (the label comes next), GO (a
        label of this piece) or LEAVE (out through the dispatcher; a call always leaves)."""
        off = None if call else self.inside(target)
        if off is None:
            self.uses_exit = True
            return f"LEAVE({hx(target)});"
        lab = label_name(self.region.pc(off))
        if lab != label_name(target & 0xFFFFFFFF):
            # reached at another address of the same code (a mirror)
            self.refs.add(lab)
            return f"{{ END({hx(target)}); goto {lab}; }}"
        if falls:
            self.fall_labels.add(lab)
            return f"END({hx(target)});"
        self.refs.add(lab)
        return f"GO({hx(target)});"

    def leave_jt(self, indent=1):
        """The block end of a jump through a register: out through the dispatcher at jt."""
        self.uses_exit = True
        if self.fn.restore:
            self.out("PSX_GEN_END(jt);", "cpu->pc = jt;", "FL();", "psx_restore_state_escape();", "goto out;",
                     indent=indent)
        else:
            self.out("LEAVE_JT();", indent=indent)

    def comment(self, i):
        self.out(f"/* {i.addr:08X} {insn_text(i)} */")

    def _run_member(self, i, off):
        return (i is not None and (i.op in _RUN_PURE or i.op in _RUN_LAST) and
                off not in self.fn.slot_branches)

    def _run_from(self, i, off):
        """The step masks of the run that starts at instruction i (one mask: no run) and the
        line start it reaches: (member, address) or None."""
        masks = [mask_of(i)]
        line = None
        while len(masks) < RUN_MAX and i.op in _RUN_PURE:
            nxt_off = off + 4
            if i.has_delay_slot:
                if nxt_off not in self.fn.slots:
                    break
            elif nxt_off not in self.offs or nxt_off in self.labels or nxt_off in self.fn.slots:
                break
            nxt = self.prog.instr(self.region, nxt_off)
            if not self._run_member(nxt, nxt_off):
                break
            if nxt.addr & 15 == 0:
                line = (len(masks), nxt.addr)
            masks.append(mask_of(nxt))
            if i.has_delay_slot:
                break  # the block ends after the slot
            i, off = nxt, nxt_off
        return masks, line

    def step_text(self, i, slot=False):
        """The step of instruction i: nothing inside a run, a run's step at its first instruction,
        else the single step of what is known. Advances what is known past i. slot: i runs as a
        delay slot (the block ends after it)."""
        known = self.sb
        self.sb = sb_after(i.op, known)
        loaded, self.loaded = self.loaded, None
        fetch, self.fetch = self.fetch, None
        if self.run_left:
            assert fetch is None, "a fetch inside a run"
            self.run_left -= 1
            return ""
        if not slot:
            off = (i.addr - self.region.runtime_base) & 0xFFFFFFFF
            if self._run_member(i, off):
                masks, line = self._run_from(i, off)
                if len(masks) > 1:
                    self.run_left = len(masks) - 1
                    f = 0 if fetch is None else 1
                    if line is not None:
                        self.run_fetches.add(line[1])
                        f |= 1 << line[0]
                    return run_step(masks, known, (f, i.addr) if f else None, loaded)
        return step(mask_of(i), known, fetch)

    @staticmethod
    def takes_fetch(i):
        """Whether instruction i's own step can take the fetch before it (the loads' and the traps'
        steps are theirs)."""
        return i.op not in LOADS and i.op not in ("lwc2", "swc2", "syscall", "break")

    def fetch_at(self, i, indent=1):
        """The fetch before instruction i: into its step when that can take it."""
        if self.takes_fetch(i):
            self.fetch = i.addr
        else:
            self.out(f"FETCH({hx(i.addr)});", indent=indent)

    def line_fetch(self, pc, indent=1):
        """The fetch of a line start as a statement of its own."""
        if pc & 15 == 0:
            self.out(f"FETCH({hx(pc)});", indent=indent)

    def fetch_if_line_start(self, i, indent=1):
        pc = i.addr
        if pc in self.run_fetches:
            self.run_fetches.discard(pc)  # taken by the run that reaches it
        elif pc & 15 == 0:
            self.fetch_at(i, indent)

    # -- instructions -------------------------------------------------------------------------
    def plain(self, i, slot=False, load_dest=None):
        self.comment(i)
        op = i.op
        if op == "syscall":
            self.uses_exit = True
            self.loaded = None
            self.items[-1] += (f" {step('0', self.sb)} FL(); cpu->pc = {hexu(i.addr)};"
                               " if (psx_syscall(cpu, r[2])) goto out; cpu->pc = 0;")
            self.sb = SB_UNKNOWN
            return
        if op == "break":
            self.uses_exit = True
            self.loaded = None
            self.items[-1] += (f" {step('0', self.sb)} FL(); psx_break(cpu, 0x{(i.word >> 6) & 0xFFFFF:X}u,"
                               f" {hexu(i.addr)}); goto out;")
            self.sb = SB_UNKNOWN
            return
        if op in LOADS or op in ("lwc2", "swc2"):
            self.sb = SB_UNKNOWN
            self.loaded = i.rt if op in LOADS and i.rt else None
            lines = emit_plain(i, load_dest, macro=not slot)
        else:
            lines = emit_plain(i, load_dest, step_text=self.step_text(i, slot), macro=not slot)
        ws = self.prog.widescreen
        if ws:
            lines = widescreen.rewrite(i, lines, ws.at(i.addr), load_dest, ws.bg2d_col_mask)
        if slot and op in ("add", "addi", "sub"):
            # an overflow in a delay slot is taken at the branch, with CAUSE.BD set
            lines = [s.replace(f"cpu->pc = {hexu(i.addr)};", f"cpu->pc = {hexu(i.addr - 4)};") for s in lines]
            at = next(n for n, s in enumerate(lines) if "psx_arith_overflow(cpu);" in s)
            lines.insert(at + 1, lines[at].replace("psx_arith_overflow(cpu);",
                                                   "cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;"))
        elif slot:
            # an exception in a delay slot is taken at the branch, with CAUSE.BD set
            fix = (f"{{ cpu->cop0[PSX_COP0_EPC] = {hexu(i.addr - 4)}; cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;"
                   " goto out; }")
            lines = [x.replace("goto out;", fix) for x in lines]
        if any(leaves(s) for s in lines):
            self.uses_exit = True
        if not lines:
            pass  # a nop whose step a run took
        elif len(lines) <= 3 and not any(x.endswith(("{", "}")) for x in lines):
            self.items[-1] += " " + " ".join(lines)   # comment and statements on one line
        else:
            self.out(*lines)

    def delay_slot(self, slot_off):
        i = self.prog.instr(self.region, slot_off)
        self.fetch_if_line_start(i)
        self.plain(i, slot=True)

    def control(self, i, off, hazard=None, next_off=None):
        """A branch or jump with its delay slot and the block end. hazard: (temp, rt) of a load
        just before, committed once the branch has read its operands. next_off: the offset emitted
        next (a fall-through successor there needs no jump)."""
        self.comment(i)
        st = self.step_text(i)
        if st:
            self.items[-1] += " " + st
        try:
            self._control(i, off, hazard, next_off)
        finally:
            self.sb = SB_UNKNOWN  # the block end's check may switch threads or restore state

    def _control(self, i, off, hazard, next_off):
        op = i.op
        pc = i.addr
        after = (pc + 8) & 0xFFFFFFFF
        if off in self.fn.slot_branches:
            self.sb = SB_UNKNOWN  # the steps in there stay whole
            self._slot_branch(i, off, hazard)
            return
        if op in _CONDITIONS:
            static = static_branch(i)
            if static is None:
                self.uses_taken = True
                self.items[-1] += f" t = {_CONDITIONS[op](i)};"
            if op.endswith("al"):
                self.link(RA, after)
            self._commit(hazard)
            self.delay_slot(off + 4)
            t = i.branch_target
            if static is None:
                self.out(f"if (t) {self.block_end(t, call=op.endswith('al'))}")
                self._successor(after, next_off=next_off)
            elif static:
                self._successor(t, call=op.endswith("al"), next_off=next_off)
            else:
                self._successor(after, next_off=next_off)
            return
        if op in ("j", "jal"):
            t = i.branch_target
            if op == "jal":
                self.link(RA, after)
            self._commit(hazard)
            self.delay_slot(off + 4)
            self._successor(t, call=(op == "jal"), next_off=next_off)
            return
        # jr / jalr: the target is read before the delay slot runs
        self.uses_jt = True
        self.items[-1] += f" jt = {R(i.rs)};"
        if op == "jalr":
            self.link(i.rd, after)
        self._commit(hazard)
        self.delay_slot(off + 4)
        if op == "jr" and i.rs == RA and self._data_shard():
            # the return of a memoised routine closes its capture with every cycle counted
            self.uses_exit = True
            self.out("{ PSX_GEN_END(jt); cpu->pc = jt; FL(); psx_datashard_ret(cpu); goto out; }")
            return
        self.leave_jt()

    def link(self, rd, after):
        """The return address of a call, on the call's own line."""
        for s in W(rd, hexu(after)):
            self.items[-1] += " " + s

    def _slot_branch(self, a, off, hazard):
        """Branch a with a branch b in its delay slot, as the CPU runs it: taken, b decides, the
        instruction at a's target runs in b's slot and control goes to b's target or the one
        after; not taken, b runs at its own address as a branch with its own slot."""
        b = self.prog.instr(self.region, off + 4)
        ta = self.prog.instr(self.region, self.fn.slot_branches[off])
        taken = True if a.op == "j" else static_branch(a)
        if taken is None:
            self.uses_taken = True
            self.out(f"t = {_CONDITIONS[a.op](a)};")
        self._commit(hazard)
        if taken is not False:
            ind = 2 if taken is None else 1
            if taken is None:
                self.out("if (t) {")
            self.line_fetch(b.addr, ind)
            self.out(f"/* {b.addr:08X} {insn_text(b)} (delay slot) */ {step(mask_of(b))}", indent=ind)
            second = True if b.op in ("j", "jr") else static_branch(b)
            if b.op == "jr" or second is None:
                self.uses_jt = True
                self.out(f"jt = {R(b.rs) if b.op == 'jr' else _CONDITIONS[b.op](b)};", indent=ind)
            self.line_fetch(ta.addr, ind)
            self.out(f"/* {ta.addr:08X} {insn_text(ta)} (delay slot of the delay slot) */", indent=ind)
            lines = emit_plain(ta)
            if any(leaves(x) for x in lines):
                self.uses_exit = True
            self.out(*lines, indent=ind)
            after_ta = (ta.addr + 4) & 0xFFFFFFFF
            if b.op == "jr":
                self.leave_jt(indent=ind)
            elif second is None:
                self.out("if (jt) {", indent=ind)
                self._successor(b.branch_target, indent=ind + 1)
                self.out("}", indent=ind)
                self._successor(after_ta, indent=ind)
            else:
                self._successor(b.branch_target if second else after_ta, indent=ind)
            if taken is None:
                self.out("}")
        if taken is not True:
            self._successor(b.addr)

    def _successor(self, target, call=False, indent=1, next_off=None):
        nxt = None if next_off is None else self.region.pc(next_off)
        falls = nxt == (target & 0xFFFFFFFF) and indent == 1
        self.out(self.block_end(target, call, falls), indent=indent)

    def _commit(self, hazard):
        if hazard is not None:
            temp, rt = hazard
            self.out(f"r[{rt}] = {temp};")

    # -- load-delay hazard --------------------------------------------------------------------
    def hazard_of(self, i, off, labels):
        """(temp name, rt, next instruction) when the instruction after load i reads the loaded
        register (it must see the old value); None otherwise."""
        if i.op not in LOADS or i.rt == 0:
            return None
        nxt_off = off + 4
        nxt = self.prog.instr(self.region, nxt_off)
        if nxt is None or not (nxt.reads >> i.rt) & 1:
            return None
        if nxt.op in ("lwl", "lwr") and nxt.rt == i.rt:
            return None  # an unaligned load merges with the load in flight
        if nxt_off not in self.offs or nxt_off in labels or nxt.op in ("syscall", "break"):
            self.hazards_missed.append(i.addr)
            return None
        return f"ld_{i.addr:08X}", i.rt, nxt

    # -- the whole function -------------------------------------------------------------------
    def emit(self):
        fn, region, prog = self.fn, self.region, self.prog
        name = self.name
        if fn.untranslated:
            return (f"void {name}(CPUState *cpu) {{\n"
                    f"  psx_unknown_dispatch(cpu, {hexu(fn.entry_pc)}, {hexu(fn.key)});\n}}\n")
        labels = fn.labels
        offs = sorted(self.offs)
        nexts = dict(zip(offs, offs[1:]))
        skip = set()          # instructions already emitted as part of a hazard pair
        if prog.widescreen and self.entry_off == fn.entry_off and prog.widescreen.tags_sprites(fn.entry_pc):
            self.out(widescreen.SPRITE_TAG)  # the game's sprite function: its packet is in a0
        if prog.widescreen and self.entry_off == fn.entry_off and prog.widescreen.inits_background(fn.entry_pc):
            self.out(widescreen.BG2D_STAGE_INIT)  # a new stage: the wide margins start empty
        prev_falls = False
        prev_off = None
        for off in offs:
            if off in skip:
                continue
            i = prog.instr(region, off)
            pc = i.addr
            falls_in = prev_falls and prev_off == off - 4
            label = None
            if off in labels:
                label = _Label(pc, falls_in)
            elif not falls_in:
                # reached only through a label that is not referenced (cannot happen for a
                # well-formed trace); keep the code unreachable but compiled
                label = _Label(pc, False)
            if label is not None:
                self.items.append(label)
                self.sb, self.loaded = SB_UNKNOWN, None
            if label is not None and pc & 15 and not falls_in and self.takes_fetch(i):
                # every way in fetches: the step takes it
                label.fetched = True
                self.fetch = pc
            else:
                self.fetch_if_line_start(i)
            hz = self.hazard_of(i, off, labels)
            if hz is not None:
                temp, rt, nxt = hz
                self.hazards += 1
                self.out(f"uint32_t {temp};")
                self.plain(i, load_dest=temp)
                nxt_off = off + 4
                skip.add(nxt_off)
                self.fetch_if_line_start(nxt)
                commit = None if (nxt.writes >> rt) & 1 else (temp, rt)
                if commit is None:
                    self.out(f"(void){temp};")  # the next instruction's own write stands
                if nxt.has_delay_slot:
                    self.control(nxt, nxt_off, hazard=commit, next_off=nexts.get(nxt_off))
                    prev_falls = False
                else:
                    self.plain(nxt)
                    self._commit(commit)
                    prev_falls = True
                    self._fall_out(nxt_off)
                prev_off = nxt_off
                if not prev_falls:
                    continue
                if nxt_off + 4 not in self.offs:
                    prev_falls = False
                continue
            if i.has_delay_slot:
                self.control(i, off, next_off=nexts.get(off))
                prev_falls = False
            else:
                self.plain(i)
                prev_falls = i.op != "break"
                if prev_falls:
                    prev_falls = self._fall_out(off)
            prev_off = off
            assert self.fetch is None, f"a fetch left before {pc:08X}"
        return self._render(name)

    def _fall_out(self, off):
        """After a non-control instruction: when the next one is not part of the piece, leave
        for it through the dispatcher. Returns whether control falls into the next instruction."""
        if off + 4 in self.offs:
            return True
        self.exit_to(hexu((self.region.pc(off) + 4) & 0xFFFFFFFF))
        return False

    def _vsync_query(self):
        """The configured VSync routine's five addresses when this is its function, else None."""
        vq = getattr(self.prog, "vsync_query", ())
        return vq if vq and (vq[0] & 0x1FFFFFFF) == (self.fn.entry_pc & 0x1FFFFFFF) else None

    def _data_shard(self):
        funcs = getattr(self.prog, "data_shard_funcs", ())
        return any((a & 0x1FFFFFFF) == (self.fn.entry_pc & 0x1FFFFFFF) for a in funcs)

    def _entry_hooks(self, head):
        """Calls at the function's own entry (not at a resume point), before it charges anything:
        the native VSync query and the data-shard replay, each returning at once when it answered."""
        entry = hexu(self.fn.entry_pc)
        decls, calls = [], []
        vq = self._vsync_query()
        if vq:
            decls += ["void psx_vsync_query_hle_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);",
                      "int psx_vsync_query_hle_try(CPUState *, uint32_t);"]
            calls += [f"    psx_vsync_query_hle_configure({', '.join(hexu(a) for a in vq)});",
                      f"    if (psx_vsync_query_hle_try(cpu, {entry}))", "      return;"]
        if self._data_shard():
            decls += ["int psx_datashard_enter(CPUState *, uint32_t);", "void psx_datashard_ret(CPUState *);"]
            calls += [f"    if (psx_datashard_enter(cpu, {entry}))", "      return;"]
        if not calls:
            return head
        head[0] = "\n".join(decls) + "\n" + head[0]
        return head + [f"  if (cpu->pc == 0 || cpu->pc == {entry}) {{"] + calls + ["  }"]

    def _render(self, name):
        fn, region = self.fn, self.region
        head = [f"void {name}(CPUState *cpu) {{"]
        if fn.seed_name and self.entry_off == fn.entry_off:
            # the name is the user's text: it must not close the comment
            head[0] = f"/* {fn.seed_name.replace('*/', '* /')} */\n" + head[0]
        if any(_USES_R.search(it) for it in self.items if isinstance(it, str)):
            head.append("  uint32_t *const r = cpu->gpr;")
        if self.uses_taken:
            head.append("  int t;")
        if self.uses_jt:
            head.append("  uint32_t jt;")
        if self.entry_off == fn.entry_off:
            head = self._entry_hooks(head)
        head += ["  PSX_GEN_COUNT;", f"  g_psx_last_fn_entry = {hexu(fn.key)};", "  ++g_psx_cyc_bb_defer;"]
        lockstep = getattr(self.prog, "lockstep_hooks", False)
        piece_pc = hexu(region.pc(self.entry_off))
        if lockstep:
            # armed here, before the resume switch: every way in records from its first leader
            head.append(f"  ls_func_enter({piece_pc}, 1);")
        if self.resume_offs:
            entry = hexu(region.pc(self.entry_off))
            # the entry itself, the common case, skips the table
            head += ["  if (cpu->pc) {", "    const uint32_t at = cpu->pc;", "    cpu->pc = 0;",
                     f"    if (at != {entry})", f"      switch ({self.names.sym('key_of')}(at)) {{"]
            cases = []
            for off in self.resume_offs:
                pc = region.pc(off)
                self.refs.add(label_name(pc))
                key = region.key(off)
                cases.append(f"CASE({hx(pc)})" if key == pc & 0x1FFFFFFF else f"CASE_K({hx(key)}, {hx(pc)})")
            head += ["      " + " ".join(cases[k:k + CASES_A_LINE]) for k in range(0, len(cases), CASES_A_LINE)]
            head += ["      default: break;", "      }", "  }"]
        else:
            head.append("  cpu->pc = 0;")
        entry_pc = region.pc(self.entry_off)
        entry_lab = label_name(entry_pc)
        first = next((it for it in self.items if isinstance(it, _Label)), None)
        if first is None or first.pc != entry_pc:
            self.refs.add(entry_lab)
            head.append(f"  goto {entry_lab};")
        else:
            # the entry is the first instruction: it is reached by falling into it
            first.fallthrough = True
            if entry_pc & 15 and not first.fetched:
                head.append(f"  FETCH({hx(entry_pc)});")
        body = []
        for it in self.items:
            if isinstance(it, _Label):
                lab = label_name(it.pc)
                body.extend(self._label_lines(it, lab))
                if lockstep:
                    body.append(f"  ls_at_leader({hexu(it.pc)}, cpu);")
            else:
                body.append(it)
        tail = []
        if self.uses_exit:
            tail = ["out:", "  FL();", "  psx_cyc_bb_defer_end();"]
            if lockstep:
                # the successor is in pc (none: nothing to replay to); the recording ends before
                # anything is charged
                tail.insert(1, f"  ls_func_exit({piece_pc}, cpu, cpu->pc != 0);")
        elif body and body[-1].endswith(":"):
            body.append("  ;")
        return "\n".join(head + body + tail + ["}"]) + "\n"

    def _label_lines(self, it, lab):
        """The lines of a label: the label where something jumps to it, and the fetch of a label
        inside a cache line (skipped by what falls into it)."""
        if it.fetched:
            return [f"{lab}:"] if lab in self.refs else []
        mid_line = it.pc & 15 != 0
        if lab not in self.refs:
            return [f"  FETCH({hx(it.pc)});"] if lab in self.fall_labels and mid_line else []
        out = [f"  goto F_{it.pc:08X};"] if mid_line and it.fallthrough else []
        out.append(f"{lab}:")
        if mid_line:
            out.append(f"  FETCH({hx(it.pc)});")
            if it.fallthrough:
                out.append(f"F_{it.pc:08X}:;")
        return out


def emit_stub(name, func_name, resume_addr):
    return f"void {name}(CPUState *cpu) {{\n  cpu->pc = {hexu(resume_addr)};\n  {func_name}(cpu);\n}}\n"


# Short forms of the part files (defined after the header, so no other unit sees them). An address
# argument `a` is written as its eight hex digits, as in the comments and the labels. Each stands
# for one helper of HELPERS, whose count is the function's locals (PSX_GEN_COUNT).
PART_PRELUDE = """/* Cycle steps: one instruction (STEP, STEP_NP, STEP_ST), its fetch first (_F), runs (STEPn). */
#define STEP(mask) cy_n += psx_gen_step(cpu, mask)
#define STEP_NP(mask) cy_n += psx_gen_step_np(cpu, mask)
#define STEP_ST(mask) cy_n += psx_gen_step_st(cpu, mask)
#define STEP_F(a, mask) PSX_GEN_STEP_F(0u, 0x##a##u, mask)
#define STEP_NP_F(a, mask) PSX_GEN_STEP_F(1u, 0x##a##u, mask)
#define STEP_ST_F(a, mask) PSX_GEN_STEP_F(2u, 0x##a##u, mask)
#define STEP2(a, b) PSX_GEN_RUN(0u, 0u, 2u, a, b, 0u, 0u)
#define STEP3(a, b, c) PSX_GEN_RUN(0u, 0u, 3u, a, b, c, 0u)
#define STEP4(a, b, c, d) PSX_GEN_RUN(0u, 0u, 4u, a, b, c, d)
#define STEP2_NP(a, b) PSX_GEN_RUN(1u, 0u, 2u, a, b, 0u, 0u)
#define STEP3_NP(a, b, c) PSX_GEN_RUN(1u, 0u, 3u, a, b, c, 0u)
#define STEP4_NP(a, b, c, d) PSX_GEN_RUN(1u, 0u, 4u, a, b, c, d)
#define STEP2_W(a, b) PSX_GEN_RUN(2u, 0u, 2u, a, b, 0u, 0u)
#define STEP3_W(a, b, c) PSX_GEN_RUN(2u, 0u, 3u, a, b, c, 0u)
#define STEP4_W(a, b, c, d) PSX_GEN_RUN(2u, 0u, 4u, a, b, c, d)
#define STEP2_A(t, a, b) PSX_GEN_RUN(3u, t, 2u, a, b, 0u, 0u)
#define STEP3_A(t, a, b, c) PSX_GEN_RUN(3u, t, 3u, a, b, c, 0u)
#define STEP4_A(t, a, b, c, d) PSX_GEN_RUN(3u, t, 4u, a, b, c, d)
#define STEP2_L(f, pc, a, b) PSX_GEN_RUN_L(0u, 0u, 2u, f, 0x##pc##u, a, b, 0u, 0u)
#define STEP3_L(f, pc, a, b, c) PSX_GEN_RUN_L(0u, 0u, 3u, f, 0x##pc##u, a, b, c, 0u)
#define STEP4_L(f, pc, a, b, c, d) PSX_GEN_RUN_L(0u, 0u, 4u, f, 0x##pc##u, a, b, c, d)
#define STEP2_NP_L(f, pc, a, b) PSX_GEN_RUN_L(1u, 0u, 2u, f, 0x##pc##u, a, b, 0u, 0u)
#define STEP3_NP_L(f, pc, a, b, c) PSX_GEN_RUN_L(1u, 0u, 3u, f, 0x##pc##u, a, b, c, 0u)
#define STEP4_NP_L(f, pc, a, b, c, d) PSX_GEN_RUN_L(1u, 0u, 4u, f, 0x##pc##u, a, b, c, d)
#define STEP2_W_L(f, pc, a, b) PSX_GEN_RUN_L(2u, 0u, 2u, f, 0x##pc##u, a, b, 0u, 0u)
#define STEP3_W_L(f, pc, a, b, c) PSX_GEN_RUN_L(2u, 0u, 3u, f, 0x##pc##u, a, b, c, 0u)
#define STEP4_W_L(f, pc, a, b, c, d) PSX_GEN_RUN_L(2u, 0u, 4u, f, 0x##pc##u, a, b, c, d)
#define STEP2_A_L(t, f, pc, a, b) PSX_GEN_RUN_L(3u, t, 2u, f, 0x##pc##u, a, b, 0u, 0u)
#define STEP3_A_L(t, f, pc, a, b, c) PSX_GEN_RUN_L(3u, t, 3u, f, 0x##pc##u, a, b, c, 0u)
#define STEP4_A_L(t, f, pc, a, b, c, d) PSX_GEN_RUN_L(3u, t, 4u, f, 0x##pc##u, a, b, c, d)
#define FETCH(a) PSX_GEN_FETCH(0x##a##u)
/* Loads and stores as written: register t (or v), base register b (not r0), offset o. The word
 * and half-word forms leave the function after an unaligned address, reported at a. */
#define RV(n) ((n) ? r[n] : 0u)
#define LW(t, b, o, a) PSX_GEN_LW(r[t], r[b] + o, t, 1u << b, 0x##a##u)
#define LH(t, b, o, a) PSX_GEN_LH(r[t], r[b] + o, t, 1u << b, 0x##a##u, int16_t)
#define LHU(t, b, o, a) PSX_GEN_LH(r[t], r[b] + o, t, 1u << b, 0x##a##u, uint16_t)
#define LB(t, b, o) PSX_GEN_LB(r[t], r[b] + o, t, 1u << b, int8_t)
#define LBU(t, b, o) PSX_GEN_LB(r[t], r[b] + o, t, 1u << b, uint8_t)
#define LWL(t, b, o) PSX_GEN_LWX(r[t], psx_gen_lwl, r[b] + o, t, 1u << b | 1u << t)
#define LWR(t, b, o) PSX_GEN_LWX(r[t], psx_gen_lwr, r[b] + o, t, 1u << b | 1u << t)
#define SW(v, b, o, a) PSX_GEN_SW(r[b] + o, RV(v), 0x##a##u)
#define SH(v, b, o, a) PSX_GEN_SH(r[b] + o, RV(v), 0x##a##u)
#define SB(v, b, o, a) PSX_GEN_SB(r[b] + o, RV(v), 0x##a##u)
#define SWL(v, b, o, a) PSX_GEN_SWX(psx_gen_swl, r[b] + o, RV(v), 0x##a##u)
#define SWR(v, b, o, a) PSX_GEN_SWX(psx_gen_swr, r[b] + o, RV(v), 0x##a##u)
/* The multiply and divide unit: operands s and t, HI and LO ready after the latency. */
#define MULT(s, t) { const uint64_t p = (uint64_t)((int64_t)(int32_t)RV(s) * (int32_t)RV(t)); \\
    cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32); PSX_GEN_MULDIV_SET(psx_mult_latency_s(RV(s))); }
#define MULTU(s, t) { const uint64_t p = (uint64_t)RV(s) * RV(t); \\
    cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32); PSX_GEN_MULDIV_SET(psx_mult_latency_u(RV(s))); }
#define DIV(s, t) psx_gen_div(cpu, RV(s), RV(t)); PSX_GEN_MULDIV_SET(DIV_CYCLESu)
#define DIVU(s, t) psx_gen_divu(cpu, RV(s), RV(t)); PSX_GEN_MULDIV_SET(DIV_CYCLESu)
#define MFHI(d) PSX_GEN_MULDIV_STALL(); r[d] = cpu->hi
#define MFLO(d) PSX_GEN_MULDIV_STALL(); r[d] = cpu->lo
/* The count charged (before what may see the counter). */
#define FL() PSX_GEN_FLUSH()
/* Block ends with the successor a: the label that follows (END), a label of this function (GO),
 * out through the dispatcher (LEAVE, LEAVE_JT: a jump through a register). */
#define END(a) PSX_GEN_END(0x##a##u)
#define GO(a) { PSX_GEN_END(0x##a##u); goto L_##a; }
#define LEAVE(a) { PSX_GEN_END(0x##a##u); cpu->pc = 0x##a##u; goto out; }
#define LEAVE_JT() { PSX_GEN_END(jt); cpu->pc = jt; goto out; }
/* Resume cases of the entry switch: the dispatch key of a is its physical address (else k). */
#define CASE(a) case 0x##a##u & 0x1FFFFFFFu: goto L_##a;
#define CASE_K(k, a) case 0x##k##u: goto L_##a;
"""


PART_PRELUDE = PART_PRELUDE.replace("DIV_CYCLES", str(DIV_CYCLES))


HELPERS = r"""
#ifndef FERRULE_GENERATED_HELPERS
#define FERRULE_GENERATED_HELPERS
/* Each helper of the part files is one test of its common case, inlined with that case's
 * constant-folded effect, and one slow path called out of line (one copy in each file): the
 * compiler's time and memory grow with what is inlined at every instruction, so only the common
 * case is. */
#define PSX_GEN_SHARED static __attribute__((noinline, unused))
#define PSX_GEN_FAST static inline __attribute__((always_inline, unused))
/* The charges of straight-line code collect in the function's count, two locals that the compiler
 * keeps in registers (no helper takes their address): nothing in between can see the counter, so
 * the cycles (cy_n) reach the batch in one charge where something may (a load or store through the
 * bus, the multiply unit, a coprocessor, a trap, a fetch that misses, the block end, the exit). n
 * cycles in one charge are n single charges.
 * A block end whose safe point would take its quiet exit folds its cycles and takes its grant.
 * After one such block end, until the next call into the runtime, nothing the safe point reads
 * changes but the counter, the grants and the exit request: the next block ends do the same
 * inline (their cycles to the counter, a grant each) while they stay short of the service point,
 * cy_room cycles ahead. cy_room is 0 (the next block end whole) outside that state, and it is
 * nonzero only while the cache model and the load-delay model are on and no replay, lockstep or
 * data-shard recording runs: the inline tests of fetches, loads and block ends start from it, and
 * their slow paths test the rest.
 * The slow paths take the count and answer it (psx_gen_state: the cycles in the low word, the
 * room in the high one). */
#define PSX_GEN_COUNT __attribute__((unused)) uint32_t cy_n = 0u, cy_room = 0u
/* The storage of a site's constant description (a test that runs a helper with other operands in
 * turn defines it empty). */
#ifndef PSX_GEN_SITE
#define PSX_GEN_SITE static
#endif
typedef uint64_t psx_gen_state;
#define PSX_GEN_STATE(n, room) ((uint64_t)(n) | (uint64_t)(room) << 32)
#define PSX_GEN_TAKE(s)                                                                                            \
  do {                                                                                                             \
    const psx_gen_state s_ = (s);                                                                                  \
    cy_n = (uint32_t)s_;                                                                                           \
    cy_room = (uint32_t)(s_ >> 32);                                                                                \
  } while (0)
/* A load's or store's slow path: the count, the value loaded, and whether the function ends (an
 * unaligned address, reported). */
typedef struct {
  psx_gen_state state;
  uint32_t value, leave;
} psx_gen_mem;
PSX_GEN_SHARED void psx_gen_charge_each(uint32_t n) {
  while (n--)
    psx_cyc_charge_full(1u);
}
/* The single charges' common case: inside a translated function, no slow mode, device service or
 * external accumulator. */
static inline uint32_t psx_gen_charge_plain(void) {
  return (uint32_t)(g_psx_cyc_bb_defer > 0) & (uint32_t)((g_ls_replay_active | g_event_step_conservative) == 0) &
         (uint32_t)(psx_in_device_service == 0) & (uint32_t)(PSX_RELAXED_LOAD(g_psx_cyc_local_acc) == NULL);
}
static inline void psx_gen_charge(uint32_t n) {
  const uint32_t batch = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  if (PSX_UNLIKELY(!psx_gen_charge_plain() || batch > 0xFFFFFFFFu - n)) {
    psx_gen_charge_each(n);
    return;
  }
  PSX_RELAXED_STORE(g_psx_cyc_batch, batch + n);
}
/* The count charged (FL of the part files: before everything that may see the counter). */
PSX_GEN_SHARED void psx_gen_flush(uint32_t n) {
  psx_gen_charge(n);
}
#define PSX_GEN_FLUSH()                                                                                            \
  do {                                                                                                             \
    if (cy_n)                                                                                                      \
      psx_gen_flush(cy_n);                                                                                         \
    cy_n = cy_room = 0u;                                                                                           \
  } while (0)
/* psx_cyc_clear_named: a constant mask as one store a register (adjacent ones merge). */
#define PSX_GEN_CLEAR(k) if (mask & (1u << k)) cpu->load_countdown[k] = 0;
PSX_GEN_FAST void psx_gen_clear_named(CPUState *cpu, uint32_t mask) {
  if (!__builtin_constant_p(mask)) {
    psx_cyc_clear_named(cpu, mask);
    return;
  }
  PSX_GEN_CLEAR(1) PSX_GEN_CLEAR(2) PSX_GEN_CLEAR(3) PSX_GEN_CLEAR(4) PSX_GEN_CLEAR(5) PSX_GEN_CLEAR(6)
  PSX_GEN_CLEAR(7) PSX_GEN_CLEAR(8) PSX_GEN_CLEAR(9) PSX_GEN_CLEAR(10) PSX_GEN_CLEAR(11) PSX_GEN_CLEAR(12)
  PSX_GEN_CLEAR(13) PSX_GEN_CLEAR(14) PSX_GEN_CLEAR(15) PSX_GEN_CLEAR(16) PSX_GEN_CLEAR(17) PSX_GEN_CLEAR(18)
  PSX_GEN_CLEAR(19) PSX_GEN_CLEAR(20) PSX_GEN_CLEAR(21) PSX_GEN_CLEAR(22) PSX_GEN_CLEAR(23) PSX_GEN_CLEAR(24)
  PSX_GEN_CLEAR(25) PSX_GEN_CLEAR(26) PSX_GEN_CLEAR(27) PSX_GEN_CLEAR(28) PSX_GEN_CLEAR(29) PSX_GEN_CLEAR(30)
  PSX_GEN_CLEAR(31)
}
#undef PSX_GEN_CLEAR
/* The issue cycle, without a branch: absorbed by a load in flight (its countdown taken down), else
 * counted (the answer); then the end of the overlap of every register the instruction names. */
PSX_GEN_FAST uint32_t psx_gen_issue(CPUState *cpu, uint32_t mask) {
  uint8_t *cd = &cpu->load_countdown[cpu->interlock_reg];
  const uint32_t c = *cd, absorbed = c != 0u;
  *cd = (uint8_t)(c - absorbed);
  psx_gen_clear_named(cpu, mask);
  return absorbed ^ 1u;
}
/* The cycle step of one instruction (the STEP of the part files): psx_cyc_step, answering the
 * cycle it counts. */
PSX_GEN_FAST uint32_t psx_gen_step(CPUState *cpu, uint32_t mask) {
  const uint32_t counted = psx_gen_issue(cpu, mask);
  const uint32_t p = cpu->pending_load_target;
  cpu->load_countdown[p] = (uint8_t)cpu->pending_load_delay;
  cpu->interlock_reg = (uint8_t)(cpu->interlock_reg | (p & 31u));
  cpu->last_load_target = (uint8_t)p;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  return counted;
}
/* The steps when no load is pending (STEP_NP: the instruction before issued none) and when, on
 * top of that, the last step already retired none (STEP_ST): psx_cyc_step with what its move of
 * the pending load would leave as it is left out. */
PSX_GEN_FAST uint32_t psx_gen_step_np(CPUState *cpu, uint32_t mask) {
  const uint32_t counted = psx_gen_issue(cpu, mask);
  cpu->load_countdown[PSX_NO_LOAD] = (uint8_t)cpu->pending_load_delay;
  cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
  return counted;
}
PSX_GEN_FAST uint32_t psx_gen_step_st(CPUState *cpu, uint32_t mask) {
  return psx_gen_issue(cpu, mask);
}
PSX_GEN_FAST uint32_t psx_gen_step_form(CPUState *cpu, uint32_t form, uint32_t mask) {
  if (form == 0u)
    return psx_gen_step(cpu, mask);
  if (form == 1u)
    return psx_gen_step_np(cpu, mask);
  return psx_gen_step_st(cpu, mask);
}
/* Runs: the steps of n (2 to 4) instructions in a row (STEPn...), masks a to d (0 past n), by what
 * is known of the scoreboard before them (form): 0 settled (no load pending, the last step retired
 * none), 1 no load pending, 2 nothing known, 3 right after a load of register t. The inline case
 * is a scoreboard with nothing in flight, or for 3 the one the load leaves; a run's description
 * (psx_gen_run) is a constant of its site that the slow paths read. */
typedef struct {
  uint32_t form, t, n, f, pc, m[4];
} psx_gen_run;
PSX_GEN_FAST uint32_t psx_gen_run_quiet(const CPUState *cpu, uint32_t form, uint32_t t) {
  if (form == 3u)
    return (uint32_t)(cpu->pending_load_target == t) & (uint32_t)(cpu->interlock_reg == 0u) &
           (uint32_t)(cpu->load_countdown[0] == 0u);
  if (form == 2u)
    return (uint32_t)(cpu->pending_load_target == PSX_NO_LOAD) &
           (uint32_t)(cpu->load_countdown[cpu->interlock_reg] == 0u);
  return cpu->load_countdown[cpu->interlock_reg] == 0u;
}
/* The inline case's steps, answering the cycles: every member counts; right after a load of t the
 * first step puts t in flight and it absorbs the next members' issue cycles until its countdown
 * runs out or a member names t (that member's still absorbed). */
PSX_GEN_FAST uint32_t psx_gen_run_steps(CPUState *cpu, uint32_t form, uint32_t t, uint32_t n, uint32_t a, uint32_t b,
                                        uint32_t c, uint32_t d) {
  if (form == 3u) {
    const uint32_t upto = ((b >> t) & 1u)                ? 1u
                          : (n > 2u && ((c >> t) & 1u)) ? 2u
                          : (n > 3u && ((d >> t) & 1u)) ? 3u
                                                        : n - 1u;
    const uint32_t left = (uint8_t)cpu->pending_load_delay;
    const uint32_t absorbed = left < upto ? left : upto;
    psx_gen_clear_named(cpu, a);
    cpu->load_countdown[t] = (uint8_t)(left - absorbed);
    cpu->load_countdown[PSX_NO_LOAD] = (uint8_t)left;
    cpu->interlock_reg = (uint8_t)t;
    cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
    cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
    psx_gen_clear_named(cpu, b | c | d);
    return n - absorbed;
  }
  if (form != 0u) {
    cpu->load_countdown[PSX_NO_LOAD] = (uint8_t)cpu->pending_load_delay;
    cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
  }
  psx_gen_clear_named(cpu, a | b | c | d);
  return n;
}
/* The settled steps with a load in flight: it absorbs one issue cycle a step until its countdown
 * runs out or a member names its register (that member's issue still absorbed): min(countdown,
 * members up to the first that names it) are absorbed, the rest counted. */
static inline uint32_t psx_gen_steps_absorbing(CPUState *cpu, const uint32_t *m, uint32_t n) {
  const uint32_t reg = cpu->interlock_reg;
  uint8_t *cd = &cpu->load_countdown[reg];
  const uint32_t left = *cd;
  uint32_t upto = n, named = 0u;
  for (uint32_t j = n; j-- > 0;) {
    if (((m[j] & ~1u) >> reg) & 1u)
      upto = j + 1u;
    named |= m[j];
  }
  const uint32_t absorbed = left < upto ? left : upto;
  *cd = (uint8_t)(left - absorbed);
  psx_cyc_clear_named(cpu, named);
  return n - absorbed;
}
/* A run's steps from any scoreboard (the answer: the cycles): the inline case's, else the first
 * step whole and the rest settled, which no load pending makes exact. */
PSX_GEN_SHARED uint32_t psx_gen_run_any(CPUState *cpu, const psx_gen_run *run) {
  const uint32_t *m = run->m;
  if (psx_gen_run_quiet(cpu, run->form, run->t) && run->form != 3u)
    return psx_gen_run_steps(cpu, run->form, 0u, run->n, m[0], m[1], m[2], m[3]);
  if (run->form == 3u && psx_gen_run_quiet(cpu, 3u, run->t)) {
    const uint32_t t = run->t, n = run->n;
    uint32_t upto = n - 1u;
    for (uint32_t j = n - 1u; j >= 1u; --j)
      if ((m[j] >> t) & 1u)
        upto = j;
    const uint32_t left = (uint8_t)cpu->pending_load_delay;
    const uint32_t absorbed = left < upto ? left : upto;
    psx_cyc_clear_named(cpu, m[0]);
    cpu->load_countdown[t] = (uint8_t)(left - absorbed);
    cpu->load_countdown[PSX_NO_LOAD] = (uint8_t)left;
    cpu->interlock_reg = (uint8_t)t;
    cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
    cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
    psx_cyc_clear_named(cpu, m[1] | m[2] | m[3]);
    return n - absorbed;
  }
  if (run->form == 0u || run->form == 1u) {
    if (run->form == 1u) {
      cpu->load_countdown[PSX_NO_LOAD] = (uint8_t)cpu->pending_load_delay;
      cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
    }
    return psx_gen_steps_absorbing(cpu, m, run->n);
  }
  const uint32_t counted = psx_gen_step(cpu, m[0]);
  cpu->load_countdown[PSX_NO_LOAD] = (uint8_t)cpu->pending_load_delay;
  cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
  if (cpu->load_countdown[cpu->interlock_reg] == 0u) {
    psx_cyc_clear_named(cpu, m[1] | m[2] | m[3]);
    return counted + run->n - 1u;
  }
  return counted + psx_gen_steps_absorbing(cpu, m + 1, run->n - 1u);
}
#define PSX_GEN_RUN(form, t, n, a, b, c, d)                                                                        \
  do {                                                                                                             \
    if (PSX_LIKELY(psx_gen_run_quiet(cpu, form, t)))                                                               \
      cy_n += psx_gen_run_steps(cpu, form, t, n, a, b, c, d);                                                      \
    else {                                                                                                         \
      PSX_GEN_SITE const psx_gen_run run_ = {form, t, n, 0u, 0u, {a, b, c, d}};                                          \
      cy_n += psx_gen_run_any(cpu, &run_);                                                                         \
    }                                                                                                              \
  } while (0)
/* The fetches of the members j of a run in the set f (bit j; the members' addresses follow the
 * first one's, pc): the inline test is the tags' while the count has room (the cache model on,
 * no replay), the whole test in the slow paths. */
PSX_GEN_FAST uint32_t psx_gen_tags_miss(uint32_t f, uint32_t pc) {
  uint32_t miss = 0u;
  if (f & 1u)
    miss |= g_psx_icache_tv[(pc >> 2) & 0x3FFu] ^ pc;
  if (f & 2u)
    miss |= g_psx_icache_tv[((pc + 4u) >> 2) & 0x3FFu] ^ (pc + 4u);
  if (f & 4u)
    miss |= g_psx_icache_tv[((pc + 8u) >> 2) & 0x3FFu] ^ (pc + 8u);
  if (f & 8u)
    miss |= g_psx_icache_tv[((pc + 12u) >> 2) & 0x3FFu] ^ (pc + 12u);
  return miss;
}
#define PSX_GEN_FETCH_HIT(f, pc) ((cy_room != 0u) & (psx_gen_tags_miss(f, pc) == 0u))
static inline uint32_t psx_gen_fetch_miss(uint32_t f, uint32_t pc) {
  return (uint32_t)g_ls_replay_active | (uint32_t)(g_psx_icache_active <= 0) | psx_gen_tags_miss(f, pc);
}
/* A run whose members in f fetch first (the run's first member, at a label or a line start, and
 * the member that starts a line): when the lines are cached the fetches are nothing and the run
 * steps as one; else one whole step a member, each fetch before its member with the cycles before
 * it charged (k, room: the count's). */
PSX_GEN_SHARED psx_gen_state psx_gen_run_fetching(CPUState *cpu, uint32_t k, uint32_t room, const psx_gen_run *run) {
  if (!psx_gen_fetch_miss(run->f, run->pc))
    return PSX_GEN_STATE(k + psx_gen_run_any(cpu, run), room);
  if (k)
    psx_gen_charge(k);
  k = 0u;
  for (uint32_t j = 0; j < run->n; ++j) {
    if ((run->f >> j) & 1u) {
      if (k)
        psx_gen_charge(k);
      k = 0u;
      psx_icache_fetch(cpu, run->pc + 4u * j);
    }
    k += psx_gen_step(cpu, run->m[j]);
  }
  return PSX_GEN_STATE(k, 0u);
}
#define PSX_GEN_RUN_L(form, t, n, f, pc, a, b, c, d)                                                               \
  do {                                                                                                             \
    if (PSX_LIKELY(PSX_GEN_FETCH_HIT(f, pc) & psx_gen_run_quiet(cpu, form, t)))                                    \
      cy_n += psx_gen_run_steps(cpu, form, t, n, a, b, c, d);                                                      \
    else {                                                                                                         \
      PSX_GEN_SITE const psx_gen_run run_ = {form, t, n, f, pc, {a, b, c, d}};                                           \
      PSX_GEN_TAKE(psx_gen_run_fetching(cpu, cy_n, cy_room, &run_));                                               \
    }                                                                                                              \
  } while (0)
/* One instruction's fetch and step (STEP_F, STEP_NP_F, STEP_ST_F: form 0, 1, 2 as STEP, STEP_NP,
 * STEP_ST): the step alone when the line is cached, else the fetch and the whole step. */
PSX_GEN_SHARED psx_gen_state psx_gen_step_fetching(CPUState *cpu, uint32_t k, uint32_t room, uint32_t form, uint32_t pc,
                                                   uint32_t mask) {
  if (!psx_gen_fetch_miss(1u, pc))
    return PSX_GEN_STATE(k + psx_gen_step_form(cpu, form, mask), room);
  if (k)
    psx_gen_charge(k);
  psx_icache_fetch(cpu, pc);
  return PSX_GEN_STATE(psx_gen_step(cpu, mask), 0u);
}
#define PSX_GEN_STEP_F(form, pc, mask)                                                                             \
  do {                                                                                                             \
    if (PSX_LIKELY(PSX_GEN_FETCH_HIT(1u, pc)))                                                                     \
      cy_n += psx_gen_step_form(cpu, form, mask);                                                                  \
    else                                                                                                           \
      PSX_GEN_TAKE(psx_gen_step_fetching(cpu, cy_n, cy_room, form, pc, mask));                                     \
  } while (0)
/* A fetch alone (FETCH): one that is not a cached line's sees the counter, so the count goes in
 * first. */
PSX_GEN_SHARED psx_gen_state psx_gen_fetch(CPUState *cpu, uint32_t k, uint32_t room, uint32_t pc) {
  if (!psx_gen_fetch_miss(1u, pc))
    return PSX_GEN_STATE(k, room);
  if (k)
    psx_gen_charge(k);
  psx_icache_fetch_miss(cpu, pc);
  return 0u;
}
#define PSX_GEN_FETCH(pc)                                                                                          \
  do {                                                                                                             \
    if (PSX_UNLIKELY(!PSX_GEN_FETCH_HIT(1u, pc)))                                                                  \
      PSX_GEN_TAKE(psx_gen_fetch(cpu, cy_n, cy_room, pc));                                                         \
  } while (0)
/* Unaligned word accesses (little-endian): k is the byte offset of the address in its word. */
static inline uint32_t psx_gen_merge_lwl(uint32_t old, uint32_t w, uint32_t k) {
  return k == 3u ? w : (old & (0x00FFFFFFu >> (8u * k))) | (w << (24u - 8u * k));
}
static inline uint32_t psx_gen_merge_lwr(uint32_t old, uint32_t w, uint32_t k) {
  return k == 0u ? w : (old & (0xFFFFFFFFu << (32u - 8u * k))) | (w >> (8u * k));
}
static inline uint32_t psx_gen_merge_swl(uint32_t mem, uint32_t v, uint32_t k) {
  return k == 3u ? v : (mem & (0xFFFFFF00u << (8u * k))) | (v >> (24u - 8u * k));
}
static inline uint32_t psx_gen_merge_swr(uint32_t mem, uint32_t v, uint32_t k) {
  return k == 0u ? v : (mem & (0xFFFFFFFFu >> (32u - 8u * k))) | (v << (8u * k));
}
/* Word and half-word loads (LW, LH, LHU; size 4 or 2) into dst. The common case: an aligned RAM
 * address while the count has room (the charges plain, no lockstep or data-shard recording, the
 * load-delay model on); there the timing of psx_cyc_ram_load_timing counts into the count. */
PSX_GEN_FAST uint32_t psx_gen_ram_load_quick(uint32_t room, uint32_t ea, uint32_t size) {
  return (uint32_t)(room != 0u) & (uint32_t)((ea & (0x1F800000u | (size - 1u))) == 0u);
}
PSX_GEN_FAST uint32_t psx_gen_ram_load_timing(CPUState *cpu, uint32_t target, uint32_t mask) {
  const uint32_t counted = psx_gen_issue(cpu, mask);
  const uint32_t g = cpu->pending_load_target;
  const uint32_t retired = (g == target) ? 0u : g;
  cpu->load_countdown[retired] = (uint8_t)cpu->pending_load_delay;
  cpu->last_load_target = (uint8_t)retired;
  cpu->load_countdown[cpu->interlock_reg | (retired & 31u)] = 0;
  cpu->interlock_reg = 0;
  cpu->pending_load_delay = 5;
  cpu->pending_load_target = (uint8_t)target;
  return counted + (g == PSX_NO_LOAD ? 7u : 5u);
}
/* The other cases, by the site's constant description (psx_gen_load): an unaligned address is
 * reported with the instruction's address (the function then ends), else the timed load; the
 * count goes in first unless the charges are plain, where a RAM load counts into it as inline. */
typedef struct {
  uint32_t t, mask, pc, size;
} psx_gen_load;
PSX_GEN_SHARED psx_gen_mem psx_gen_load_slow(CPUState *cpu, uint32_t k, uint32_t room, uint32_t ea,
                                             const psx_gen_load *ld) {
  const uint32_t size = ld->size;
  psx_gen_mem out = {0u, 0u, 0u};
  if (!(ea & (size - 1u)) && !psx_cyc_load_is_slow(ea) && g_psx_load_delay > 0 && psx_gen_charge_plain()) {
    k += psx_gen_ram_load_timing(cpu, ld->t, ld->mask);
    if (size == 4u)
      memcpy(&out.value, g_psx_ram + (ea & PSX_RAM_MASK), 4);
    else {
      uint16_t h;
      memcpy(&h, g_psx_ram + (ea & PSX_RAM_MASK), 2);
      out.value = h;
    }
    out.state = PSX_GEN_STATE(k, room);
    return out;
  }
  if (k)
    psx_gen_charge(k);
  if (ea & (size - 1u)) {
    psx_unaligned_access(cpu, ea, ld->pc);
    out.leave = 1u;
    return out;
  }
  out.value = size == 4u ? psx_cyc_load_word(cpu, ea, ld->t, ld->mask) : psx_cyc_load_half(cpu, ea, ld->t, ld->mask);
  return out;
}
#define PSX_GEN_LOAD_AT(dst, ea, t, mask, pc, size, ty, on_leave)                                                      \
  do {                                                                                                             \
    const uint32_t ea_ = (ea);                                                                                     \
    if (PSX_LIKELY(psx_gen_ram_load_quick(cy_room, ea_, size))) {                                                  \
      ty v_;                                                                                                       \
      cy_n += psx_gen_ram_load_timing(cpu, t, mask);                                                               \
      memcpy(&v_, g_psx_ram + (ea_ & PSX_RAM_MASK), size);                                                         \
      (dst) = (uint32_t)(int32_t)v_;                                                                               \
    } else {                                                                                                       \
      PSX_GEN_SITE const psx_gen_load ld_ = {t, mask, pc, size};                                                         \
      const psx_gen_mem m_ = psx_gen_load_slow(cpu, cy_n, cy_room, ea_, &ld_);                                     \
      PSX_GEN_TAKE(m_.state);                                                                                      \
      if (m_.leave)                                                                                                \
        on_leave;                                                                                                  \
      (dst) = (uint32_t)(int32_t)(ty)m_.value;                                                                     \
    }                                                                                                              \
  } while (0)
#define PSX_GEN_LW(dst, ea, t, mask, pc) PSX_GEN_LOAD_AT(dst, ea, t, mask, pc, 4u, uint32_t, goto out)
#define PSX_GEN_LH(dst, ea, t, mask, pc, ty) PSX_GEN_LOAD_AT(dst, ea, t, mask, pc, 2u, ty, goto out)
/* In a branch delay slot a fault is taken at the branch: EPC names it and CAUSE.BD is set. */
#define PSX_GEN_SLOT_LEAVE(pc)                                                                                     \
  do {                                                                                                             \
    cpu->cop0[PSX_COP0_EPC] = (pc) - 4u;                                                                           \
    cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;                                                                      \
    goto out;                                                                                                      \
  } while (0)
#define PSX_GEN_LW_SLOT(dst, ea, t, mask, pc) PSX_GEN_LOAD_AT(dst, ea, t, mask, pc, 4u, uint32_t, PSX_GEN_SLOT_LEAVE(pc))
#define PSX_GEN_LH_SLOT(dst, ea, t, mask, pc, ty) PSX_GEN_LOAD_AT(dst, ea, t, mask, pc, 2u, ty, PSX_GEN_SLOT_LEAVE(pc))
/* Byte loads (ty: int8_t or uint8_t): while the count has room, a RAM byte whose latency stays
 * short of the service point counts its cycles too; else the count charged and the timed load. */
PSX_GEN_SHARED uint32_t psx_gen_lb_slow(CPUState *cpu, uint32_t k, uint32_t ea, uint32_t t, uint32_t mask) {
  if (k)
    psx_gen_charge(k);
  return psx_cyc_load_byte(cpu, ea, t, mask);
}
#define PSX_GEN_LB(dst, ea, t, mask, ty)                                                                           \
  do {                                                                                                             \
    const uint32_t ea_ = (ea);                                                                                     \
    uint32_t b_, k_ = ~0u;                                                                                         \
    if (PSX_LIKELY(cy_room > cy_n))                                                                                \
      k_ = psx_cyc_load_byte_counted(cpu, ea_, t, mask, cy_room - cy_n, &b_);                                      \
    if (PSX_LIKELY(k_ != ~0u))                                                                                     \
      cy_n += k_;                                                                                                  \
    else {                                                                                                         \
      b_ = psx_gen_lb_slow(cpu, cy_n, ea_, t, mask);                                                               \
      cy_n = cy_room = 0u;                                                                                         \
    }                                                                                                              \
    (dst) = (uint32_t)(int32_t)(ty)b_;                                                                             \
  } while (0)
/* LWL and LWR: the count charged, the timed load of the aligned word, merged into the old value of
 * rt. */
PSX_GEN_SHARED uint32_t psx_gen_lwl(CPUState *cpu, uint32_t k, uint32_t ea, uint32_t rt, uint32_t mask) {
  if (k)
    psx_gen_charge(k);
  const uint32_t w = psx_cyc_load_word(cpu, ea & ~3u, rt, mask);
  return psx_gen_merge_lwl(cpu->gpr[rt], w, ea & 3u);
}
PSX_GEN_SHARED uint32_t psx_gen_lwr(CPUState *cpu, uint32_t k, uint32_t ea, uint32_t rt, uint32_t mask) {
  if (k)
    psx_gen_charge(k);
  const uint32_t w = psx_cyc_load_word(cpu, ea & ~3u, rt, mask);
  return psx_gen_merge_lwr(cpu->gpr[rt], w, ea & 3u);
}
#define PSX_GEN_LWX(dst, fn, ea, t, mask)                                                                          \
  do {                                                                                                             \
    const uint32_t ea_ = (ea);                                                                                     \
    (dst) = fn(cpu, cy_n, ea_, t, mask);                                                                           \
    cy_n = cy_room = 0u;                                                                                           \
  } while (0)
/* Stores (after their step): a plain RAM store through the bus's own write keeps the count (it
 * sees no counter); else the count charged, the alignment check (the function ends after an
 * unaligned address, reported), the store's own address for the write paths, the write (size 4,
 * 2 or 1). */
PSX_GEN_SHARED uint32_t psx_gen_store_slow(CPUState *cpu, uint32_t k, uint32_t ea, uint32_t v, uint32_t pc,
                                          uint32_t size) {
  if (k)
    psx_gen_charge(k);
  if (ea & (size - 1u)) {
    psx_unaligned_access(cpu, ea, pc);
    return 1u;
  }
  g_debug_last_store_pc = pc;
  if (size == 4u)
    cpu->write32(ea, v);
  else if (size == 2u)
    cpu->write16(ea, v); /* the register whole on the bus */
  else
    cpu->write8(ea, v);
  return 0u;
}
#define PSX_GEN_STORE_AT(ea, v, pc, size, wr, plain, vmask, leave)                                                        \
  do {                                                                                                             \
    const uint32_t ea_ = (ea), v_ = (v);                                                                           \
    if (PSX_UNLIKELY(((ea_ & ((size) - 1u)) != 0u) | (cpu->wr != psx_write_##plain) ||                             \
                     !psx_write_##plain##_plain(ea_, v_ & (vmask), pc))) {                                         \
      const uint32_t leave_ = psx_gen_store_slow(cpu, cy_n, ea_, v_, pc, size);                                 \
      cy_n = cy_room = 0u;                                                                                         \
      if (leave_)                                                                                                  \
        leave;                                                                                                     \
    }                                                                                                              \
  } while (0)
#define PSX_GEN_SW(ea, v, pc) PSX_GEN_STORE_AT(ea, v, pc, 4u, write32, word, 0xFFFFFFFFu, goto out)
#define PSX_GEN_SH(ea, v, pc) PSX_GEN_STORE_AT(ea, v, pc, 2u, write16, half, 0xFFFFu, goto out)
#define PSX_GEN_SB(ea, v, pc) PSX_GEN_STORE_AT(ea, v, pc, 1u, write8, byte, 0xFFu, goto out)
#define PSX_GEN_SW_SLOT(ea, v, pc) PSX_GEN_STORE_AT(ea, v, pc, 4u, write32, word, 0xFFFFFFFFu, PSX_GEN_SLOT_LEAVE(pc))
#define PSX_GEN_SH_SLOT(ea, v, pc) PSX_GEN_STORE_AT(ea, v, pc, 2u, write16, half, 0xFFFFu, PSX_GEN_SLOT_LEAVE(pc))
#define PSX_GEN_SB_SLOT(ea, v, pc) PSX_GEN_STORE_AT(ea, v, pc, 1u, write8, byte, 0xFFu, PSX_GEN_SLOT_LEAVE(pc))
PSX_GEN_SHARED void psx_gen_swl(CPUState *cpu, uint32_t k, uint32_t ea, uint32_t v, uint32_t pc) {
  const uint32_t a = ea & ~3u;
  if (k)
    psx_gen_charge(k);
  g_debug_last_store_pc = pc;
  cpu->write32(a, psx_gen_merge_swl(cpu->read32(a), v, ea & 3u));
}
PSX_GEN_SHARED void psx_gen_swr(CPUState *cpu, uint32_t k, uint32_t ea, uint32_t v, uint32_t pc) {
  const uint32_t a = ea & ~3u;
  if (k)
    psx_gen_charge(k);
  g_debug_last_store_pc = pc;
  cpu->write32(a, psx_gen_merge_swr(cpu->read32(a), v, ea & 3u));
}
#define PSX_GEN_SWX(fn, ea, v, pc)                                                                                 \
  do {                                                                                                             \
    const uint32_t ea_ = (ea), v_ = (v);                                                                           \
    fn(cpu, cy_n, ea_, v_, pc);                                                                                    \
    cy_n = cy_room = 0u;                                                                                           \
  } while (0)
/* The multiply unit: HI and LO ready `cycles` after the current cycle, the count included; a read
 * of HI or LO before then waits (the count charged first). */
PSX_GEN_SHARED void psx_gen_muldiv_stall(CPUState *cpu, uint32_t k) {
  if (k)
    psx_gen_charge(k);
  psx_muldiv_stall(cpu);
}
#define PSX_GEN_MULDIV_SET(cycles) cpu->muldiv_ready_cycle = psx_cyc_now() + cy_n + (cycles)
#define PSX_GEN_MULDIV_STALL()                                                                                     \
  do {                                                                                                             \
    if (PSX_UNLIKELY(psx_cyc_now() + cy_n < cpu->muldiv_ready_cycle)) {                                            \
      psx_gen_muldiv_stall(cpu, cy_n);                                                                             \
      cy_n = cy_room = 0u;                                                                                         \
    }                                                                                                              \
  } while (0)
/* Block end: the count n charged and the batch folded into the counter, then the interrupt check
 * with the successor unless it would take its idle exit (psx_irq_quiet_exit). The common case, n
 * into the batch by the plain charge, cycles to fold and nothing else to do, is one test of what
 * the charge, the fold and the quiet exit read, and calls nothing; it answers the cycles left to
 * the service point (at most 2^31) while the cache model and the load-delay model are on and no
 * lockstep or data-shard recording runs, else 0. */
PSX_GEN_SHARED uint32_t psx_gen_end(CPUState *cpu, uint32_t n, uint32_t next_pc) {
  const uint32_t b0 = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  const uint32_t batch = b0 + n;
  const uint32_t left = g_psx_irq_quiet_left;
  const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count) + batch;
  const uint32_t other = (uint32_t)(batch == 0u) | (uint32_t)(batch < b0) | (uint32_t)(left == 0u) |
                         (uint32_t)(g_psx_cyc_bb_defer <= 0) | (uint32_t)psx_in_device_service |
                         (uint32_t)(PSX_RELAXED_LOAD(g_psx_cyc_local_acc) != NULL) | (uint32_t)psx_cyc_slow_mode() |
                         (uint32_t)(now >= psx_next_service_cycle) | (i_stat & i_mask) |
                         (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u) |
                         (uint32_t)g_psx_soft_exit_pending;
  if (PSX_LIKELY(other == 0u)) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
    g_psx_cyc_batch_limit = 0;
    PSX_RELAXED_STORE(psx_cycle_count, now);
    g_psx_irq_quiet_left = left - 1u;
    const uint64_t room = psx_next_service_cycle - now;
    const uint32_t on = (uint32_t)(g_psx_icache_active > 0) & (uint32_t)(g_psx_load_delay > 0) &
                        (uint32_t)((g_ls_mode | g_ds_recording) == 0);
    return on ? (room > 0x80000000u ? 0x80000000u : (uint32_t)room) : 0u;
  }
  psx_gen_charge(n);
  psx_cyc_batch_flush();
  if (!psx_irq_quiet_exit(cpu))
    psx_check_interrupts_at(cpu, next_pc);
  return 0u;
}
/* A block end (END, GO, LEAVE of the part files): while the room lasts, its cycles to the counter
 * and a grant taken inline, else whole. */
#define PSX_GEN_END(next_pc)                                                                                       \
  do {                                                                                                             \
    if (PSX_LIKELY((cy_n < cy_room) & (g_psx_irq_quiet_left != 0u) & !g_psx_soft_exit_pending)) {                  \
      cy_room -= cy_n;                                                                                             \
      PSX_RELAXED_ADD(psx_cycle_count, cy_n);                                                                      \
      --g_psx_irq_quiet_left;                                                                                      \
    } else                                                                                                         \
      cy_room = psx_gen_end(cpu, cy_n, next_pc);                                                                   \
    cy_n = 0u;                                                                                                     \
  } while (0)
/* DIV and DIVU with the CPU's results for a zero divisor and for 0x80000000 / -1. */
static inline void psx_gen_div(CPUState *cpu, uint32_t n, uint32_t d) {
  if (d == 0u) {
    cpu->hi = n;
    cpu->lo = (int32_t)n >= 0 ? 0xFFFFFFFFu : 1u;
  } else if (n == 0x80000000u && d == 0xFFFFFFFFu) {
    cpu->hi = 0u;
    cpu->lo = 0x80000000u;
  } else {
    cpu->lo = (uint32_t)((int32_t)n / (int32_t)d);
    cpu->hi = (uint32_t)((int32_t)n % (int32_t)d);
  }
}
static inline void psx_gen_divu(CPUState *cpu, uint32_t n, uint32_t d) {
  if (d == 0u) {
    cpu->hi = n;
    cpu->lo = 0xFFFFFFFFu;
  } else {
    cpu->lo = n / d;
    cpu->hi = n % d;
  }
}
#endif
"""
