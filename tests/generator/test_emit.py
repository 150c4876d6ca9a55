"""The emitted C: each instruction kind's statements, the function shape around them (entry,
resume labels, cache fetches, block ends, exit) and byte-identical output for identical inputs."""
import filecmp
import os
import re
import shutil
import subprocess
import unittest
import zlib

import gentest as g
from recomp.configs import Seed
from recomp.discovery import Discovery
from recomp.dispatch import Layout, Names
from recomp.emit import HELPERS, PART_PRELUDE, FunctionEmitter, emit_plain
from recomp.mips import decode
from recomp.program import game_program
from recomp.psexe import parse_exe
from recomp.translate import translate

BASE = 0x80010000

# instruction word -> the C statements it becomes (its step first; the load helpers step themselves)
PLAIN = [
    (0x00A61021, ['STEP(0x64);', 'r[2] = r[5] + r[6];']),
    (0x27BDFFE8, ['STEP(0x20000000);', 'r[29] -= 0x18;']),  # rd is rs: a compound assignment
    (0x24020007, ['STEP(0x4);', 'r[2] = 0x7;']),  # addiu v0, zero, 7
    (0x3C028001, ['STEP(0x4);', 'r[2] = 0x80010000;']),
    (0x00052103, ['STEP(0x30);', 'r[4] = (uint32_t)((int32_t)r[5] >> 4);']),
    (0x00A6102A, ['STEP(0x64);', 'r[2] = (uint32_t)((int32_t)r[5] < (int32_t)r[6]);']),
    (0x2C82FFFF, ['STEP(0x14);', 'r[2] = (uint32_t)(r[4] < 0xFFFFFFFF);']),
    (0x00001021, ['STEP(0x4);', 'r[2] = 0u + 0u;']),  # move v0, zero
    (0x00000000, ['STEP(0);']),  # nop: a step only
    (0x00001010, ['STEP(0x4);', 'MFHI(2);']),
    (0x00850018, ['STEP(0x30);', 'MULT(4, 5);']),
    (0x0085001B, ['STEP(0x30);', 'DIVU(4, 5);']),
    (0x8C820004, ['LW(2, 4, 4, 80010000);']),
    (0x8482FFFE, ['LH(2, 4, -2, 80010000);']),
    (0x90820005, ['LBU(2, 4, 5);']),
    (0x88820003, ['LWL(2, 4, 3);']),
    (0x8C800000, ['{ uint32_t ld_zero; PSX_GEN_LW(ld_zero, r[4], 0u, 0x10u, 0x80010000u); (void)ld_zero; }']),  # lw zero: still read
    (0x8C027FF0, ['PSX_GEN_LW(r[2], 0x7FF0, 2u, 0x0u, 0x80010000u);']),  # base zero
    (0xAC820004, ['STEP(0x14);', 'SW(2, 4, 4, 80010000);']),
    (0xAC800004, ['STEP(0x10);', 'SW(0, 4, 4, 80010000);']),  # sw zero: RV(0) is 0
    (0xA0820001, ['STEP(0x14);', 'SB(2, 4, 1, 80010000);']),
    (0xB8820000, ['STEP(0x14);', 'SWR(2, 4, 0, 80010000);']),
    # COP0 moves and RFE in user mode without CU0, COP2 without CU2: coprocessor unusable
    (0x40846000, ['STEP(0x10);', 'if (PSX_UNLIKELY((cpu->cop0[12] & 0x10000002u) == 2u)) { FL(); psx_instruction_exception(cpu, 0x40846000u, 0x80010000u); goto out; }', 'FL();', 'cpu->cop0[12] = r[4];']),
    (0x40846800, ['STEP(0x10);', 'if (PSX_UNLIKELY((cpu->cop0[12] & 0x10000002u) == 2u)) { FL(); psx_instruction_exception(cpu, 0x40846800u, 0x80010000u); goto out; }', 'FL();', 'cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (r[4] & 0x300u);']),
    (0x401A7000, ['STEP(0x4000000);', 'if (PSX_UNLIKELY((cpu->cop0[12] & 0x10000002u) == 2u)) { FL(); psx_instruction_exception(cpu, 0x401A7000u, 0x80010000u); goto out; }', 'r[26] = cpu->cop0[14];', 'cpu->pending_load_delay = 0;', 'cpu->pending_load_target = 26u;']),
    (0x401A8000, ['STEP(0x4000000);', 'r[26] = cpu->cop0[16];', 'cpu->pending_load_delay = 0;', 'cpu->pending_load_target = 26u;']),  # in any mode
    (0x42000010, ['STEP(0);', 'if (PSX_UNLIKELY((cpu->cop0[12] & 0x10000002u) == 2u)) { FL(); psx_instruction_exception(cpu, 0x42000010u, 0x80010000u); goto out; }', 'FL();', 'cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);', 'psx_rfe_mark_escape();']),
    (0x48026000, ['STEP(0x4);', 'if (PSX_UNLIKELY(!(cpu->cop0[12] & 0x40000000u))) { FL(); psx_instruction_exception(cpu, 0x48026000u, 0x80010000u); goto out; }', 'FL();', 'psx_gte_read(cpu, 2u);', 'r[2] = gte_read_data(cpu, 12u);']),
    (0x48826000, ['STEP(0x4);', 'if (PSX_UNLIKELY(!(cpu->cop0[12] & 0x40000000u))) { FL(); psx_instruction_exception(cpu, 0x48826000u, 0x80010000u); goto out; }', 'FL();', 'psx_gte_stall(cpu);', 'gte_write_data(cpu, 12u, r[2]);', 'psx_pgxp_cop2(cpu, 0x48826000u, r[2], 0u);']),
    (0xC8820008, ['STEP(0x10);', 'if (PSX_UNLIKELY(!(cpu->cop0[12] & 0x40000000u))) { FL(); psx_instruction_exception(cpu, 0xC8820008u, 0x80010000u); goto out; }', 'FL();', '{', '  const uint32_t ea = r[4] + 0x8;', '  if (ea & 3u) {', '    psx_unaligned_access(cpu, ea, 0x80010000u);', '    goto out;', '  }', '  psx_gte_stall(cpu);', '  const uint32_t w = psx_cyc_lwc2_read(cpu, ea);', '  gte_write_data(cpu, 2u, w);', '  psx_pgxp_cop2(cpu, 0xC8820008u, w, ea);', '}']),
    (0x4A180001, ['STEP(0);', 'if (PSX_UNLIKELY(!(cpu->cop0[12] & 0x40000000u))) { FL(); psx_instruction_exception(cpu, 0x4A180001u, 0x80010000u); goto out; }', 'FL();', 'gte_execute(cpu, 0x0180001u);']),
    # a rejected word: the exception the runtime finds for it
    (0x43E00000, ['STEP(0);', 'FL();', 'if (psx_instruction_exception(cpu, 0x43E00000u, 0x80010000u)) goto out;']),
    (0x40025000, ['STEP(0);', 'FL();', 'if (psx_instruction_exception(cpu, 0x40025000u, 0x80010000u)) goto out;']),
    (0x00A61020, ['STEP(0x64);', '{', '  const uint32_t a = r[5], b = r[6], s = a + b;', '  if (((a ^ s) & (b ^ s)) >> 31) {', '    FL();', '    cpu->pc = 0x80010000u;', '    psx_arith_overflow(cpu);', '    goto out;', '  }', '  r[2] = s;', '}']),
]

