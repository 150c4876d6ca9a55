/* A scene of triangles and quads sent word by word to GP0: Gouraud triangles with a slanted left
 * edge undithered and dithered, a shaded quad whose two triangles lie in one plane, and a texture
 * drawn modulated and raw with dithering on. The host knows every pixel from the console's rules
 * (see tri_guest_test.cpp); main returns 0. */
typedef unsigned int u32;

#define IO32(a) (*(volatile u32 *)(0xBF800000u + (a)))
#define GP0 0x1810u
#define GP1 0x1814u

static void gp0(u32 w) { IO32(GP0) = w; }
static u32 xy(u32 x, u32 y) { return y << 16 | x; }

/* A Gouraud triangle whose red is 16 (x - x0) and green 8 (y - y0) in 8 bits: 2 (x - x0) and
 * y - y0 in 5 bits, on the 8 rows from y0 below the apex (x0 + 4, y0). */
static void ramp_triangle(u32 x0, u32 y0) {
  gp0(0x30000040u); /* apex: red 64, green 0 */
  gp0(xy(x0 + 4, y0));
  gp0(0x00004000u); /* green 64 */
  gp0(xy(x0, y0 + 8));
  gp0(0x00004080u); /* red 128, green 64 */
  gp0(xy(x0 + 8, y0 + 8));
}

/* A shaded quad (64, y0)-(95, y0 + 16): red 8 (x - 64), blue 8 (y - y0). */
static void shaded_quad(u32 y0) {
  gp0(0x38000000u);
  gp0(xy(64, y0));
  gp0(0x000000F8u);
  gp0(xy(95, y0));
  gp0(0x00800000u);
  gp0(xy(64, y0 + 16));
  gp0(0x008000F8u);
  gp0(xy(95, y0 + 16));
}

int main(void) {
  IO32(GP1) = 0x00000000u; /* reset */
  gp0(0xE3000000u);        /* drawing area (0, 0) to (1023, 511) */
  gp0(0xE4000000u | 511u << 10 | 1023u);
  gp0(0xE5000000u); /* offset 0 */
  /* A 16 x 16 15-bit texture at (640, 0): texel (u, v) red u, green v, blue 16 (u, v < 16). */
  gp0(0xA0000000u);
  gp0(xy(640, 0));
  gp0(xy(16, 16));
  for (u32 v = 0; v < 16; ++v)
    for (u32 u = 0; u < 16; u += 2)
      gp0((16u << 10 | v << 5 | (u + 1)) << 16 | (16u << 10 | v << 5 | u));

  gp0(0xE1000000u | 10u | 2u << 7); /* page 10, 15-bit, no dither */
  ramp_triangle(16, 16);
  gp0(0xE1000000u | 10u | 2u << 7 | 1u << 9); /* dither on */
  ramp_triangle(40, 16);
  /* The shaded quad dithered at (64, 40), then undithered at (64, 64). */
  shaded_quad(40);
  gp0(0xE1000000u | 10u | 2u << 7);
  shaded_quad(64);
  /* The texture as a quad at (16, 40)-(32, 56), modulated by 80h with dithering on, then raw at
   * (40, 40). */
  gp0(0xE1000000u | 10u | 2u << 7 | 1u << 9);
  for (u32 raw = 0; raw < 2; ++raw) {
    const u32 x = 16 + 24 * raw;
    gp0(0x2C808080u | raw << 24);
    gp0(xy(x, 40));
    gp0(0x00000000u); /* CLUT (unused), u 0, v 0 */
    gp0(xy(x + 16, 40));
    gp0((10u | 2u << 7) << 16 | 16u); /* page, u 16 */
    gp0(xy(x, 56));
    gp0(16u << 8);
    gp0(xy(x + 16, 56));
    gp0(16u << 8 | 16u);
  }
  return 0;
}
