"""Function discovery on small programs: calls, loops, jump tables, code that leaves through the
dispatcher, whole-image sweeps, and the BIOS address model (copies, aliases, install slots)."""
import os
import sys
import unittest

import gentest as g
from recomp.configs import Seed
from recomp.discovery import Discovery, find_jump_table, trace
from recomp.dispatch import Layout
from recomp.program import game_program
from recomp.psexe import parse_exe
from recomp.configs import load_bios_config
from recomp.generate import bios_job

BASE = 0x80010000


def program(asm, size=0x400):
    return game_program("T", parse_exe(g.exe_image(asm.image(BASE, size))), "t.exe")


def discover(asm, seeds=(BASE,), whole=False, size=0x400):
    prog = program(asm, size)
    disc = Discovery(prog, whole_image=whole).run([Seed(a) for a in seeds])
    return prog, disc, Layout(prog, disc)


def pcs(fn, offs):
    return sorted(fn.region.pc(o) for o in offs)


class Calls(unittest.TestCase):
    def test_call_makes_an_entry_and_a_resume_label(self):
        a = g.Asm().at(BASE, [g.jal(BASE + 0x20), g.nop(), g.jr("zero"), g.nop()])
        a.at(BASE + 0x20, [g.addiu("v0", "zero", 1), g.jr("ra"), g.nop()])
        prog, disc, lay = discover(a)
        self.assertEqual(sorted(disc.functions), [0x10000, 0x10020])
        main = disc.functions[0x10000]
        self.assertEqual(pcs(main, main.standalone), [BASE, BASE + 8])   # the callee is not inside
        self.assertEqual(pcs(main, main.labels), [BASE, BASE + 8])       # the return point
        self.assertEqual(sorted(lay.entries), [0x10000, 0x10008, 0x10020])
        self.assertEqual(lay.resume_points(), 1)
        self.assertEqual(lay.resume_stubs(), 0)   # the function's own switch resumes it

    def test_loop_stays_in_one_function(self):
        a = g.Asm().at(BASE, [g.addiu("t0", "zero", 5), g.addiu("t0", "t0", -1),
                              g.bne("t0", "zero", BASE + 8, BASE + 4), g.nop(), g.jr("ra"), g.nop()])
        prog, disc, lay = discover(a)
        fn = disc.functions[0x10000]
        self.assertEqual(len(fn.standalone), 4)   # the delay slots are part of their branches
        self.assertEqual(pcs(fn, fn.labels), [BASE, BASE + 4, BASE + 0x10])
        self.assertEqual(sorted(lay.entries), [0x10000, 0x10004, 0x10010])

    def test_unconditional_branch_has_no_fall_through(self):
        a = g.Asm().at(BASE, [g.beq("zero", "zero", BASE, BASE + 0x10), g.nop(), 0xFFFFFFFF, 0xFFFFFFFF,
                              g.jr("ra"), g.nop()])
        prog, disc, _ = discover(a)
        fn = disc.functions[0x10000]
        self.assertFalse(fn.bails)               # the words after the branch are never reached
        self.assertEqual(pcs(fn, fn.labels), [BASE, BASE + 0x10])

    def test_flow_into_another_entry_leaves_the_function(self):
        # f falls through into g's entry and tail-jumps to it: neither copies g's code
        a = g.Asm().at(BASE, [g.jal(BASE + 0x40), g.nop(), g.j(BASE + 0x20), g.nop()])
        a.at(BASE + 0x20, [g.addiu("v0", "zero", 2), g.jr("ra"), g.nop()])
        a.at(BASE + 0x40, [g.addiu("v0", "zero", 3)])  # falls into 0x44
        a.at(BASE + 0x44, [g.jr("ra"), g.nop()])
        prog, disc, _ = discover(a, seeds=(BASE, BASE + 0x20, BASE + 0x44))
        self.assertEqual(pcs(disc.functions[0x10000], disc.functions[0x10000].standalone), [BASE, BASE + 8])
        self.assertEqual(pcs(disc.functions[0x10040], disc.functions[0x10040].standalone), [BASE + 0x40])

    def test_untranslatable_code_is_left_to_dispatch(self):
        a = g.Asm().at(BASE, [g.bne("a0", "zero", BASE, BASE + 0x10), g.nop(), g.jr("ra"), g.nop()])
        a.at(BASE + 0x10, [0x4C000000])                      # COP3: rejected, translated as its exception
        a.at(BASE + 0x20, [g.j(BASE), g.jr("ra"), g.nop()])  # a jump in a delay slot
        a.at(BASE + 0x40, [g.jr("ra"), 0x0000000C])          # a system call in a delay slot
        a.at(BASE + 0x60, [0x44000000])                      # a seed at a rejected word
        prog, disc, lay = discover(a, seeds=(BASE, BASE + 0x20, BASE + 0x40, BASE + 0x60))
        fn = disc.functions[0x10000]
        self.assertFalse(fn.bails)
        self.assertIn(BASE + 0x10, pcs(fn, fn.standalone))  # the block ends after it
        self.assertNotIn(BASE + 0x14, pcs(fn, fn.standalone))
        self.assertEqual(pcs(disc.functions[0x10020], disc.functions[0x10020].bails), [BASE + 0x20])
        self.assertTrue(disc.functions[0x10040].untranslated)
        self.assertIn(0x10040, lay.entries)                  # the untranslated stub keeps its key
        self.assertFalse(disc.functions[0x10060].untranslated)

    def test_shared_code_label_belongs_to_the_nearest_entry(self):
        # f jumps into the middle of h's loop: h keeps the loop, f leaves for its label there
        a = g.Asm().at(BASE, [g.j(BASE + 0x108), g.nop()])
        h = BASE + 0x100
        a.at(h, [g.addiu("t0", "zero", 3), g.nop(), g.addiu("t0", "t0", -1),
                 g.bne("t0", "zero", h + 0xC, h + 8), g.nop(), g.jr("ra"), g.nop()])
        prog, disc, lay = discover(a, seeds=(BASE, h))
        self.assertEqual(pcs(disc.functions[0x10000], disc.functions[0x10000].standalone), [BASE])
        owner = lay.entries[0x10108]
        self.assertEqual(owner[0].key, 0x10100)