def emit_program(asm, seeds=(BASE,), size=0x200):
    prog = game_program("T", parse_exe(g.exe_image(asm.image(BASE, size))), "t.exe")
    disc = Discovery(prog).run([Seed(a) for a in seeds])
    lay = Layout(prog, disc)
    names = Names("T")
    out = {}
    for fn in lay.functions:
        em = FunctionEmitter(prog, fn, names, lay.stubs.get(fn.key, []))
        out[fn.key] = (em.emit().splitlines(), em)
    return out


class Statements(unittest.TestCase):
    def test_each_kind(self):
        for word, lines in PLAIN:
            with self.subTest(word=f"{word:08X}"):
                self.assertEqual(emit_plain(decode(word, BASE)), lines)


# the part files' short forms -> the helpers' forms they stand for, the operands written out
SHORT_FORMS = [
    ("LW(8, 29, 8, 800181D8);", "PSX_GEN_LW(r[8], r[29] + 0x8u, 8u, 0x20000000u, 0x800181D8u);"),
    ("LH(2, 4, -2, 80010000);", "PSX_GEN_LH(r[2], r[4] - 0x2u, 2u, 0x10u, 0x80010000u, int16_t);"),
    ("LHU(2, 4, 0, 80010000);", "PSX_GEN_LH(r[2], r[4], 2u, 0x10u, 0x80010000u, uint16_t);"),
    ("LB(2, 4, -32768);", "PSX_GEN_LB(r[2], r[4] - 0x8000u, 2u, 0x10u, int8_t);"),
    ("LBU(3, 3, 5);", "PSX_GEN_LB(r[3], r[3] + 0x5u, 3u, 0x8u, uint8_t);"),
    ("LWL(2, 4, 3);", "PSX_GEN_LWX(r[2], psx_gen_lwl, r[4] + 0x3u, 2u, 0x14u);"),
    ("LWR(4, 4, 0);", "PSX_GEN_LWX(r[4], psx_gen_lwr, r[4], 4u, 0x10u);"),
    ("SW(2, 4, 4, 80010000);", "PSX_GEN_SW(r[4] + 0x4u, r[2], 0x80010000u);"),
    ("SW(0, 29, 16, 80010000);", "PSX_GEN_SW(r[29] + 0x10u, 0u, 0x80010000u);"),
    ("SH(31, 4, -6, 80010000);", "PSX_GEN_SH(r[4] - 0x6u, r[31], 0x80010000u);"),
    ("SB(0, 4, 1, 80010000);", "PSX_GEN_SB(r[4] + 0x1u, 0u, 0x80010000u);"),
    ("SWL(2, 4, 3, 80010000);", "PSX_GEN_SWX(psx_gen_swl, r[4] + 0x3u, r[2], 0x80010000u);"),
    ("SWR(2, 4, 0, 80010000);", "PSX_GEN_SWX(psx_gen_swr, r[4], r[2], 0x80010000u);"),
    ("MULT(4, 5);", "{ const uint64_t p = (uint64_t)((int64_t)(int32_t)r[4] * (int32_t)r[5]); cpu->lo = (uint32_t)p; "
                    "cpu->hi = (uint32_t)(p >> 32); PSX_GEN_MULDIV_SET(psx_mult_latency_s(r[4])); }"),
    ("MULTU(0, 5);", "{ const uint64_t p = (uint64_t)0u * r[5]; cpu->lo = (uint32_t)p; cpu->hi = (uint32_t)(p >> 32); "
                     "PSX_GEN_MULDIV_SET(psx_mult_latency_u(0u)); }"),
    ("DIV(4, 5);", "psx_gen_div(cpu, r[4], r[5]); PSX_GEN_MULDIV_SET(37u);"),
    ("DIVU(4, 0);", "psx_gen_divu(cpu, r[4], 0u); PSX_GEN_MULDIV_SET(37u);"),
    ("MFHI(2);", "PSX_GEN_MULDIV_STALL(); r[2] = cpu->hi;"),
    ("MFLO(31);", "PSX_GEN_MULDIV_STALL(); r[31] = cpu->lo;"),
    ("r[29] -= 0x18; r[2] += 0x1; r[3] <<= 2; r[4] |= 0;",
     "r[29] = r[29] - 0x18u; r[2] = r[2] + 0x1u; r[3] = r[3] << 2; r[4] = r[4] | 0x0u;"),
    ("r[2] = (uint32_t)(r[4] < 0x3); r[5] = 0x7; r[6] = 0x80010000;",
     "r[2] = (uint32_t)(r[4] < 0x00000003u); r[5] = 0x00000007u; r[6] = 0x80010000u;"),
    ("STEP(0x110);", "cy_n += psx_gen_step(cpu, 0x110u);"),
    ("STEP_F(80010000, 0x110);", "PSX_GEN_STEP_F(0u, 0x80010000u, 0x110u);"),
    ("STEP3_NP(0x4, 0x8, 0x10);", "PSX_GEN_RUN(1u, 0u, 3u, 0x4u, 0x8u, 0x10u, 0u);"),
    ("STEP2_W_L(1, 80010010, 0x80000000, 0);", "PSX_GEN_RUN_L(2u, 0u, 2u, 1u, 0x80010010u, 0x80000000u, 0x0u, 0u, 0u);"),
    ("STEP4_A_L(14, 1, 80010020, 0x8000, 0x1000000, 0x1000000, 0x2000000);",
     "PSX_GEN_RUN_L(3u, 14u, 4u, 1u, 0x80010020u, 0x8000u, 0x1000000u, 0x1000000u, 0x2000000u);"),
    ("FETCH(80010040);", "PSX_GEN_FETCH(0x80010040u);"),
    ("END(80010040);", "PSX_GEN_END(0x80010040u);"),
    ("if (t) GO(80010040);", "if (t) {\n PSX_GEN_END(0x80010040u);\n goto L_80010040;\n }"),
    ("if (t) LEAVE(80010050);", "if (t) {\n PSX_GEN_END(0x80010050u);\n cpu->pc = 0x80010050u; goto out;\n }"),
    ("LEAVE_JT();", "PSX_GEN_END(jt);\n cpu->pc = jt; goto out;"),
    ("switch (cpu->pc) { CASE(80010040) CASE_K(1FC00100, 80010044) default: break; }",
     "switch (cpu->pc) { case 0x00010040u: goto L_80010040; case 0x1FC00100u: goto L_80010044; default: break; }"),
]


