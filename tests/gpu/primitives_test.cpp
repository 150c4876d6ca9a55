// The primitive executor's decode of fills, polygons, lines, rectangles and copies into renderer
// calls, through the recording renderer.
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

// Packs two coordinates, or a width and a height, into one GP0 word with y in the upper half. Each
// is cut to 16 bits, so a negative value keeps its two's complement form: xy(-1, 0) is 0x0000FFFF.
// Without the mask on x, its sign bits would run into y.
uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)y & 0xFFFFu) << 16 | ((uint32_t)x & 0xFFFFu); }
// A texcoord word: u in bits 0-7, v in bits 8-15, hi in the upper half. The polygon cases put the
// CLUT in hi of the first vertex and the texture page in hi of the second. u and v are not masked,
// so keep them within 0 to 255; a u of 256 would add 1 to v.
uint32_t tc(int32_t u, int32_t v, uint32_t hi = 0) { return hi << 16 | (uint32_t)v << 8 | (uint32_t)u; }

// One GP0 stream and the exact renderer calls it must cause, in order. An empty calls list means
// that nothing may reach the renderer, not even the setters that precede a draw.
struct Case {
  const char *name;
  std::vector<uint32_t> words;
  Calls calls;
};

class PrimitivesTest : public GpuTest {
 protected:
  // Cases share one GPU, so each starts with a GP1 reset. An offset, flip, page or drawing area
  // set by one case therefore can't reach the next, and cases can be reordered or added freely.
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      gp1(0x00000000u);
      // Opens the drawing area to 0..1023 by 0..511 (x in the low ten bits, y from bit 10), so
      // that primitives are not culled by accident. A case about culling narrows it again with its
      // own E3h or E4h word, and that shows up as a set_draw_area call in its expected list.
      gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
      // Throws away the calls made by the reset and the area words, which would otherwise lead the
      // case's own list.
      take();
      gp0(c.words);
      EXPECT_EQ(take(), c.calls) << c.name;
    }
  }
};

// Neither command logs a set_semi_transparency call first, unlike the drawn primitives below.
TEST_F(PrimitivesTest, FillsAndCopies) {
  // Fill x is rounded down and width up to 16: 17 becomes 16, width 1 becomes 16, and width 1023
  // becomes 1024, while y and height keep single-line precision. The colour 0x123456 has red 0x56,
  // green 0x34 and blue 0x12; dropping three bits of each gives 10, 6 and 2, packed as 2 << 10 | 6
  // << 5 | 10 = 0x08ca.
  run({
      {"a fill at x 17 w 1 covers x 16 to 31", {0x02123456u, xy(17, 5), xy(1, 3)}, {"fill_rect 16 5 16 3 0x08ca"}},
      {"fill sizes round up to 16 and ignore the offset",
       {0xE5000000u | 100u, 0x02000000u, xy(0x3FF, 0x1FF), xy(0x3FF, 0x1FF)},
       {"set_draw_offset 100 0", "fill_rect 1008 511 1024 511 0x0000"}},
      {"a copy of size 0 is the whole VRAM", {0x80000000u, xy(1, 2), xy(3, 4), 0u},
       {"copy_rect 1 2 3 4 1024 512"}},
      {"copy positions are masked", {0x80000000u, xy(0x7FF, 0x3FF), xy(5, 6), xy(7, 8)},
       {"copy_rect 1023 511 5 6 7 8"}},
  });
}