class JumpTables(unittest.TestCase):
    def test_bounded_table_adds_its_targets(self):
        text = g.game_text()
        prog = game_program("T", parse_exe(g.exe_image(text)), "t.exe")
        disc = Discovery(prog).run([Seed(BASE)])
        sw = disc.functions[0x10080]
        self.assertEqual(len(sw.tables), 1)
        _, base, targets = sw.tables[0]
        self.assertEqual(base, BASE + 0x100)
        self.assertEqual(targets, [BASE + 0xA8, BASE + 0xB4, BASE + 0xC0])
        self.assertTrue({BASE + 0xA8, BASE + 0xB4, BASE + 0xC0} <= set(pcs(sw, sw.labels)))
        lay = Layout(prog, disc)
        for t in targets:
            self.assertIsInstance(lay.entries[t & 0x1FFFFF], tuple)   # a resume point of the switch

    def test_table_without_a_bound_is_not_guessed(self):
        a = g.Asm().at(BASE, [g.lui("v1", 0x8001), g.sll("a0", "a0", 2), g.addiu("v1", "v1", 0x100),
                              g.addu("v1", "v1", "a0"), g.lw("v0", 0, "v1"), g.nop(), g.jr("v0"), g.nop()])
        a.at(BASE + 0x100, [BASE + 0x40, BASE + 0x50])
        prog = program(a)
        region, off = prog.locate(BASE + 0x18)
        self.assertIsNone(find_jump_table(prog, region, off))

    @unittest.skipUnless(os.environ.get("FERRULE_GEN_WORKLOAD_EXE"), "the compiled workload is built by cmake")
    def test_compiled_switch(self):
        with open(os.environ["FERRULE_GEN_WORKLOAD_EXE"], "rb") as f:
            exe = parse_exe(f.read())
        prog = game_program("W", exe, "workload.exe")
        disc = Discovery(prog).run([Seed(exe.pc0)])
        tables = [t for fn in disc.functions.values() for t in fn.tables]
        self.assertEqual(len(tables), 1)
        self.assertEqual(len(tables[0][2]), 8)      # case 0..7 of classify()


