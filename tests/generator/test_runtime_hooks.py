"""The runtime calls that game.toml places in translated code: the native VSync query at
[load_accel.vsync_query] func (its configuration and the try at the entry) and the data-shard
entry and return calls of [data_shards] funcs."""
import re
import unittest

import gentest as g

HOOKS = """
[load_accel.vsync_query]
func = "0x80010040"
counter_addr = "0x80090010"
gpustat_ptr_addr = "0x80090014"
timer1_ptr_addr = "0x80090018"
timer1_cache_addr = "0x8009001C"

[data_shards]
funcs = ["0x80010080"]
"""


class RuntimeHooks(unittest.TestCase):
    def setUp(self):
        self.tmp = g.TempDir()

    def tearDown(self):
        self.tmp.cleanup()

    def functions(self, extra):
        cfg = g.game_project(self.tmp.path, patches=extra)
        code, out, err = g.run_tool("generate", "--project-root", self.tmp.path, "--config", cfg, "--json-progress")
        self.assertEqual(code, 0, err + "\n".join(out[-2:]))
        text = "".join(p.read_text() for p in sorted((self.tmp / "ferrule" / "generated").glob("*_part_*.c")))
        return {m.group(1): m.group(2) for m in re.finditer(r"void \w+_func_(\w+)\(CPUState \*cpu\) \{(.*?)\n\}", text, re.S)}

    def test_hooks_at_the_configured_functions_only(self):
        fns = self.functions(HOOKS)
        vsync, shard, main = fns["00010040"], fns["00010080"], fns["00010000"]
        self.assertIn("psx_vsync_query_hle_configure(0x80010040u, 0x80090010u, 0x80090014u, 0x80090018u, 0x8009001Cu);",
                      vsync)
        self.assertIn("if (psx_vsync_query_hle_try(cpu, 0x80010040u))", vsync)
        # at the entry only, before anything is charged
        self.assertLess(vsync.index("psx_vsync_query_hle_try"), vsync.index("++g_psx_cyc_bb_defer"))
        self.assertIn("if (cpu->pc == 0 || cpu->pc == 0x80010040u) {", vsync)
        self.assertNotIn("datashard", vsync)
        self.assertIn("if (psx_datashard_enter(cpu, 0x80010080u))", shard)
        self.assertLess(shard.index("psx_datashard_enter"), shard.index("++g_psx_cyc_bb_defer"))
        # each of the switch's three returns through ra closes the capture; its jump through v0 does not
        self.assertEqual(shard.count("psx_datashard_ret(cpu);"), 3)
        self.assertNotIn("vsync", shard)
        for hook in ("vsync", "datashard"):
            self.assertNotIn(hook, main)

    def test_no_tables_no_hooks(self):
        fns = self.functions("")
        for body in fns.values():
            self.assertNotIn("vsync_query_hle", body)
            self.assertNotIn("datashard", body)


if __name__ == "__main__":
    unittest.main()