def _function_bodies(objdump):
    """{function: its normalised instructions, cold parts included} of an object's disassembly."""
    bodies, cur = {}, None
    for line in objdump.splitlines():
        m = re.match(r"^[0-9a-f]+ <(\w+?)(\.cold)?>:$", line)
        if m:
            cur = bodies.setdefault(m.group(1), [])
            continue
        if cur is None or not line.strip():
            continue
        ins = re.sub(r"^\s*[0-9a-f]+:\s*", "", line)                    # the address column
        ins = re.sub(r"[0-9a-f]+ <(?:short|long)_\d+((?:\.cold)?\+0x[0-9a-f]+)?>", r"<F\1>", ins)  # own jumps
        # each site's own constant description of its slow path (a local static of its function)
        ins = re.sub(r"(R_X86_64_\w+\s+)(?:\.[\w.]*|\w+\.\d+)(?:[+-]0x[0-9a-f]+)?$", r"\1<site data>", ins)
        cur.append(ins)
    padding = re.compile(r"^(?:\S+ )*(?:nop|xchg\s+%ax,%ax)")
    for v in bodies.values():
        # a call or tail call through a relocation shows the place after it, whichever function follows
        for k in range(len(v) - 1):
            if v[k + 1].startswith("R_X86_64_PLT32"):
                v[k] = re.sub(r"<F[^>]*>", "<F?>", v[k])
        while v and padding.match(v[-1]):   # the alignment after a function
            v.pop()
    return bodies