class Pointers(unittest.TestCase):
    """Entries that only a pointer reaches: constants built in code, tables of callbacks in data."""

    def test_constant_in_a_register_reaches_its_function(self):
        a = g.Asm().at(BASE, [g.lui("t9", 0x8001), g.ori("t9", "t9", 0x40), g.jalr("t9"), g.nop(),
                              g.jr("zero"), g.nop()])
        a.at(BASE + 0x40, [g.addiu("v0", "zero", 9), g.jr("ra"), g.nop()])
        _, disc, _ = discover(a)
        self.assertEqual(sorted(disc.functions), [0x10000, 0x10040])
        self.assertEqual(disc.found["pointers"], 1)

    def test_callback_table_in_data(self):
        table = BASE + 0x200
        a = g.Asm().at(BASE, [g.lui("t0", 0x8001), g.lw("t9", 0x200, "t0"), g.nop(), g.jalr("t9"), g.nop(),
                              g.jr("ra"), g.nop()])
        a.at(BASE + 0x100, [g.addiu("v0", "zero", 1), g.jr("ra"), g.nop()])
        a.at(BASE + 0x140, [g.addiu("v0", "zero", 2), g.jr("ra"), g.nop()])
        a.at(BASE + 0x180, [g.addiu("zero", "t0", 1), g.jr("ra"), g.nop()])    # writes r0: data
        a.at(BASE + 0x1C0, [g.beq("zero", "zero", BASE + 0x1C0, 0x80300000), g.nop()])  # leaves the image
        a.at(BASE + 0x1E0, [0x12345678, 0xFFFFFFFF])                             # data
        a.at(table, [BASE + 0x100, BASE + 0x140, BASE + 0x180, BASE + 0x1C0, BASE + 0x1E0,
                     BASE + 0x4, BASE + 0x142])   # into main's body; misaligned
        _, disc, lay = discover(a)
        self.assertEqual(sorted(disc.functions), [0x10000, 0x10100, 0x10140])
        self.assertEqual(sorted(disc.rejected), [BASE + 0x180, BASE + 0x1C0, BASE + 0x1E0])
        self.assertNotIn(0x10004, lay.entries)      # a word pointing into a function is no entry


def switch(prologue, bound_and_scale, count_reg="a0"):
    """A switch whose table at BASE+0x200 holds three cases; the code before the JR is given."""
    code = prologue + bound_and_scale + [g.lw("v0", 0, "v1"), g.nop(), g.jr("v0"), g.nop()]
    a = g.Asm().at(BASE, code)
    cases = [BASE + 0x100, BASE + 0x110, BASE + 0x120]
    for c in cases:
        a.at(c, [g.addiu("v0", "zero", c & 0xFF), g.jr("ra"), g.nop()])
    a.at(BASE + 0x200, cases + [BASE + 0x130])   # a fourth word past the bound
    a.at(BASE + 0x130, [g.jr("ra"), g.nop()])
    return a


DEFAULT = BASE + 0xF0   # the default case: a return


