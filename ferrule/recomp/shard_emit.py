"""Shard mode: guest functions of a RAM image as C for one native overlay shard, with its ".ranges"
manifest.

A shard is built apart from the runtime and never links against it: it includes the calling
convention (core/psx_abi.h) for CPUState and the services table (ramcode/overlay_callbacks.h), and
reaches the runtime only through the table that overlay_init hands it. It exports the contract:
overlay_abi, overlay_init, overlay_flush_cycles, optionally overlay_pair_id, and one
"func_XXXXXXXX" per function (the entry in its KSEG0 form, eight upper-case hex digits).

Each function runs the guest code of its ranges with the interpreter's timing: per instruction the
instruction-cache fetch (slot 21) and the cycle step on the context's load scoreboard, the timed
loads (slots 17-19), the multiply unit (slots 22-25); cycles counted by the step stay in the
shard's own counter until the next service call, a bus write or the function's end, which charge
them through slot 3. Calls go back to the runtime through slot 0 and stop when the runtime's
call-bail flag (slot 9) is set. A transfer out of the ranges, and the return, leave the successor in
cpu->pc. Backward branches are safe points (slot 2).

Functions with instructions this mode does not translate (coprocessors, system calls, traps, a
branch in a delay slot) are refused with the reason; they stay interpreted.
"""
import zlib

from .mips import decode

ABI_WORD = 21
DIV_LATENCY = 37
EXC_LOAD, EXC_STORE = 4, 5

_BRANCHES = {"beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal"}
_TRANSFERS = _BRANCHES | {"j", "jal", "jr", "jalr"}
_UNSUPPORTED = {"invalid", "syscall", "break", "add", "addi", "sub", "mfc0", "mtc0", "rfe", "mfc2", "cfc2",
                "mtc2", "ctc2", "cop2", "lwc2", "swc2"}


class ShardError(Exception):
    pass


def _hx(v):
    return f"0x{v & 0xFFFFFFFF:08X}u"


def _r(n):
    return "0u" if n == 0 else f"r[{n}]"


def _set(n, expr):
    return [] if n == 0 else [f"r[{n}] = {expr};"]


class Function:
    """One guest function: its entry (KSEG0) and ranges [(start, length)] in manifest order."""

    def __init__(self, entry, ranges):
        self.entry = (entry & 0x1FFFFFFF) | 0x80000000
        self.ranges = [((s & 0x1FFFFFFF) | 0x80000000, n) for s, n in ranges]