@unittest.skipUnless(shutil.which("cc") and shutil.which("objdump"), "needs cc and objdump")
class ShortForms(unittest.TestCase):
    """Each macro of the part files compiles, at -O2, to the code of the statements it stands for."""

    def test_short_forms_compile_as_written_out(self):
        body = ("  uint32_t *const r = cpu->gpr;\n  uint32_t jt = cpu->lo;\n  int t = (int)cpu->hi;\n"
                "  PSX_GEN_COUNT;\n  cy_n = cpu->pc;\n  cy_room = cpu->lo >> 1;\n  (void)r; (void)jt; (void)t;\n  {stmt}\n  cpu->hi = 1u;\nL_80010040:\n  cpu->lo = 2u;\nL_80010044:\n"
                "  cpu->lo = 3u;\nout:\n  FL();\n  psx_cyc_bb_defer_end();\n")
        src = ['#include "core/psx_abi.h"', HELPERS, PART_PRELUDE]
        for n, (short, full) in enumerate(SHORT_FORMS):
            for name, stmt in ((f"short_{n}", short), (f"long_{n}", full)):
                src.append(f"void {name}(CPUState *cpu);\nvoid {name}(CPUState *cpu) {{\n"
                           + body.replace("{stmt}", stmt) + "}")
        tmp = g.TempDir()
        try:
            c = tmp / "forms.c"
            c.write_text("\n".join(src) + "\n")
            obj = tmp / "forms.o"
            p = subprocess.run(["cc", "-std=c11", "-O2", "-fno-ipa-icf", "-Wall", "-Wextra", "-Werror",
                                "-Wno-unused-label", "-c", "-I", str(g.SOURCE_DIR), "-o", str(obj), str(c)],
                               capture_output=True, text=True)
            self.assertEqual(p.returncode, 0, p.stderr)
            dis = subprocess.run(["objdump", "-d", "-r", "--no-show-raw-insn", str(obj)], capture_output=True,
                                 text=True, check=True).stdout
            bodies = _function_bodies(dis)
            for n, (short, _) in enumerate(SHORT_FORMS):
                with self.subTest(form=short):
                    self.assertGreater(len(bodies[f"short_{n}"]), 3)
                    self.assertEqual(bodies[f"short_{n}"], bodies[f"long_{n}"])
        finally:
            tmp.cleanup()


class DelaySlots(unittest.TestCase):
    def test_overflow_in_a_delay_slot_is_taken_at_the_branch(self):
        add = g.R(0x20, "a1", "a2", "v0")
        a = g.Asm().at(BASE, [g.jr("ra"), add])
        lines, _ = emit_program(a)[0x10000]
        # the slot's address is 80010004; the exception is the branch's, with CAUSE.BD
        i = lines.index("      psx_arith_overflow(cpu);")
        self.assertEqual(lines[i - 1:i + 3], ["      cpu->pc = 0x80010000u;", "      psx_arith_overflow(cpu);",
                                              "      cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u;", "      goto out;"])