class SwitchForms(unittest.TestCase):
    def table_of(self, a):
        prog = program(a)
        jr = max(k for k, w in a.words.items() if k < BASE + 0x100 and w == g.jr("v0"))
        region, off = prog.locate(jr)
        return find_jump_table(prog, region, off)

    def test_forms(self):
        base = [g.lui("v1", 0x8001), g.addiu("v1", "v1", 0x200)]
        here = lambda n: BASE + 4 * n
        forms = {
            "sltiu, branch to the default": (
                [g.sltiu("v0", "a0", 3), g.beq("v0", "zero", here(1), DEFAULT), g.sll("a0", "a0", 2)] + base
                + [g.addu("v1", "v1", "a0")], 3),
            "base spilled to the stack and reloaded": (
                base + [g.sw("v1", 16, "sp"), g.addiu("v1", "zero", 7), g.sltiu("v0", "a0", 3),
                        g.beq("v0", "zero", here(5), DEFAULT), g.sll("a0", "a0", 2), g.lw("v1", 16, "sp"),
                        g.nop(), g.addu("v1", "v1", "a0")], 3),
            "index spilled and reloaded twice": (
                [g.sw("a0", 24, "sp"), g.lw("v0", 24, "sp"), g.nop(), g.sltiu("v0", "v0", 3),
                 g.beq("v0", "zero", here(4), DEFAULT), g.nop(), g.lw("v0", 24, "sp"), g.nop(),
                 g.sll("a0", "v0", 2)] + base + [g.addu("v1", "a0", "v1")], 3),
            "sltu against a register": (
                [g.addiu("t0", "zero", 3), g.sltu("v0", "a0", "t0"), g.beq("v0", "zero", here(2), DEFAULT),
                 g.sll("a0", "a0", 2)] + base + [g.addu("v1", "v1", "a0")], 3),
            "sltu reversed (index above the last case)": (
                [g.addiu("t0", "zero", 2), g.sltu("v0", "t0", "a0"), g.bne("v0", "zero", here(2), DEFAULT),
                 g.sll("a0", "a0", 2)] + base + [g.addu("v1", "v1", "a0")], 3),
            "andi mask": (
                [g.andi("a0", "a0", 3), g.sll("a0", "a0", 2)] + base + [g.addu("v1", "v1", "a0")], 4),
            "default first, the check branches to the table": (
                [g.sltiu("v0", "a0", 3), g.bne("v0", "zero", here(1), here(5)), g.nop(),
                 g.jr("ra"), g.nop(), g.sll("a0", "a0", 2)] + base + [g.addu("v1", "v1", "a0")], 3),
        }
        for name, (code, count) in forms.items():
            with self.subTest(name):
                tab = self.table_of(switch(code, []))
                self.assertIsNotNone(tab)
                self.assertEqual((tab.base, tab.count, tab.index_reg), (BASE + 0x200, count, 4))

    def test_bound_and_base_far_before_the_jump(self):
        # forty instructions between the table's address and its load: the bound is still found
        code = [g.sltiu("v0", "a0", 3), g.beq("v0", "zero", BASE + 4, DEFAULT), g.sll("a0", "a0", 2),
                g.lui("v1", 0x8001), g.addiu("v1", "v1", 0x200), g.addu("v1", "v1", "a0")]
        a = switch(code + [g.addu("t1", "t2", "t3")] * 36, [])
        disc = Discovery(program(a)).run([Seed(BASE)])
        (_, _, targets), = disc.functions[0x10000].tables
        self.assertEqual(targets, [BASE + 0x100, BASE + 0x110, BASE + 0x120])   # not the fourth word

    def test_value_set_before_a_label_does_not_hide_the_index(self):
        # a3 is 1 on the way that falls in, not on the branch to the label: the table is read from
        # the code after the label (without a bound), not taken for the constant's
        label = BASE + 0x80
        a = switch([], [])
        a.at(BASE, [g.addiu("a3", "zero", 1)] + [g.addu("t1", "t2", "t3")] * 29
             + [g.bne("a0", "zero", BASE + 0x78, label), g.nop()])
        a.at(label, [g.sll("v0", "a3", 2), g.lui("v1", 0x8001), g.addiu("v1", "v1", 0x200),
                     g.addu("v1", "v1", "v0"), g.lw("v0", 0, "v1"), g.nop(), g.jr("v0"), g.nop()])
        disc = Discovery(program(a)).run([Seed(BASE)])
        (_, _, targets), = disc.functions[0x10000].tables
        self.assertEqual(targets[:3], [BASE + 0x100, BASE + 0x110, BASE + 0x120])

    def test_unbounded_table_seeds_its_plausible_targets(self):
        code = [g.sll("a0", "a0", 2), g.lui("v1", 0x8001), g.addiu("v1", "v1", 0x200), g.addu("v1", "v1", "a0")]
        a = switch(code, [])
        a.at(BASE + 0x20C, [0xFFFFFFFF])                     # the table ends at a word that is no code
        self.assertIsNone(self.table_of(a))                  # no bound: not a recognised table
        prog = program(a)
        disc = Discovery(prog).run([Seed(BASE)])
        (_, base, targets), = disc.functions[0x10000].tables
        self.assertEqual(targets, [BASE + 0x100, BASE + 0x110, BASE + 0x120])


