"""The lockstep option: the translated code calls ls_func_enter before the resume switch,
ls_at_leader at every block leader and ls_func_exit where the function leaves; without the option
nothing of it is emitted (translate and generate)."""
import re
import unittest

import gentest as g
from recomp.configs import Seed
from recomp.discovery import Discovery
from recomp.dispatch import Layout, Names
from recomp.emit import FunctionEmitter
from recomp.program import game_program
from recomp.psexe import parse_exe

BASE = 0x80010000
HOOK = re.compile(r"\s*ls_(at_leader|func_enter|func_exit)\(")


def emit(asm, hooks):
    prog = game_program("T", parse_exe(g.exe_image(asm.image(BASE, 0x200))), "t.exe")
    prog.lockstep_hooks = hooks
    disc = Discovery(prog).run([Seed(BASE)])
    lay = Layout(prog, disc)
    fn = lay.functions[0]
    return FunctionEmitter(prog, fn, Names("T"), lay.stubs.get(fn.key, [])).emit().splitlines()


def loop_and_call():
    # 0: addiu; 4: loop: addiu; 8: bne loop; c: nop; 10: jal f; 14: nop; 18: jr ra; 1c: nop
    a = g.Asm().at(BASE, [g.addiu("t0", "zero", 3), g.addiu("t0", "t0", -1),
                          g.bne("t0", "zero", BASE + 8, BASE + 4), g.nop(), g.jal(BASE + 0x40), g.nop(),
                          g.jr("ra"), g.nop()])
    a.at(BASE + 0x40, [g.jr("ra"), g.nop()])
    return a


class Emitted(unittest.TestCase):
    def test_hooks_around_the_function_and_at_each_leader(self):
        lines = emit(loop_and_call(), True)
        enter = lines.index("  ls_func_enter(0x80010000u, 1);")
        # armed before the resume switch, so a resumed run records from its first leader too
        self.assertLess(enter, lines.index("  if (cpu->pc) {"))
        self.assertLess(lines.index("  ++g_psx_cyc_bb_defer;"), enter)
        leaders = [s for s in lines if "ls_at_leader(" in s]
        self.assertEqual(leaders, ["  ls_at_leader(0x80010000u, cpu);", "  ls_at_leader(0x80010004u, cpu);",
                                   "  ls_at_leader(0x80010010u, cpu);", "  ls_at_leader(0x80010018u, cpu);"])
        # the entry is fallen into: its leader comes first, before the instruction's step
        i = lines.index("  ls_at_leader(0x80010000u, cpu);")
        self.assertTrue(lines[i + 1].startswith("  /* 80010000 addiu"), lines[i + 1])
        # a mid-line label: after its fetch, where the jump and the fall-in meet
        i = lines.index("  ls_at_leader(0x80010004u, cpu);")
        self.assertEqual(lines[i - 4:i], ["  goto F_80010004;", "L_80010004:", "  FETCH(80010004);", "F_80010004:;"])
        # a resume label after the loop (the call's own block)
        i = lines.index("  ls_at_leader(0x80010010u, cpu);")
        self.assertEqual(lines[i - 1], "L_80010010:")
        # the exit: right at out, the successor already in pc (none leaves nothing to replay to),
        # before the count is charged
        self.assertEqual(lines[-5:], ["out:", "  ls_func_exit(0x80010000u, cpu, cpu->pc != 0);", "  FL();",
                                      "  psx_cyc_bb_defer_end();", "}"])

    def test_without_the_option_the_same_code_without_hooks(self):
        for asm in (loop_and_call(), g.Asm().at(BASE, [g.addiu("v0", "zero", 1), g.jr("ra"), g.nop()])):
            with_hooks = emit(asm, True)
            plain = emit(asm, False)
            self.assertFalse(any(HOOK.match(s) for s in plain))
            self.assertEqual([s for s in with_hooks if not HOOK.match(s)], plain)


class Tool(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def translated(self, *extra):
        exe = g.write(self.tmp / "t.exe", g.exe_image(g.game_text()))
        out = self.tmp / "out"
        code, lines, err = g.run_tool("translate", "--exe", exe, "--out", out, "--stem", "T", *extra)
        self.assertEqual(code, 0, err + "\n".join(lines[-2:]))
        return ((out / "T_funcs.h").read_text() + (out / "T_code.h").read_text(),
                "".join(p.read_text() for p in sorted(out.glob("T_part_*.c"))))

    def test_translate_declares_and_calls_the_hooks_only_with_the_option(self):
        header, parts = self.translated("--lockstep-hooks")
        self.assertIn("CPUState *ls_at_leader(uint32_t pc, CPUState *state);", header)
        self.assertIn("void ls_func_exit(uint32_t func, CPUState *state, int32_t flag);", header)
        funcs = re.findall(r"void T_func_(\w+)\(CPUState \*cpu\) \{", parts)
        self.assertGreater(len(funcs), 1)
        self.assertEqual(parts.count("ls_func_enter("), len(funcs))
        self.assertIn("ls_at_leader(0x80010000u, cpu);", parts)
        header, parts = self.translated()
        self.assertIsNone(re.search(r"\bls_", header))
        self.assertIsNone(re.search(r"\bls_", parts))

    def test_generate_hooks_the_game_and_not_the_bios(self):
        cfg = g.game_project(self.tmp.path)
        code, out, err = g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg,
                                    "--lockstep-hooks", "--json-progress")
        self.assertEqual(code, 0, err + "\n".join(out[-2:]))
        gen = self.tmp / "ferrule" / "generated"
        game = "".join(p.read_text() for p in sorted(gen.glob("TEST_000.01_part_*.c")))
        bios = "".join(p.read_text() for p in sorted(gen.glob("*_part_*.c")) if "TEST_000" not in p.name)
        self.assertIn("ls_func_enter(0x80010000u, 1);", game)
        self.assertTrue(bios)
        self.assertNotIn("ls_at_leader", bios)


if __name__ == "__main__":
    unittest.main()