def _alu(i):
    rs, rt, rd, sa = i.rs, i.rt, i.rd, i.sa
    imm, simm = i.imm, i.simm & 0xFFFFFFFF
    ops = {
        "sll": lambda: _set(rd, f"{_r(rt)} << {sa}"),
        "srl": lambda: _set(rd, f"{_r(rt)} >> {sa}"),
        "sra": lambda: _set(rd, f"(uint32_t)((int32_t){_r(rt)} >> {sa})"),
        "sllv": lambda: _set(rd, f"{_r(rt)} << ({_r(rs)} & 31u)"),
        "srlv": lambda: _set(rd, f"{_r(rt)} >> ({_r(rs)} & 31u)"),
        "srav": lambda: _set(rd, f"(uint32_t)((int32_t){_r(rt)} >> ({_r(rs)} & 31u))"),
        "addu": lambda: _set(rd, f"{_r(rs)} + {_r(rt)}"),
        "subu": lambda: _set(rd, f"{_r(rs)} - {_r(rt)}"),
        "and": lambda: _set(rd, f"{_r(rs)} & {_r(rt)}"),
        "or": lambda: _set(rd, f"{_r(rs)} | {_r(rt)}"),
        "xor": lambda: _set(rd, f"{_r(rs)} ^ {_r(rt)}"),
        "nor": lambda: _set(rd, f"~({_r(rs)} | {_r(rt)})"),
        "slt": lambda: _set(rd, f"(int32_t){_r(rs)} < (int32_t){_r(rt)} ? 1u : 0u"),
        "sltu": lambda: _set(rd, f"{_r(rs)} < {_r(rt)} ? 1u : 0u"),
        "addiu": lambda: _set(rt, f"{_r(rs)} + {_hx(simm)}"),
        "slti": lambda: _set(rt, f"(int32_t){_r(rs)} < (int32_t){_hx(simm)} ? 1u : 0u"),
        "sltiu": lambda: _set(rt, f"{_r(rs)} < {_hx(simm)} ? 1u : 0u"),
        "andi": lambda: _set(rt, f"{_r(rs)} & 0x{imm:X}u"),
        "ori": lambda: _set(rt, f"{_r(rs)} | 0x{imm:X}u"),
        "xori": lambda: _set(rt, f"{_r(rs)} ^ 0x{imm:X}u"),
        "lui": lambda: _set(rt, _hx(imm << 16)),
        "mthi": lambda: [f"cpu->hi = {_r(rs)};"],
        "mtlo": lambda: [f"cpu->lo = {_r(rs)};"],
        "mfhi": lambda: ["FLUSH(); cb->muldiv_stall(cpu);", *_set(rd, "cpu->hi")],
        "mflo": lambda: ["FLUSH(); cb->muldiv_stall(cpu);", *_set(rd, "cpu->lo")],
        "mult": lambda: ["{ const uint64_t p = (uint64_t)((int64_t)(int32_t)" + _r(rs) + " * (int32_t)" + _r(rt) + ");",
                         "  cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32);",
                         f"  FLUSH(); cb->muldiv_set(cpu, cb->mult_latency_s({_r(rs)})); }}"],
        "multu": lambda: ["{ const uint64_t p = (uint64_t)" + _r(rs) + " * " + _r(rt) + ";",
                          "  cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32);",
                          f"  FLUSH(); cb->muldiv_set(cpu, cb->mult_latency_u({_r(rs)})); }}"],
        "div": lambda: [f"{{ const uint32_t a = {_r(rs)}, b = {_r(rt)};",
                        "  if (b == 0) { cpu->lo = (int32_t)a < 0 ? 1u : 0xFFFFFFFFu; cpu->hi = a; }",
                        "  else if (a == 0x80000000u && b == 0xFFFFFFFFu) { cpu->lo = 0x80000000u; cpu->hi = 0; }",
                        "  else { cpu->lo = (uint32_t)((int32_t)a / (int32_t)b); cpu->hi = (uint32_t)((int32_t)a % (int32_t)b); }",
                        f"  FLUSH(); cb->muldiv_set(cpu, {DIV_LATENCY}u); }}"],
        "divu": lambda: [f"{{ const uint32_t a = {_r(rs)}, b = {_r(rt)};",
                         "  if (b == 0) { cpu->lo = 0xFFFFFFFFu; cpu->hi = a; } else { cpu->lo = a / b; cpu->hi = a % b; }",
                         f"  FLUSH(); cb->muldiv_set(cpu, {DIV_LATENCY}u); }}"],
    }
    return ops[i.op]() if i.op in ops else None