def held_twice(disc):
    """Addresses of instructions that more than one function translates (delay slots aside)."""
    seen, twice = set(), set()
    for fn in disc.functions.values():
        for off in fn.standalone:
            (twice if off in seen else seen).add(off)
    return sorted(BASE + o for o in twice)


def holder(disc, addr):
    return [fn.entry_pc for fn in disc.functions.values() if addr - BASE in fn.standalone]


class SharedCode(unittest.TestCase):
    """Code several functions reach is translated once: a body they only jump to becomes a
    function; code another function holds is left for through the dispatcher."""

    def test_cases(self):
        A, B, C, T, U = BASE, BASE + 0x20, BASE + 0x80, BASE + 0x40, BASE + 0x60
        ret = [g.jr("ra"), g.nop()]
        cases = {
            # name: (words by address, seeds, entries, {address: entry of the function holding it})
            "two entries jump to one body": (
                {A: [g.addiu("v0", "zero", 1), g.j(T), g.nop()],
                 B: [g.addiu("v0", "zero", 2), g.j(T), g.nop()],
                 T: [g.addu("v0", "v0", "v0")] + ret},
                (A, B), [A, B, T], {T: T, T + 4: T, A: A}),
            "a chain of shared bodies": (
                {A: [g.j(T), g.nop()], B: [g.j(T), g.nop()],
                 T: [g.addiu("v0", "v0", 1), g.j(U), g.nop()],
                 C: [g.j(U), g.nop()],
                 U: [g.addiu("v0", "v0", 2)] + ret},
                (A, B, C), [A, B, T, U, C], {T: T, U: U}),
            "an unconditional branch counts as a jump": (
                {A: [g.beq("zero", "zero", A, T), g.nop()], B: [g.j(T), g.nop()],
                 T: [g.addiu("v0", "v0", 1)] + ret},
                (A, B), [A, B, T], {T: T}),
            "a body one function falls into stays there": (
                {A: [g.addiu("v0", "zero", 1), g.addiu("v0", "v0", 1), g.j(T - 8), g.nop(),
                     g.addiu("v0", "v0", 7), g.nop(), g.nop(), g.nop(), g.nop(), g.nop(),
                     g.addiu("v0", "v0", 3), g.addiu("v0", "v0", 4)],   # falls into T
                 B + 0x100: [g.j(T), g.nop()],
                 T: [g.addu("v0", "v0", "v0")] + ret},
                (A, B + 0x100), [A, B + 0x100], {T: A, T + 4: A}),
            "the only function falling in keeps the body": (
                {A: [g.j(T), g.nop()] + [g.addiu("v0", "v0", 1)] * 6 + ret,   # the larger one jumps
                 T - 4: [g.addiu("v0", "v0", 9)],                             # U falls into T
                 T: [g.addu("v0", "v0", "v0")] + ret},
                (A, T - 4), [A, T - 4], {T: T - 4}),
            "a loop through another entry is not cut in two": (
                {A: [g.addiu("t0", "t0", -1), g.j(T), g.nop()],
                 T: [g.addiu("v0", "v0", 1), g.bne("t0", "zero", T + 4, A), g.nop()] + ret,
                 C: [g.j(T), g.nop()]},
                (A, C), [A, C], {T: A, T + 4: A, C: C}),
            "a loop around a shared target stays in one function": (
                {A: [g.addiu("t0", "zero", 3), g.addiu("v0", "v0", 1), g.j(T), g.nop()],
                 T: [g.addiu("t0", "t0", -1), g.bne("t0", "zero", T + 4, A + 4), g.nop()] + ret,
                 C: [g.j(T), g.nop()]},
                (A, C), [A, C], {T: A, A + 4: A, C: C}),
            "a jump into a loop of the same function stays inside it": (
                {A: [g.addiu("t0", "zero", 3), g.j(T + 4), g.nop()],
                 T: [g.addiu("v0", "v0", 1), g.addiu("t0", "t0", -1), g.bne("t0", "zero", T + 8, T), g.nop()] + ret},
                (A,), [A], {T: A, T + 4: A}),
        }
        for name, (words, seeds, entries, held) in cases.items():
            with self.subTest(name):
                a = g.Asm()
                for at, ws in words.items():
                    a.at(at, ws)
                prog, disc, lay = discover(a, seeds=seeds)
                self.assertEqual(sorted(disc.functions), sorted(e & 0x1FFFFF for e in entries))
                self.assertEqual(held_twice(disc), [])
                for addr, entry in held.items():
                    self.assertEqual(holder(disc, addr), [entry], hex(addr))
                # every stop leads to a key that runs the code there
                for fn in disc.functions.values():
                    for off in fn.leaves_to:
                        key = fn.region.key(off)
                        self.assertIn(key, lay.entries, hex(fn.region.pc(off)))
                        self.assertIn(off, lay.function_of(key).labels)
                self.assertEqual(disc.found["shared"], len(entries) - len(seeds))

    def test_unbounded_tables_of_neighbours_are_not_read_as_one(self):
        # f's table (no bound) is followed by g's: f keeps its own cases, g's stay g's
        code = [g.sll("a0", "a0", 2), g.lui("v1", 0x8001), g.addiu("v1", "v1", 0x300), g.addu("v1", "v1", "a0"),
                g.lw("v0", 0, "v1"), g.nop(), g.jr("v0"), g.nop()]
        f_cases = [BASE + 0x40, BASE + 0x50]
        gf = BASE + 0x100
        g_cases = [gf + 0x40, gf + 0x50]
        a = g.Asm().at(BASE, code).at(gf, code[:2] + [g.addiu("v1", "v1", 0x308)] + code[3:])
        for c in f_cases + g_cases:
            a.at(c, [g.addiu("v0", "zero", c & 0xFF), g.addiu("v0", "v0", 1), g.addiu("v0", "v0", 2)] + [g.jr("ra"), g.nop()])
        a.at(BASE + 0x300, f_cases + g_cases + [0xFFFFFFFF])
        _, disc, _ = discover(a, seeds=(BASE, gf))
        self.assertEqual(disc.functions[0x10000].tables[0][2], f_cases)
        self.assertEqual(disc.functions[0x10100].tables[0][2], g_cases)
        self.assertEqual(held_twice(disc), [])

    def test_a_shared_tail_between_cases_does_not_end_the_table(self):
        # both cases and another function jump to T, which lies between the cases: T becomes an
        # entry, and the case after it stays in the table
        f, other, tab = BASE, BASE + 0x100, BASE + 0x200
        c0, t, c1 = f + 0x20, f + 0x2C, f + 0x34
        a = g.Asm().at(f, [g.lui("v1", tab >> 16), g.addiu("v1", "v1", tab & 0xFFFF), g.sll("a0", "a0", 2),
                           g.addu("v1", "v1", "a0"), g.lw("v1", 0, "v1"), g.nop(), g.jr("v1"), g.nop()])
        a.at(c0, [g.addiu("v0", "zero", 1), g.j(t), g.nop()])
        a.at(t, [g.jr("ra"), g.nop()])
        a.at(c1, [g.addiu("v0", "zero", 2), g.j(t), g.nop()])
        a.at(other, [g.j(t), g.nop()])
        a.at(tab, [c0, c1])
        _, disc, lay = discover(a, seeds=(f, other))
        self.assertEqual(disc.found["shared"], 1)   # T
        self.assertEqual(disc.functions[f & 0x1FFFFF].tables[0][2], [c0, c1])
        self.assertEqual(holder(disc, c1), [f])
        self.assertEqual(held_twice(disc), [])
        for fn in disc.functions.values():   # every case runs translated code
            for _, _, targets in fn.tables:
                for c in targets:
                    key = c & 0x1FFFFF
                    self.assertIn(key, lay.entries, hex(c))

    def test_a_case_past_an_entry_that_falls_into_it_keeps_a_key(self):
        # a seed S inside the switch's function ends its table before C1; S falls into C1, which
        # gets a label there so the JR's dispatch still runs translated code
        f, tab = BASE, BASE + 0x200
        c0, s, c1 = f + 0x20, f + 0x2C, f + 0x30
        a = g.Asm().at(f, [g.lui("v1", tab >> 16), g.addiu("v1", "v1", tab & 0xFFFF), g.sll("a0", "a0", 2),
                           g.addu("v1", "v1", "a0"), g.lw("v1", 0, "v1"), g.nop(), g.jr("v1"), g.nop()])
        a.at(c0, [g.addiu("v0", "zero", 1), g.jr("ra"), g.nop()])
        a.at(s, [g.addiu("v0", "v0", 5)])
        a.at(c1, [g.addiu("v0", "v0", 2), g.jr("ra"), g.nop()])
        a.at(tab, [c0, c1])
        _, disc, lay = discover(a, seeds=(f, s))
        self.assertEqual(holder(disc, c1), [s])
        self.assertEqual(held_twice(disc), [])
        key = c1 & 0x1FFFFF
        self.assertIn(key, lay.entries)
        self.assertIn(c1 - BASE, lay.function_of(key).labels)


