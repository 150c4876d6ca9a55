"""Widescreen sites of translated code: game.toml's lists as the generator reads them (capped and
masked like the engine's) and the hooks it places at them."""
import tempfile
import unittest
from pathlib import Path

import gentest  # noqa: F401  (the generator's import path)
from recomp import widescreen
from recomp.configs import load_game_config
from recomp.mips import decode

GAME = """[game]
name = "t"
exe = "t.exe"
load_address = "0x80010000"
entry_pc = "0x80010000"
text_size = "0x1000"
stack_base = "0x801FFFF0"
[recompiler]
seeds = "t.seeds"
[widescreen]
sprite_tag_funcs = ["0x00010200"]
[widescreen.cull]
slti_sites = [{slti}]
depth_sites = ["0xA0010204"]
[[widescreen.cull.keep]]
address = "0x80010044"
expected = "0x0085102A"
result = 1
[widescreen.backdrop]
x_sites = ["0x8001004C"]
[widescreen.bg2d]
count_site = "0x80010404"
startcol_site = "0x80010408"
cap_site = "0x8001040C"
init_func = "0x80010300"
ring_cols = 32
"""


class Sites(unittest.TestCase):
    def load(self):
        slti = ", ".join(f'"0x{0x80010000 + 8 * k:08X}"' for k in range(70))
        with tempfile.TemporaryDirectory() as d:
            p = Path(d) / "game.toml"
            p.write_text(GAME.format(slti=slti))
            (Path(d) / "t.seeds").write_text("")
            return load_game_config(p).widescreen

    def test_lists_are_capped_and_masked(self):
        ws = self.load()
        self.assertEqual(ws.at(0x80010000 + 8 * 63), {"slti"})
        self.assertEqual(ws.at(0x80010000 + 8 * 64), set(), "the engine keeps the first 64")
        self.assertEqual(ws.at(0x00010204), {"depth"}, "KSEG aliases are one site")
        self.assertEqual(ws.at(0x80010044), {"keep"})
        self.assertEqual(ws.at(0x8001004C), {"backdrop_x"})
        self.assertTrue(ws.tags_sprites(0x80010200))
        self.assertFalse(ws.tags_sprites(0x80010204))

    def test_hooks_replace_the_result(self):
        slti = decode(0x28820140, 0x80010000)  # slti v0, a0, 320
        lines = ["STEP(1);", "r[2] = (uint32_t)((int32_t)r[4] < 320);"]
        out = widescreen.rewrite(slti, lines, {"slti"})
        self.assertIn("  ws_r = psx_ws_cull_slti((int32_t)ws_a, 320) != 0;", out)
        self.assertEqual(out[-2:], ["  r[2] = (uint32_t)ws_r;", "}"])
        self.assertEqual(widescreen.rewrite(slti, lines, set()), lines, "no site: unchanged")
        self.assertEqual(widescreen.rewrite(slti, lines, {"plane_nx"}), lines, "a kind of another form")

    def test_operands_are_read_before_the_instruction_writes(self):
        sub = decode(0x00042023, 0x80010000)  # subu a0, zero, a0
        out = widescreen.rewrite(sub, ["STEP(1);", "r[4] = 0u - r[4];"], {"negsub"})
        self.assertEqual(out, ["STEP(1);", "{", "  const uint32_t ws_b = r[4];", "  r[4] = 0u - r[4];",
                               "  r[4] = (uint32_t)(-psx_ws_x_margin()) - ws_b;", "}"])

    def test_backdrop_store_charges_like_every_store(self):
        sh = decode(0xA7240030, 0x800100E4)  # sh a0, 48(t9)
        out = widescreen.rewrite(sh, ["SH(4, 25, 48, 800100E4);"], {"backdrop_x"})
        self.assertEqual(out, ["PSX_GEN_SH(r[25] + 0x00000030u, (uint32_t)psx_ws_backdrop_x("
                               "(int32_t)(r[4] & 0xFFFFu)) & 0xFFFFu, 0x800100E4u);"])


    def test_background_sites(self):
        ws = self.load()
        self.assertEqual(ws.at(0x80010404), {"bg2d_cols"})
        self.assertEqual(ws.at(0x0001040C), {"bg2d_cap"})
        self.assertTrue(ws.inits_background(0x00010300))
        self.assertFalse(ws.inits_background(0x80010304))
        self.assertEqual(ws.bg2d_col_mask, 31)

    def test_background_hooks_take_the_computed_value(self):
        addiu = decode(0x24420015, 0x80010060)  # addiu v0, v0, 21
        lines = ["STEP(1);", "r[2] = r[2] + 0x00000015u;"]
        self.assertEqual(widescreen.rewrite(addiu, lines, {"bg2d_cols"}),
                         lines + ["r[2] = (uint32_t)psx_ws_bg2d_cols((int32_t)r[2]);"])
        andi = decode(0x3043001F, 0x80010064)  # andi v1, v0, 31
        out = widescreen.rewrite(andi, ["r[3] = r[2] & 0x1Fu;"], {"bg2d_startcol"}, col_mask=31)
        self.assertEqual(out[-1], "r[3] = (uint32_t)psx_ws_bg2d_startcol((int32_t)r[3], 0x0000001Fu);")
        lw = decode(0x8C850010, 0x80010070)  # lw a1, 16(a0) into a delayed destination
        self.assertEqual(widescreen.rewrite(lw, ["LW;"], {"bg2d_stream_left"}, load_dest="ld"),
                         ["LW;", "ld = (uint32_t)psx_ws_bg2d_stream_left((int32_t)ld);"])
        slti = decode(0x288203E8, 0x80010068)  # slti v0, a0, 1000
        self.assertEqual(widescreen.rewrite(slti, ["STEP(1);", "r[2] = ..."], {"bg2d_cap"}),
                         ["STEP(1);", "r[2] = (uint32_t)psx_ws_bg2d_undercap((int32_t)r[4], (int32_t)0x000003E8u);"])
        sw = decode(0xAC820000, 0x80010074)  # sw v0, 0(a0): no result to hook
        self.assertEqual(widescreen.rewrite(sw, ["SW;"], {"bg2d_cols"}), ["SW;"])


if __name__ == "__main__":
    unittest.main()