class FunctionShape(unittest.TestCase):
    def test_entry_labels_fetches_and_block_ends(self):
        # 0: addiu; 4: loop: addiu; 8: bne loop; c: nop; 10: jal f; 14: nop; 18: jr ra; 1c: nop
        a = g.Asm().at(BASE, [g.addiu("t0", "zero", 3), g.addiu("t0", "t0", -1),
                              g.bne("t0", "zero", BASE + 8, BASE + 4), g.nop(), g.jal(BASE + 0x40), g.nop(),
                              g.jr("ra"), g.nop()])
        a.at(BASE + 0x40, [g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        text = "\n".join(lines)
        self.assertEqual(lines[:11], [
            "void T_func_00010000(CPUState *cpu) {", "  uint32_t *const r = cpu->gpr;", "  int t;",
            "  uint32_t jt;", "  PSX_GEN_COUNT;", "  g_psx_last_fn_entry = 0x00010000u;", "  ++g_psx_cyc_bb_defer;",
            "  if (cpu->pc) {", "    const uint32_t at = cpu->pc;", "    cpu->pc = 0;", "    if (at != 0x80010000u)"])
        # the entry switch is the resume table, by dispatch key (the physical address: CASE): the
        # loop head (a branch target), the fall-through after the loop, the return point after
        # the call
        self.assertEqual(lines[11:13], ["      switch (T_key_of(at)) {",
                                        "      CASE(80010004) CASE(80010010) CASE(80010018)"])
        # the loop head is mid-line: reached by falling in, its fetch is skipped
        i = lines.index("L_80010004:")
        self.assertEqual(lines[i - 1:i + 3], ["  goto F_80010004;", "L_80010004:", "  FETCH(80010004);",
                                              "F_80010004:;"])
        # a line start fetches once, after its label, in the step of its instruction (the first of
        # a run: set 1, from 80010010)
        jal = "  /* 80010010 jal 0x80010040 */ STEP2_W_L(1, 80010010, 0x80000000, 0); r[31] = 0x80010018u;"
        i = lines.index("L_80010010:")
        self.assertEqual(lines[i + 1], jal)
        self.assertNotIn("FETCH(80010010)", text)
        # one line an instruction: its address and text, its step, its effect
        self.assertIn("  /* 80010004 addiu t0,t0,-1 */ STEP3_W(0x100, 0x100, 0); r[8] -= 0x1;", lines)
        # the branch reads its operands, runs the delay slot, ends the block (batch folded, the
        # interrupt check with the successor) and continues at the successor's label, which
        # follows here without a jump
        i = lines.index("  /* 80010008 bne t0,zero,0x80010004 */ t = r[8] != 0u;")
        self.assertEqual(lines[i + 1:i + 5], ["  /* 8001000C nop */", "  if (t) GO(80010004);", "  END(80010010);",
                                              "L_80010010:"])
        # a call links on its own line, leaves the callee in pc and ends the function
        i = lines.index(jal)
        self.assertEqual(lines[i + 1:i + 3], ["  /* 80010014 nop */", "  LEAVE(80010040);"])
        # a register jump reads its target before the delay slot
        i = lines.index("  /* 80010018 jr ra */ STEP2_W_L(1, 80010018, 0x80000000, 0); jt = r[31];")
        self.assertEqual(lines[i + 2], "  LEAVE_JT();")
        self.assertEqual(lines[-4:], ["out:", "  FL();", "  psx_cyc_bb_defer_end();", "}"])
        self.assertNotIn("L_80010000:", text)   # nothing jumps to the entry
        self.assertNotIn("_cont_", text)        # no resume stubs

    def test_step_form_follows_what_is_known_of_the_scoreboard(self):
        # the whole step after the entry, a load and MFC0; the short forms after one and two
        # instructions that issued no load (a line start's fetch changes nothing); stores end
        # runs, so each of them steps alone
        a = g.Asm().at(BASE, [g.sw("t0", 0, "a0"), g.sw("t1", 4, "a0"), g.sw("t2", 8, "a0"), g.sw("t3", 12, "a0"),
                              g.lw("t4", 0, "a0"), g.sw("t5", 0, "a0"), g.sw("t6", 0, "a0"), g.mfc0("t7", 12),
                              g.sw("t8", 0, "a0"), g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        forms, at = [], None
        for s in lines:
            if s.startswith("  /* 8"):
                at = s.split()[1]
            forms += [(at, w.split("(")[0]) for w in s.split() if w.startswith("STEP")]
        self.assertEqual(forms, [("80010000", "STEP_F"), ("80010004", "STEP_NP"), ("80010008", "STEP_ST"),
                                 ("8001000C", "STEP_ST"), ("80010014", "STEP"), ("80010018", "STEP_NP"),
                                 ("8001001C", "STEP_ST"), ("80010020", "STEP_F"), ("80010024", "STEP2_NP")])

    def test_runs_step_together_across_a_line_start(self):
        # 00: a store steps alone; 04: a run with no load pending that reaches the line start at
        # 10 and takes its fetch; 14: a settled run that ends at a store (its write after every
        # step); 1c: a load ends the next; 20..2c: a run right after the load (its move in flight in
        # closed form) through a branch and its delay slot, which takes the fetch of the line start
        # it starts at
        a = g.Asm().at(BASE, [g.sw("t0", 0, "a0"), g.addiu("t1", "zero", 2), g.addu("t2", "t0", "t1"),
                              g.addiu("t3", "zero", 3),
                              g.addiu("t4", "zero", 4), g.addiu("t5", "zero", 5), g.sw("t4", 0, "a0"),
                              g.lw("t6", 0, "a0"),
                              g.addiu("t7", "zero", 6), g.addiu("t8", "zero", 7),
                              g.bne("t8", "zero", BASE + 0x28, BASE + 0x30), g.addiu("t9", "zero", 8),
                              g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        body = [s.strip() for s in lines if s.startswith("  /* 8")]
        self.assertEqual(body[:12], [
            "/* 80010000 sw t0,0(a0) */ STEP_F(80010000, 0x110); SW(8, 4, 0, 80010000);",
            "/* 80010004 addiu t1,zero,2 */ STEP4_NP_L(8, 80010004, 0x200, 0x700, 0x800, 0x1000); r[9] = 0x2;",
            "/* 80010008 addu t2,t0,t1 */ r[10] = r[8] + r[9];",
            "/* 8001000C addiu t3,zero,3 */ r[11] = 0x3;",
            "/* 80010010 addiu t4,zero,4 */ r[12] = 0x4;",
            "/* 80010014 addiu t5,zero,5 */ STEP2(0x2000, 0x1010); r[13] = 0x5;",
            "/* 80010018 sw t4,0(a0) */ SW(12, 4, 0, 80010018);",
            "/* 8001001C lw t6,0(a0) */ LW(14, 4, 0, 8001001C);",
            "/* 80010020 addiu t7,zero,6 */ STEP4_A_L(14, 1, 80010020, 0x8000, 0x1000000, 0x1000000, 0x2000000); "
            "r[15] = 0x6;",
            "/* 80010024 addiu t8,zero,7 */ r[24] = 0x7;",
            "/* 80010028 bne t8,zero,0x80010030 */ t = r[24] != 0u;",
            "/* 8001002C addiu t9,zero,8 */ r[25] = 0x8;"])
        self.assertFalse([s for s in lines if "FETCH" in s])

    def test_steps_take_the_fetch_of_a_label(self):
        # 08: a branch target inside a line, after a block end: the run from it takes its fetch and
        # the next line start's (members 0 and 2); 1c: a load after a block end fetches on its own;
        # 24: reached by a jump and by falling in: the fetch stays after the label, skipped by the
        # fall-in
        a = g.Asm().at(BASE, [g.beq("a0", "zero", BASE, BASE + 0x8), g.nop(),
                              g.addiu("t0", "zero", 1), g.addiu("t1", "zero", 2), g.addiu("t2", "zero", 3),
                              g.bne("a1", "zero", BASE + 0x14, BASE + 0x1C), g.nop(),
                              g.lw("t3", 0, "a0"), g.addiu("t4", "zero", 4), g.addiu("t5", "zero", 5),
                              g.bne("a2", "zero", BASE + 0x28, BASE + 0x24), g.nop(), g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        i = lines.index("L_80010008:")
        self.assertEqual(lines[i + 1], "  /* 80010008 addiu t0,zero,1 */ "
                         "STEP4_W_L(5, 80010008, 0x100, 0x200, 0x400, 0x20); r[8] = 0x1;")
        i = lines.index("L_8001001C:")
        self.assertEqual(lines[i + 1:i + 4], [
            "  FETCH(8001001C);",
            "  /* 8001001C lw t3,0(a0) */ LW(11, 4, 0, 8001001C);",
            "  /* 80010020 addiu t4,zero,4 */ STEP_F(80010020, 0x1000); r[12] = 0x4;"])
        i = lines.index("L_80010024:")
        self.assertEqual(lines[i - 1:i + 3], ["  goto F_80010024;", "L_80010024:", "  FETCH(80010024);", "F_80010024:;"])
        self.assertEqual(sum("FETCH" in s or "_L(" in s or "_F(" in s for s in lines), 6)

    def test_run_into_a_delay_slot_at_a_line_start(self):
        # the slot at 10 starts a line: the run of the branch takes its fetch; the slot's copy at
        # its own address (a branch target) still fetches
        a = g.Asm().at(BASE, [g.addiu("t0", "zero", 1), g.addiu("t1", "zero", 2), g.sw("t0", 0, "a0"),
                              g.bne("t0", "zero", BASE + 0x10, BASE + 0x14), g.addiu("t2", "zero", 3),
                              g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        body = [s.strip() for s in lines if s.startswith("  /* 8")]
        self.assertEqual(body[:6], [
            "/* 80010000 addiu t0,zero,1 */ STEP3_W_L(1, 80010000, 0x100, 0x200, 0x110); r[8] = 0x1;",
            "/* 80010004 addiu t1,zero,2 */ r[9] = 0x2;",
            "/* 80010008 sw t0,0(a0) */ SW(8, 4, 0, 80010008);",
            "/* 8001000C bne t0,zero,0x80010010 */ STEP2_L(2, 8001000C, 0x100, 0x400); t = r[8] != 0u;",
            "/* 80010010 addiu t2,zero,3 */ r[10] = 0x3;",
            "/* 80010010 addiu t2,zero,3 */ STEP_F(80010010, 0x400); r[10] = 0x3;"])
        i = lines.index("L_80010010:")
        self.assertEqual(lines[i + 1], "  " + body[5])

    def test_run_after_a_load_across_a_line_start(self):
        a = g.Asm().at(BASE, [g.nop(), g.lw("t0", 0, "a0"), g.addiu("t1", "zero", 1), g.addiu("t2", "zero", 2),
                              g.addiu("t3", "zero", 3), g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        # the load's move in flight and the line's fetch in one run
        self.assertIn("  /* 80010008 addiu t1,zero,1 */ "
                      "STEP4_A_L(8, 4, 80010008, 0x200, 0x400, 0x800, 0x80000000); r[9] = 0x1;", lines)
        self.assertNotIn("  FETCH(80010010);", lines)

    def test_a_seed_name_cannot_close_its_comment(self):
        a = g.Asm().at(BASE, [g.jr("ra"), g.nop()])
        prog = game_program("T", parse_exe(g.exe_image(a.image(BASE, 0x40))), "t.exe")
        disc = Discovery(prog).run([Seed(BASE, "odd*/name")])
        fn = disc.functions[0x10000]
        text = FunctionEmitter(prog, fn, Names("T"), []).emit()
        self.assertTrue(text.startswith("/* odd* /name */\nvoid T_func_00010000(CPUState *cpu) {"), text)

    def test_leaf_without_labels_clears_pc(self):
        a = g.Asm().at(BASE, [g.addiu("v0", "zero", 1), g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        self.assertIn("  cpu->pc = 0;", lines)
        self.assertNotIn("  if (cpu->pc) {", lines)
        self.assertNotIn("  int t;", lines)

    def test_syscall_resumes_after_itself(self):
        a = g.Asm().at(BASE, [g.syscall(), g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        self.assertIn("  /* 80010000 syscall */ STEP(0); FL(); cpu->pc = 0x80010000u; if (psx_syscall(cpu, r[2])) goto out;"
                      " cpu->pc = 0;", lines)
        self.assertIn("      CASE(80010004)", lines)

    def test_load_delay_hazard_uses_the_old_value(self):
        a = g.Asm().at(BASE, [g.lw("t0", 0, "a0"), g.addu("v0", "t0", "zero"), g.jr("ra"), g.nop()])
        lines, em = emit_program(a)[0x10000]
        self.assertEqual(em.hazards, 1)
        i = lines.index("  uint32_t ld_80010000;")
        self.assertEqual(lines[i + 1:i + 4], [
            "  /* 80010000 lw t0,0(a0) */ PSX_GEN_LW(ld_80010000, r[4], 8u, 0x10u, 0x80010000u);",
            "  /* 80010004 addu v0,t0,zero */ STEP3_A(8, 0x104, 0x80000000, 0); r[2] = r[8] + 0u;",
            "  r[8] = ld_80010000;"])

    def test_hazard_whose_reader_overwrites_the_register_drops_the_loaded_value(self):
        a = g.Asm().at(BASE, [g.lw("t0", 0, "a0"), g.addiu("t0", "t0", 1), g.jr("ra"), g.nop()])
        lines, em = emit_program(a)[0x10000]
        self.assertEqual(em.hazards, 1)
        j = lines.index("  /* 80010004 addiu t0,t0,1 */ STEP3_A(8, 0x100, 0x80000000, 0); r[8] += 0x1;")
        self.assertNotIn("  r[8] = ld_80010000;", lines)
        self.assertIn("  (void)ld_80010000;", lines[:j])

    def test_hazard_into_a_branch_commits_before_the_delay_slot(self):
        a = g.Asm().at(BASE, [g.lw("t0", 0, "a0"), g.bne("t0", "zero", BASE + 4, BASE + 0x10), g.nop(),
                              g.nop(), g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        i = lines.index("  /* 80010004 bne t0,zero,0x80010010 */ STEP2_A(8, 0x100, 0); t = r[8] != 0u;")
        self.assertEqual(lines[i + 1:i + 3], ["  r[8] = ld_80010000;", "  /* 80010008 nop */"])

    def test_unaligned_load_after_a_load_of_its_register_merges_into_the_loaded_value(self):
        loads = {"lw": 0x23, "lh": 0x21, "lbu": 0x24, "lwl": 0x22, "lwr": 0x26}
        for first in ("lw", "lh", "lbu", "lwl", "lwr"):
            for second in ("lwl", "lwr"):
                with self.subTest(first=first, second=second):
                    a = g.Asm().at(BASE, [g.I(loads[first], "a0", "t0", 4), g.I(loads[second], "a0", "t0", 9),
                                          g.jr("ra"), g.nop()])
                    lines, em = emit_program(a)[0x10000]
                    self.assertEqual(em.hazards, 0)
                    self.assertFalse(any("ld_" in s for s in lines))
                    self.assertTrue(any(s.endswith(f"{second.upper()}(8, 4, 9);") for s in lines), lines)

    def test_untranslated_entry_reports_the_miss(self):
        a = g.Asm().at(BASE, [g.jr("ra"), 0x0000000C])  # a system call in the jump's delay slot
        lines, _ = emit_program(a)[0x10000]
        self.assertEqual(lines, ["void T_func_00010000(CPUState *cpu) {",
                                 "  psx_unknown_dispatch(cpu, 0x80010000u, 0x00010000u);", "}"])

    def test_rejected_word_raises_its_exception_and_ends_the_block(self):
        a = g.Asm().at(BASE, [g.addiu("v0", "zero", 1), 0x4C000000, g.jr("ra"), g.nop()])
        lines, _ = emit_program(a)[0x10000]
        i = next(n for n, s in enumerate(lines) if "80010004 .word 0x4C000000" in s)
        self.assertTrue(lines[i].endswith("FL(); if (psx_instruction_exception(cpu, 0x4C000000u, 0x80010004u)) goto out;"),
                        lines[i])
        self.assertEqual(lines[i + 1], "  cpu->pc = 0x80010008u; goto out;")

    def test_exceptions_in_a_delay_slot_are_taken_at_the_branch(self):
        for word, what in ((0x4C000000, "psx_instruction_exception"), (0x8C820002, "psx_gen_lw"),
                           (0xA4820002, "psx_gen_sh"), (0x48026000, "psx_instruction_exception")):
            with self.subTest(word=f"{word:08X}"):
                a = g.Asm().at(BASE, [g.jr("ra"), word])
                lines, _ = emit_program(a)[0x10000]
                slot = [s for s in lines if what in s]
                self.assertEqual(len(slot), 1, lines)
                self.assertIn("{ cpu->cop0[PSX_COP0_EPC] = 0x80010000u; cpu->cop0[PSX_COP0_CAUSE] |= 0x80000000u; "
                              "goto out; }", slot[0])

    def test_jump_out_and_fall_off_leave_through_the_dispatcher(self):
        a = g.Asm().at(BASE, [g.bne("a0", "zero", BASE, BASE + 0x10), g.nop(), g.addiu("v0", "zero", 1)])
        a.at(BASE + 0xC, [g.addiu("v1", "zero", 2)])  # the fall-through runs into another function
        a.at(BASE + 0x10, [g.jr("ra"), g.nop()])
        lines, _ = emit_program(a, seeds=(BASE, BASE + 0xC))[0x10000]
        # the successor inside a line after a block end: its step takes its fetch
        i = lines.index("  /* 80010008 addiu v0,zero,1 */ STEP_F(80010008, 0x4); r[2] = 0x1;")
        self.assertNotIn("  FETCH(80010008);", lines)
        self.assertEqual(lines[i + 1], "  cpu->pc = 0x8001000Cu; goto out;")


class Pieces(unittest.TestCase):
    """A function larger than the piece limit becomes several C functions, cut at labels after a
    block end; each answers for the resume keys of its own labels."""

    def loop_chain(self, n):
        # n counted loops one after the other, then a return
        code = []
        for _ in range(n):
            head = BASE + 4 * len(code) + 4
            code += [g.addiu("t0", "zero", 3), g.addiu("t0", "t0", -1), g.nop(), g.nop(),
                     g.bne("t0", "zero", BASE + 4 * len(code) + 16, head), g.nop()]
        return g.Asm().at(BASE, code + [g.jr("ra"), g.nop()])

    def test_split_at_labels_nothing_falls_into(self):
        a = self.loop_chain(6)
        prog = game_program("T", parse_exe(g.exe_image(a.image(BASE, 0x200))), "t.exe")
        disc = Discovery(prog).run([Seed(BASE)])
        lay = Layout(prog, disc, piece_insns=10)
        fn = disc.functions[0x10000]
        pieces = lay.pieces[0x10000]
        self.assertGreater(len(pieces), 2)
        self.assertEqual(pieces[0].entry_off, 0)
        self.assertEqual(set().union(*(p.offs for p in pieces)), fn.standalone)
        names = Names("T")
        for p in pieces[1:]:
            self.assertIn(p.entry_off, fn.labels)
            prev = prog.instr(fn.region, p.entry_off - 4)
            self.assertTrue(prev.has_delay_slot or p.entry_off - 8 in fn.standalone)  # a delay slot before it
            # every key inside the piece dispatches to the piece
            for off in fn.labels & p.offs:
                self.assertEqual(lay.symbol(names, fn.region.key(off)), names.piece(fn, p))
        text = FunctionEmitter(prog, fn, names, lay.stubs[0x10000], pieces[1], names.piece(fn, pieces[1])).emit()
        self.assertTrue(text.startswith(f"void T_func_00010000_at_{fn.region.key(pieces[1].entry_off):08X}("))
        self.assertIn("g_psx_last_fn_entry = 0x00010000u;", text)   # the function's own entry
        # a loop's exit into the next piece leaves through the dispatcher
        self.assertIn(f"LEAVE({fn.region.pc(pieces[2].entry_off):08X});", text)

    def test_small_functions_stay_whole(self):
        a = self.loop_chain(2)
        prog = game_program("T", parse_exe(g.exe_image(a.image(BASE, 0x200))), "t.exe")
        disc = Discovery(prog).run([Seed(BASE)])
        self.assertEqual(len(Layout(prog, disc).pieces[0x10000]), 1)


class Output(unittest.TestCase):
    def test_same_inputs_give_identical_files(self):
        tmp = g.TempDir()
        try:
            text = g.game_text()
            outs = []
            for n in range(2):
                prog = game_program("Same", parse_exe(g.exe_image(text)), "same.exe")
                out = tmp / f"out{n}"
                res = translate(prog, [Seed(BASE)], out, parts=2)
                outs.append((out, res))
            (a, ra), (b, rb) = outs
            self.assertEqual(sorted(os.listdir(a)), sorted(os.listdir(b)))
            # the sources (the depfile names the folder it is in, for the build)
            sources = [f for f in os.listdir(a) if not f.endswith(".d")]
            self.assertEqual(len(sources), len(os.listdir(a)) - 1)
            match, mismatch, errors = filecmp.cmpfiles(a, b, sources, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            self.assertEqual(ra.figures(), rb.figures())
            # a second run into the same folder writes nothing
            prog = game_program("Same", parse_exe(g.exe_image(text)), "same.exe")
            self.assertEqual(translate(prog, [Seed(BASE)], a, parts=2).written, 0)
            # no path of this machine in the sources
            for f in sources:
                self.assertNotIn(str(tmp.path), (a / f).read_text())
        finally:
            tmp.cleanup()

    def test_part_files_are_bounded_and_stale_ones_removed(self):
        tmp = g.TempDir()
        try:
            a = g.Asm()
            for n in range(40):   # forty small functions called in a chain
                at = BASE + 0x40 * n
                a.at(at, [g.jal(at + 0x40) if n < 39 else g.nop(), g.nop(), g.jr("zero"), g.nop()])
            prog = game_program("Many", parse_exe(g.exe_image(a.image(BASE, 0xA00))), "many.exe")
            res = translate(prog, [Seed(BASE)], tmp / "out", max_lines=200)
            parts = [f for f in res.files if "_part_" in f]
            self.assertGreater(len(parts), 3)
            for f in parts:
                self.assertLess((tmp / "out" / f).read_text().count("\n"), 300)
            prog = game_program("Many", parse_exe(g.exe_image(a.image(BASE, 0xA00))), "many.exe")
            translate(prog, [Seed(BASE)], tmp / "out", parts=1)
            self.assertEqual(sorted(f for f in os.listdir(tmp / "out") if "_part_" in f), ["Many_part_000.c"])
        finally:
            tmp.cleanup()


GAME_HASH = re.compile(r"\nuint32_t psx_game_codegen_hash\(void\) \{\n  return 0x([0-9A-F]{8})u;\n\}\n$")


class CodegenHash(unittest.TestCase):
    """The game side ends with the hash of its translation, which snapshots carry: the CRC-32 of
    every C source of it in name order, each as "name\\0length\\0" and its bytes, the game side up
    to the hash's own function."""

    def translate_text(self, text, out):
        prog = game_program("Hashed", parse_exe(g.exe_image(text)), "hashed.exe")
        translate(prog, [Seed(BASE)], out, parts=2)
        side = (out / "Hashed_game.c").read_text()
        m = GAME_HASH.search(side)
        self.assertIsNotNone(m, side[-300:])
        return int(m.group(1), 16)

    def test_same_program_gives_the_same_hash_and_a_changed_one_another(self):
        tmp = g.TempDir()
        try:
            text = g.game_text()
            first, again = self.translate_text(text, tmp / "a"), self.translate_text(text, tmp / "b")
            self.assertNotEqual(first, 0)
            self.assertEqual(first, again)
            # the function at 0x80010040 returns 2 instead of 1: one constant of one part file
            changed = bytearray(text)
            changed[0x40:0x44] = g.addiu("v0", "zero", 2).to_bytes(4, "little")
            self.assertNotEqual(self.translate_text(bytes(changed), tmp / "c"), first)
        finally:
            tmp.cleanup()

    def test_hash_covers_every_source_of_the_translation(self):
        tmp = g.TempDir()
        try:
            out = tmp / "out"
            emitted = self.translate_text(g.game_text(), out)
            sources = sorted(f for f in os.listdir(out) if f.endswith((".c", ".h")))
            self.assertEqual(sources, ["Hashed_code.h", "Hashed_dispatch.c", "Hashed_funcs.h", "Hashed_game.c",
                                       "Hashed_part_000.c", "Hashed_part_001.c"])
            crc = 0
            for f in sources:
                data = (out / f).read_bytes()
                if f == "Hashed_game.c":
                    data = data[:data.rindex(b"/* The code-generation hash")]
                crc = zlib.crc32(f"{f}\0{len(data)}\0".encode() + data, crc)
            self.assertEqual(emitted, crc)
        finally:
            tmp.cleanup()


if __name__ == "__main__":
    unittest.main()