class WholeImage(unittest.TestCase):
    def test_sweep_finds_code_that_nothing_points_at(self):
        # 0x40 is reached by a pointer the code computes at run time (no constant names it)
        a = g.Asm().at(BASE, [g.addiu("t9", "a0", 0x40), g.jalr("t9"), g.nop(), g.jr("zero"), g.nop()])
        a.at(BASE + 0x40, [g.addiu("v0", "zero", 9), g.jr("ra"), g.nop()])
        a.at(BASE + 0x80, [0xFFFFFFFF, 0x4C000000, 0x12345678])   # data: never a function
        _, reach, _ = discover(a)
        self.assertEqual(sorted(reach.functions), [0x10000])
        _, whole, lay = discover(a, whole=True)
        self.assertEqual(sorted(whole.functions), [0x10000, 0x10040])
        self.assertNotIn(0x10080, lay.entries)

    def test_function_after_a_data_block(self):
        a = g.Asm().at(BASE, [g.jr("ra"), g.nop()])
        a.at(BASE + 0x08, [0x00000005, 0x7FFFFFFF, 0x00000003])     # data, no padding after it
        a.at(BASE + 0x14, [g.addiu("sp", "sp", -8), g.addiu("v0", "zero", 4), g.jr("ra"),
                           g.addiu("sp", "sp", 8)])
        _, disc, _ = discover(a, whole=True)
        self.assertEqual(sorted(disc.functions), [0x10000, 0x10014])
        self.assertEqual(disc.found["sweep"], 1)


