// The overlay's drawing primitives and its allocator, shared by the renderer, its tests and its
// benchmark.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/lattice_runtime_ui.h"

namespace lattice_ui {

// Every allocation of the overlay goes through these; tests swap them to fail allocations in turn.
using AllocFn = void *(*)(size_t count, size_t size);
using FreeFn = void (*)(void *p);
void set_allocator(AllocFn alloc, FreeFn release);  // nulls restore calloc and free

// Fills the rectangle clipped to the buffer; alpha 255 stores the colour, any other alpha blends
// each channel as (alpha * colour + (255 - alpha) * old) / 255, rounded down. Every pixel written
// gets alpha 0xFF. Empty or negative rectangles draw nothing.
void rect(uint32_t *pixels, int width, int height, int stride, int x, int y, int w, int h, uint32_t rgb,
          int alpha);

// The frame dimmed with black at alpha 130 and the panel rectangle filled at alpha 238 over it, in
// one pass: the same pixels as the two fills one after the other.
void dim_under_panel(uint32_t *pixels, int width, int height, int stride, int px, int py, int pw, int ph,
                     uint32_t panel);

// Glyph top-left at x, y; scale x scale squares; 6 * scale per character; stops at the first
// character whose 5 * scale cell would pass right_limit.
void draw_text(uint32_t *pixels, int width, int height, int stride, int x, int y, int scale, uint32_t rgb,
               const char *text, int right_limit);

// 6 * scale per byte below 128.
int text_width(const char *text, int scale);

// The 35-bit mask of a character (the fallback for the characters without a glyph).
uint64_t glyph(unsigned char c);

struct Palette {
  uint32_t separator, highlight, accent, panel, secondary, primary;
};
Palette palette_for(const char *platform);

// The value a row of the ImGui renderer shows for the item (at most 127 characters): "OPEN",
// the text or "(not set)", "On"/"Off", the choice's label, "%.2fx" of hundredths for the gyro
// sensitivity, else "%d"; "Unavailable" for a value that cannot be read or has no label.
void imgui_value_text(const LatticeRuntimeUi *ui, const LatticeRuntimeUiItem *item, char *out, size_t size);

}  // namespace lattice_ui