def _load(i):
    addr = f"{_r(i.rs)} + {_hx(i.simm & 0xFFFFFFFF)}"
    mask = _hx(1 << i.rs if i.rs else 1)
    out = [f"{{ const uint32_t addr = {addr}; uint32_t v;"]
    align = {"lh": 1, "lhu": 1, "lw": 3}.get(i.op)
    if align:
        out.append(f"  if (addr & {align}u) {{ ADDRESS_ERROR({_hx(i.addr)}, addr, {EXC_LOAD}u); }}")
    out.append("  FLUSH();")
    body = {
        "lb": f"v = (uint32_t)(int32_t)(int8_t)cb->load_byte(cpu, addr, {i.rt}u, {mask});",
        "lbu": f"v = cb->load_byte(cpu, addr, {i.rt}u, {mask}) & 0xFFu;",
        "lh": f"v = (uint32_t)(int32_t)(int16_t)(cb->load_half(cpu, addr, {i.rt}u, {mask}) & 0xFFFFu);",
        "lhu": f"v = cb->load_half(cpu, addr, {i.rt}u, {mask}) & 0xFFFFu;",
        "lw": f"v = cb->load_word(cpu, addr, {i.rt}u, {mask});",
        "lwl": (f"const uint32_t m = cb->load_word(cpu, addr & ~3u, {i.rt}u, {mask}), o = r[{i.rt}]; "
                "switch (addr & 3u) { case 0: v = (o & 0x00FFFFFFu) | (m << 24); break; "
                "case 1: v = (o & 0x0000FFFFu) | (m << 16); break; case 2: v = (o & 0x000000FFu) | (m << 8); break; "
                "default: v = m; break; }"),
        "lwr": (f"const uint32_t m = cb->load_word(cpu, addr & ~3u, {i.rt}u, {mask}), o = r[{i.rt}]; "
                "switch (addr & 3u) { case 0: v = m; break; case 1: v = (o & 0xFF000000u) | (m >> 8); break; "
                "case 2: v = (o & 0xFFFF0000u) | (m >> 16); break; default: v = (o & 0xFFFFFF00u) | (m >> 24); break; }"),
    }[i.op]
    out.append("  " + body)
    out.append(f"  r[{i.rt}] = v; r[0] = 0; }}")
    return out


def _store(i):
    addr = f"{_r(i.rs)} + {_hx(i.simm & 0xFFFFFFFF)}"
    out = [f"{{ const uint32_t addr = {addr}, v = {_r(i.rt)};"]
    align = {"sh": 1, "sw": 3}.get(i.op)
    if align:
        out.append(f"  if (addr & {align}u) {{ ADDRESS_ERROR({_hx(i.addr)}, addr, {EXC_STORE}u); }}")
    out.append("  FLUSH();")
    out.append("  " + {
        "sb": "cpu->write8(addr, v);",  # the register whole on the bus
        "sh": "cpu->write16(addr, v);",
        "sw": "cpu->write32(addr, v);",
        "swl": ("const uint32_t al = addr & ~3u, m = cpu->read32(al); uint32_t n; switch (addr & 3u) { "
                "case 0: n = (m & 0xFFFFFF00u) | (v >> 24); break; case 1: n = (m & 0xFFFF0000u) | (v >> 16); break; "
                "case 2: n = (m & 0xFF000000u) | (v >> 8); break; default: n = v; break; } cpu->write32(al, n);"),
        "swr": ("const uint32_t al = addr & ~3u, m = cpu->read32(al); uint32_t n; switch (addr & 3u) { "
                "case 0: n = v; break; case 1: n = (m & 0x000000FFu) | (v << 8); break; "
                "case 2: n = (m & 0x0000FFFFu) | (v << 16); break; default: n = (m & 0x00FFFFFFu) | (v << 24); break; } "
                "cpu->write32(al, n);"),
    }[i.op])
    out.append("}")
    return out


def _cond(i):
    rs, rt = _r(i.rs), _r(i.rt)
    return {
        "beq": f"{rs} == {rt}", "bne": f"{rs} != {rt}",
        "blez": f"(int32_t){rs} <= 0", "bgtz": f"(int32_t){rs} > 0",
        "bltz": f"(int32_t){rs} < 0", "bgez": f"(int32_t){rs} >= 0",
        "bltzal": f"(int32_t){rs} < 0", "bgezal": f"(int32_t){rs} >= 0",
    }[i.op]