@unittest.skipUnless(os.environ.get("FERRULE_GEN_DISCOVER_EXE"), "the discovery program is built by cmake")
class CompiledWithoutSymbols(unittest.TestCase):
    """The compiled discovery program from its entry alone: every function gets its key."""

    def test_every_function_is_found_from_the_entry(self):
        sys.path.insert(0, str(g.SOURCE_DIR / "tests" / "bios"))
        import make_profile
        with open(os.environ["FERRULE_GEN_DISCOVER_EXE"], "rb") as f:
            exe = parse_exe(f.read())
        syms = make_profile.read_symbols(os.environ["FERRULE_GEN_DISCOVER_ELF"])
        functions = {n: a for n, (a, kind) in syms.items() if kind == make_profile.STT_FUNC}
        prog = game_program("D", exe, "discover.exe")
        disc = Discovery(prog).run([Seed(exe.pc0)])
        lay = Layout(prog, disc)
        missing = sorted(n for n, a in functions.items() if prog.key_of(a) not in lay.entries)
        self.assertEqual(missing, [])
        self.assertGreaterEqual(disc.found["pointers"], 5)       # callbacks, registers, after_data
        cases = {t for fn in disc.functions.values() for _, _, ts in fn.tables for t in ts}
        self.assertEqual(len(cases), 6 + 4 + 3)                  # sw_spilled, sw_masked, sw_default_first
        self.assertTrue(all(prog.key_of(t) in lay.entries for t in cases))
        self.assertNotIn(prog.key_of(syms["discover_data"][0]), lay.entries)   # the data is no code
        left = {fn.region.pc(o) for fn in disc.functions.values() for o in fn.bails}
        self.assertEqual(left, set())