// Covers the size rules, the texture attributes, the flips and the culling of 60h-7Fh. An E1h word
// logs no call of its own; its page and flips are seen only in the draw that follows, whereas E3h,
// E4h and E5h each log a setter.
TEST_F(PrimitivesTest, Rectangles) {
  // The size word 0x02000400 holds w 1024 and h 512: 60h clamps it to 1023 x 511, but 64h keeps
  // only the low ten bits of w, which leaves 0. CLUT word 7F81h is x = 1 * 16 = 16 and y = 7F81h
  // >> 6 = 510. For the x flip, u0 14 becomes 15 and the end is 15 - 16 = -1. The rectangle at x
  // 6, 4 wide, ends at column 9, one short of the area's left edge 10. Position 1030 is 406h,
  // which as an 11-bit signed number is -1018.
  run({
      {"60h: bit 10 of w and bits above 24 of h clamp to 1023 x 511", {0x60FFFFFFu, xy(0, 0), 0x02000400u},
       {"set_semi_transparency 0 0", "draw_flat_rect 0 0 1023 511 0x7fff"}},
      {"64h with the same size word has w 0 and is dropped", {0x64FFFFFFu, xy(0, 0), tc(0, 0), 0x02000400u}, {}},
      {"60h of height 0 is dropped", {0x60FFFFFFu, xy(0, 0), xy(5, 0)}, {}},
      {"fixed sizes, semi bit, offset",
       {0xE5000000u | (2u << 11) | 1u, 0x6A0000F8u, xy(10, 10), 0x720000F8u, xy(10, 10), 0x7A0000F8u, xy(10, 10)},
       {"set_draw_offset 1 2", "set_semi_transparency 1 0", "draw_flat_rect 11 12 1 1 0x001f",
        "set_semi_transparency 1 0", "draw_flat_rect 11 12 8 8 0x001f", "set_semi_transparency 1 0",
        "draw_flat_rect 11 12 16 16 0x001f"}},
      {"textured: CLUT from the texcoord word, page from the registers, raw bit",
       {0xE1000000u | 0x1B5u, 0x7D102030u, xy(4, 5), tc(6, 7, 0x7F81u)},
       {"set_color_modulation 48 32 16 1", "set_semi_transparency 0 1", "draw_textured_rect 4 5 16 16 6 7 16 510 0x1b5"}},
      {"texture rows 128-255 reach the renderer", {0x7C808080u, xy(4, 5), tc(250, 200, 0x7F81u)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect 4 5 16 16 250 200 16 510 0x000"}},
      // E1h bits 12 and 13 walk the texture backwards: a scaled rectangle over u0 .. u0 - w
      // (v0 .. v0 - h), one texel a pixel; the x flip starts from u0 with its lowest bit set.
      {"x flip from an even u0", {0xE1000000u | 1u << 12 | 0x10Au, 0x7C808080u, xy(4, 5), tc(14, 0, 0)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect_scaled 4 5 16 16 15 0 -1 16 0 0 0x10a"}},
      {"x flip from an odd u0", {0xE1000000u | 1u << 12 | 0x10Au, 0x7C808080u, xy(4, 5), tc(15, 0, 0)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect_scaled 4 5 16 16 15 0 -1 16 0 0 0x10a"}},
      {"y flip from v0 itself", {0xE1000000u | 1u << 13 | 0x10Au, 0x74808080u, xy(4, 6), tc(3, 8, 0)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect_scaled 4 6 8 8 3 8 11 0 0 0 0x10a"}},
      {"both flips, variable size", {0xE1000000u | 3u << 12, 0x64808080u, xy(4, 5), tc(9, 4, 0), xy(5, 3)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect_scaled 4 5 5 3 9 4 4 1 0 0 0x000"}},
      {"flips cleared by the next E1h", {0xE1000000u | 3u << 12, 0xE1000000u, 0x6C808080u, xy(4, 5), tc(3, 2, 0)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0", "draw_textured_rect 4 5 1 1 3 2 0 0 0x000"}},
      {"outside the drawing area to the right", {0x60FFFFFFu, xy(1024, 0), xy(4, 4)}, {}},
      {"just touching the left edge from outside", {0xE3000000u | 10u, 0x60FFFFFFu, xy(6, 0), xy(4, 4)},
       {"set_draw_area 10 0 1023 511"}},
      {"78h (16 x 16 monochrome) is not culled", {0xE4000000u | (511u << 10) | 100u, 0x78FFFFFFu, xy(500, 0)},
       {"set_draw_area 0 0 100 511", "set_semi_transparency 0 0", "draw_flat_rect 500 0 16 16 0x7fff"}},
      {"11-bit signed positions", {0x60FFFFFFu, xy(1030, 0), xy(1030, 4)},
       {"set_semi_transparency 0 0", "draw_flat_rect -1018 0 1023 4 0x7fff"}},
  });
}

// The size limits apply to the distance between the end points, so both sides of each limit are
// tested: from -1 to 1023 is 1024 and dropped, from 0 to 1023 is drawn.
TEST_F(PrimitivesTest, Lines) {
  // Line colours reach the renderer as 24 bits, not reduced to 15 as for flat rectangles and
  // triangles. A shaded line has its second colour word between the two vertices. The offset (2,
  // 3) moves (1, 1) to (3, 4) and (5, 1) to (7, 4). The last line ends at y 99, just above an area
  // that starts at 100, so only the area setter is logged.
  run({
      {"|dx| = 1024 is dropped", {0x40FFFFFFu, xy(-1, 0), xy(1023, 0)}, {}},
      {"|dx| = 1023 is drawn", {0x40FFFFFFu, xy(0, 0), xy(1023, 0)},
       {"set_semi_transparency 0 0", "draw_line 0 0 1023 0 0xffffff"}},
      {"|dy| = 512 is dropped", {0x40FFFFFFu, xy(0, 0), xy(0, 512) /* y -512 */}, {}},
      {"|dy| = 511 is drawn", {0x40FFFFFFu, xy(0, 0), xy(0, 511)},
       {"set_semi_transparency 0 0", "draw_line 0 0 0 511 0xffffff"}},
      {"shaded, semi, with the offset",
       {0xE5000000u | (3u << 11) | 2u, 0x520000FFu, xy(1, 1), 0x00FF0000u, xy(5, 1)},
       {"set_draw_offset 2 3", "set_semi_transparency 1 0", "draw_shaded_line 3 4 0x0000ff 7 4 0xff0000"}},
      {"above the drawing area", {0xE3000000u | (100u << 10), 0x40FFFFFFu, xy(0, 0), xy(50, 99)},
       {"set_draw_area 0 100 1023 511"}},
  });
}

// A quad is split into vertices 0, 1, 2 and 1, 2, 3, and each half is tested for size on its own.
// Upright quads may instead become one rectangle, and the cases pin down exactly when.
TEST_F(PrimitivesTest, Polygons) {
  // Page word 0x10A: x base 10 and colour depth 2 (15-bit). It is the last argument of the
  // textured draws; adding bit 5, as one case does, makes it 0x12a and selects semi-transparency
  // mode 1.
  const uint32_t page15 = (uint32_t)(10 | 2 << 7);
  // A textured quad turns into a rectangle only at one texel a pixel: u 0 to 16 over 16 pixels
  // does, and 16 to 0 does as a mirrored one, but 15 to 0 over 16 pixels or 16 texels over 32
  // pixels stays two triangles. E1h bit 9 turns dithering on, which affects modulated texels but
  // not raw ones, so only the modulated sprite must stay as triangles there. The small opaque flat
  // quad also stays as triangles, while the 320 x 240 one does not.
  run({
      {"flat triangle", {0x20FFFFFFu, xy(0, 0), xy(4, 0), xy(0, 4)},
       {"set_semi_transparency 0 0", "draw_flat_triangle 0 0 4 0 0 4 0x7fff"}},
      {"a triangle 1024 wide is dropped", {0x20FFFFFFu, xy(-1, 0), xy(1023, 0), xy(0, 4)}, {}},
      {"shaded triangle: the first colour is the command's",
       {0x300000FFu, xy(0, 0), 0x0000FF00u, xy(4, 0), 0x00FF0000u, xy(0, 4)},
       {"set_semi_transparency 0 0", "draw_gouraud_triangle 0 0 0x0000ff 4 0 0x00ff00 0 4 0xff0000"}},
      {"textured triangle copies its page into the registers",
       {0x25808080u, xy(0, 0), tc(1, 2, 0x0041u), xy(4, 0), tc(3, 4, page15 | 1u << 5), xy(0, 4), tc(5, 6)},
       {"set_color_modulation 128 128 128 1", "set_semi_transparency 0 1",
        "draw_textured_triangle 0 0 1 2 4 0 3 4 0 4 5 6 16 1 0x12a"}},
      {"shaded textured triangle",
       {0x34000010u, xy(0, 0), tc(1, 2, 0x0041u), 0x00000020u, xy(4, 0), tc(3, 4, page15), 0x00000030u, xy(0, 4),
        tc(5, 6)},
       {"set_semi_transparency 0 0",
        "draw_shaded_textured_triangle 0 0 1 2 0x000010 4 0 3 4 0x000020 0 4 5 6 0x000030 16 1 0x10a 0"}},
      {"a quad whose first triangle spans 1100 pixels draws only its second",
       {0x28FFFFFFu, xy(-600, 0), xy(500, 0), xy(10, 10), xy(20, 20)},
       {"set_semi_transparency 0 0", "draw_flat_triangle 500 0 10 10 20 20 0x7fff"}},
      {"an upright semi-transparent quad is one rectangle",
       {0x2AFFFFFFu, xy(10, 10), xy(20, 10), xy(10, 30), xy(20, 30)},
       {"set_semi_transparency 1 0", "draw_flat_rect 10 10 10 20 0x7fff"}},
      {"the same quad opaque is two triangles", {0x28FFFFFFu, xy(10, 10), xy(20, 10), xy(10, 30), xy(20, 30)},
       {"set_semi_transparency 0 0", "draw_flat_triangle 10 10 20 10 10 30 0x7fff",
        "draw_flat_triangle 20 10 10 30 20 30 0x7fff"}},
      {"a textured sprite quad is a textured rectangle",
       {0x2C808080u, xy(10, 10), tc(0, 0), xy(26, 10), tc(16, 0, page15), xy(10, 26), tc(0, 16), xy(26, 26),
        tc(16, 16)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect 10 10 16 16 0 0 0 0 0x10a"}},
      {"with dithering on (rectangles never dither) a modulated sprite quad stays two triangles",
       {0xE1000200u, 0x2C808080u, xy(10, 10), tc(0, 0), xy(26, 10), tc(16, 0, page15), xy(10, 26), tc(0, 16),
        xy(26, 26), tc(16, 16)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_triangle 10 10 0 0 26 10 16 0 10 26 0 16 0 0 0x10a",
        "draw_textured_triangle 26 10 16 0 10 26 0 16 26 26 16 16 0 0 0x10a"}},
      {"a raw one is still a rectangle",
       {0xE1000200u, 0x2D808080u, xy(10, 10), tc(0, 0), xy(26, 10), tc(16, 0, page15), xy(10, 26), tc(0, 16),
        xy(26, 26), tc(16, 16)},
       {"set_color_modulation 128 128 128 1", "set_semi_transparency 0 0",
        "draw_textured_rect 10 10 16 16 0 0 0 0 0x10a"}},
      {"u running back one texel a pixel is a mirrored rectangle (u_left > u_right)",
       {0x2C808080u, xy(10, 10), tc(16, 0), xy(26, 10), tc(0, 0, page15), xy(10, 26), tc(16, 16), xy(26, 26),
        tc(0, 16)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_rect_scaled 10 10 16 16 16 0 0 16 0 0 0x10a"}},
      {"any other texel span stays two triangles (u 15 to 0 over 16 pixels)",
       {0x2C808080u, xy(10, 10), tc(15, 0), xy(26, 10), tc(0, 0, page15), xy(10, 26), tc(15, 16), xy(26, 26),
        tc(0, 16)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_triangle 10 10 15 0 26 10 0 0 10 26 15 16 0 0 0x10a",
        "draw_textured_triangle 26 10 0 0 10 26 15 16 26 26 0 16 0 0 0x10a"}},
      {"as does a sprite twice its texels' size",
       {0x2C808080u, xy(10, 10), tc(0, 0), xy(42, 10), tc(16, 0, page15), xy(10, 42), tc(0, 16), xy(42, 42),
        tc(16, 16)},
       {"set_color_modulation 128 128 128 0", "set_semi_transparency 0 0",
        "draw_textured_triangle 10 10 0 0 42 10 16 0 10 42 0 16 0 0 0x10a",
        "draw_textured_triangle 42 10 16 0 10 42 0 16 42 42 16 16 0 0 0x10a"}},
      {"a full-screen backdrop quad is one rectangle",
       {0x28000000u, xy(0, 0), xy(320, 0), xy(0, 240), xy(320, 240)},
       {"set_semi_transparency 0 0", "draw_flat_rect 0 0 320 240 0x0000"}},
      {"a quad wholly below the drawing area is dropped",
       {0x28FFFFFFu, xy(0, 600), xy(10, 600), xy(0, 610), xy(10, 611)}, {}},
  });
  // The dropped textured triangle's page still reaches the registers (GPUSTAT bits 0-8).
  gp0({0x24808080u, xy(-600, 0), tc(0, 0), xy(500, 0), tc(0, 0, 0x1FFu), xy(0, 4), tc(0, 0)});
  // From x -600 to 500 is 1100 pixels, over the 1023 limit, so not even the colour and
  // semi-transparency setters may be logged.
  EXPECT_EQ(take(), Calls{});
  // All nine bits are set in the page word, so a page that was copied only in part, or not at all,
  // fails here.
  EXPECT_EQ(gpustat() & 0x1FFu, 0x1FFu);
}

}  // namespace
}  // namespace gputest