class _FunctionEmitter:
    def __init__(self, fn, words):
        self.fn = fn
        self.words = words  # address -> word
        self.addrs = set()
        for s, n in fn.ranges:
            self.addrs.update(range(s, s + n, 4))

    def word(self, a):
        return self.words[a]

    def body_of(self, i):
        """The instruction's own statements (fetch and step included)."""
        out = [f"FETCH({_hx(i.addr)});"]
        if i.op in ("lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr"):
            return out + _load(i)
        out.append(f"STEP({_hx(i.reg_mask)});")
        if i.op in ("sb", "sh", "sw", "swl", "swr"):
            return out + _store(i)
        alu = _alu(i)
        if alu is None:
            raise ShardError(f"{i.addr:08X}: {i.op} is not translated in shard mode")
        return out + alu

    def leave(self, target_expr):
        return [f"LEAVE({target_expr});"]

    def goto_or_leave(self, target, source):
        if target in self.addrs:
            out = []
            if target <= source:  # a loop: safe point before going round
                out.append(f"FLUSH(); cb->check_interrupts_at(cpu, {_hx(target)});")
            return out + [f"goto L_{target:08X};"]
        return self.leave(_hx(target))

    def emit(self):
        fn = self.fn
        lines = [f"void func_{fn.entry:08X}(CPUState *cpu) {{",
                 "  uint32_t *r = cpu->gpr;",
                 f"  if (cpu->pc && cpu->pc != {_hx(fn.entry)}) {{ cb->native_bad_entry(cpu, {_hx(fn.entry)}, cpu->pc); return; }}",
                 "  cpu->pc = 0;",
                 f"  goto L_{fn.entry:08X};"]
        ordered = sorted(self.addrs)
        for a in ordered:
            i = decode(self.word(a), a)
            if i.op in _UNSUPPORTED:
                raise ShardError(f"{a:08X}: {i.op} is not translated in shard mode")
            lines.append(f"L_{a:08X}: /* {i.text()} */")
            body = self.transfer(i) if i.op in _TRANSFERS else self.body_of(i)
            lines += ["  " + s for s in body]
            if i.op not in _TRANSFERS and a + 4 not in self.addrs:
                lines.append("  " + self.leave(_hx(a + 4))[0])
        lines.append("}")
        return lines

    def slot(self, i):
        a = i.addr + 4
        if a not in self.addrs:
            raise ShardError(f"{i.addr:08X}: the delay slot lies outside the function's ranges")
        s = decode(self.word(a), a)
        if s.op in _TRANSFERS or s.op in _UNSUPPORTED:
            raise ShardError(f"{a:08X}: {s.op} in a delay slot is not translated in shard mode")
        return self.body_of(s)

    def transfer(self, i):
        out = [f"FETCH({_hx(i.addr)});", f"STEP({_hx(i.reg_mask)});"]
        after = i.addr + 8
        if i.op in _BRANCHES:
            out.append(f"{{ const int t = {_cond(i)};")
            if i.op in ("bltzal", "bgezal"):
                out.append(f"  r[31] = {_hx(after)};")
            out += ["  " + s for s in self.slot(i)]
            out.append("  if (t) {")
            out += ["    " + s for s in self.goto_or_leave(i.branch_target, i.addr)]
            out.append("  }")
            out += ["  " + s for s in self.goto_or_leave(after, i.addr)]
            out.append("}")
            return out
        if i.op in ("j", "jal"):
            if i.op == "jal":
                out.append(f"r[31] = {_hx(after)};")
            out += self.slot(i)
            if i.op == "j":
                return out + self.goto_or_leave(i.branch_target, i.addr)
            return out + self.call(_hx(i.branch_target), after)
        # jr, jalr: the target is read before the slot runs.
        out.append(f"{{ const uint32_t a = {_r(i.rs)};")
        out.append(f"  if (a & 3u) {{ ADDRESS_ERROR({_hx(i.addr)}, a, {EXC_LOAD}u); }}")
        if i.op == "jalr":
            out += ["  " + s for s in _set(i.rd or 31, _hx(after))]
        out += ["  " + s for s in self.slot(i)]
        if i.op == "jr":
            out.append("  LEAVE(a);")
        else:
            out += ["  " + s for s in self.call("a", after)]
        out.append("}")
        return out

    def call(self, target, after):
        out = [f"FLUSH(); cb->dispatch_call(cpu, {target}, {_hx(after)});",
               "if (*cb->call_bail) return;",
               "cpu->pc = 0;"]
        if after in self.addrs:
            return out + [f"goto L_{after:08X};"]
        return out + self.leave(_hx(after))