class BiosModel(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()
        rom, self.names = g.synthetic_bios()
        g.write(self.tmp / "bios.bin", rom)
        g.write(self.tmp / "seeds.txt", "BFC00180\n80000540 kernel_entry\n")
        g.write(self.tmp / ".gitignore", "")
        prof = g.write(self.tmp / "profile.toml", g.bios_profile("bios.bin", "out", "seeds.txt"))
        self.prog, seeds, keys, _ = bios_job(load_bios_config(prof))
        self.disc = Discovery(self.prog).run(seeds, keys)
        self.lay = Layout(self.prog, self.disc)

    def tearDown(self):
        self.tmp.cleanup()

    def test_keys_of_the_copies(self):
        p = self.prog
        self.assertEqual(p.key_of(0x80000540), 0x540)
        self.assertEqual(p.key_of(g.KERNEL_ROM + 0x40), 0x540)          # the kernel's ROM copy: RAM key
        self.assertEqual(p.key_of(g.SHELL_RAM + 4), 0x1FC20004)         # the shell in RAM: ROM key
        self.assertEqual(p.key_of(0xBFC00180), 0x1FC00180)
        self.assertEqual(p.key_of(0xA0000540), 0x540)

    def test_functions_and_names(self):
        keys = sorted(self.disc.functions)
        # reset, its two ROM callees, the handler, the kernel entry and its callee, the C0 table's
        # two functions and the shell
        self.assertEqual(keys, [0x540, 0x560, 0x580, 0x1FC00000, 0x1FC00080, 0x1FC000A0, 0x1FC00180,
                                0x1FC20000])
        k = self.disc.functions[0x540]
        self.assertEqual(k.entry_pc, 0x80000540)            # runs in RAM
        # its return point after the call resumes at the ROM address of the instruction
        (off,) = [o for o in k.labels if o != k.entry_off]
        self.assertEqual(k.region.resume(off), g.KERNEL_ROM + 0x50)
        self.assertEqual(k.region.key(off), 0x550)

    def test_alias_and_install_slots(self):
        self.assertEqual(self.lay.entries[0x80], ("alias", 0x1FC00180))
        for slot in (0xA0, 0xB0, 0xC0):
            self.assertNotIn(slot, self.lay.entries)
            self.assertIsNone(self.prog.locate(0x80000000 | slot))

    def test_whole_image_keys_each_copy_once(self):
        seeds = [Seed(0xBFC00000)]
        disc = Discovery(self.prog, whole_image=True).run(seeds, [a.target_key for a in self.prog.bios_info.bios_aliases])
        for fn in disc.functions.values():
            # the ROM bytes of a copy are translated under the copy's keys only
            self.assertEqual(self.prog.locate(fn.entry_pc), (fn.region, fn.entry_off), hex(fn.key))
        self.assertLessEqual(set(self.disc.functions), set(disc.functions))

    def test_kernel_bodies_cover_each_kernel_key(self):
        from recomp.dispatch import kernel_bodies
        bodies = kernel_bodies(self.prog, self.lay)
        self.assertEqual([b[0] for b in bodies], [0x540, 0x550, 0x560, 0x580])
        self.assertEqual(bodies[0], (0x540, 0x540, 0x560))
        self.assertEqual(bodies[1], (0x550, 0x540, 0x560))   # a resume key: its function's body


    def test_shell_bodies_give_the_ram_range_and_rom_bytes_of_each_shell_key(self):
        from recomp.dispatch import shell_bodies
        lo, hi = self.disc.functions[0x1FC20000].span()
        self.assertEqual((lo, hi <= g.SHELL_SIZE), (0, True))
        keys = sorted(k for k in self.lay.entries if 0x1FC20000 <= k < 0x1FC20000 + g.SHELL_SIZE)
        self.assertGreater(len(keys), 1)  # the entry and the loop's label: each runs the whole body
        self.assertEqual(shell_bodies(self.prog, self.lay),
                         [(k, 0x30000 + lo, 0x30000 + hi, 0x20000 + lo) for k in keys])

if __name__ == "__main__":
    unittest.main()