PRELUDE = r"""/* Native overlay shard, written by the generator's shard mode. */
#include <stdint.h>

#include "core/psx_abi.h"
#include "ramcode/overlay_callbacks.h"

#pragma GCC diagnostic ignored "-Wunused-label"

static const OverlayCallbacks *cb;
static uint32_t s_cycles; /* counted by the steps, not yet charged */

int overlay_abi(void) { return %(abi)d; }
void overlay_init(const OverlayCallbacks *table) { cb = table; }
void overlay_flush_cycles(void) {
  const uint32_t n = s_cycles;
  s_cycles = 0;
  if (n) cb->advance_cycles(n);
}

#define FLUSH() overlay_flush_cycles()
#define FETCH(pc) cb->icache_fetch(cpu, (pc))
/* The instruction step on the context's load scoreboard, as the interpreter's. */
#define STEP(mask) shard_step(cpu, (mask))
static inline void shard_step(CPUState *cpu, uint32_t mask) {
  uint8_t *cd = &cpu->load_countdown[cpu->interlock_reg];
  if (*cd)
    --*cd;
  else
    ++s_cycles;
  mask &= ~1u;
  for (uint32_t m = mask; m; m &= m - 1) {
    uint32_t b = 0;
    while (!((m >> b) & 1u)) ++b;
    cpu->load_countdown[b] = 0;
  }
  const uint32_t p = cpu->pending_load_target;
  cpu->load_countdown[p] = (uint8_t)cpu->pending_load_delay;
  cpu->interlock_reg = (uint8_t)(cpu->interlock_reg | (p & 31u));
  cpu->last_load_target = (uint8_t)p;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
}
#define LEAVE(target) do { cpu->pc = (target); FLUSH(); return; } while (0)
/* The address error exception, as the interpreter raises it. */
#define ADDRESS_ERROR(pc, addr, code) do { \
    uint32_t *c0 = cpu->cop0; \
    c0[PSX_COP0_BADVADDR] = (addr); c0[PSX_COP0_EPC] = (pc); \
    c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | ((code) << 2); \
    const uint32_t sr_ = c0[PSX_COP0_SR]; \
    c0[PSX_COP0_SR] = (sr_ & ~0x3Fu) | ((sr_ & 0xFu) << 2); \
    LEAVE((sr_ & (1u << 22)) ? 0xBFC00180u : 0x80000080u); \
  } while (0)
"""


def _crc(words, ranges):
    data = b"".join(words[a].to_bytes(4, "little") for s, n in ranges for a in range(s, s + n, 4))
    return zlib.crc32(data) & 0xFFFFFFFF


def emit_shard(image, base, functions, pair_id=None):
    """C source and manifest text of a shard. image: bytes of guest memory starting at guest address
    base; functions: Function records. Returns (c_text, ranges_text, name_stem)."""
    base = (base & 0x1FFFFFFF) | 0x80000000
    words = {}
    for fn in functions:
        for s, n in fn.ranges:
            if s & 3 or n & 3 or n < 4:
                raise ShardError(f"{s:08X}: ranges must be whole words")
            for a in range(s, s + n, 4):
                off = a - base
                if off < 0 or off + 4 > len(image):
                    raise ShardError(f"{a:08X}: outside the image")
                words[a] = int.from_bytes(image[off:off + 4], "little")
    c = [PRELUDE % {"abi": ABI_WORD}]
    if pair_id is not None:
        c.append(f"uint64_t overlay_pair_id(void) {{ return 0x{pair_id:X}ull; }}\n")
    man = ["# ferrule overlay shard manifest"]
    if pair_id is not None:
        man.append(f"P {pair_id:X}")
    for fn in sorted(functions, key=lambda f: f.entry):
        c.append("\n".join(_FunctionEmitter(fn, words).emit()) + "\n")
        man.append(f"F {fn.entry:08X} {_crc(words, fn.ranges):08X}")
        man += [f"R {s:08X} {n:X}" for s, n in fn.ranges]
    all_ranges = [r for fn in sorted(functions, key=lambda f: f.entry) for r in fn.ranges]
    region = min(s for s, _ in all_ranges) & 0x1FFFFFFF
    stem = f"{region:08X}_{_crc(words, all_ranges):08X}"
    return "\n".join(c), "\n".join(man) + "\n", stem
