// VRAM dirty rows.
#include "gpu/gpu_vram_dirty.h"
#include "core/env_switches.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps one bit per VRAM row, 512 rows in eight words, beside a flag that makes all rows count as
// changed. Marks pile up until gpu_vram_dirty_clear drops both, and the any and count queries look
// at the flag before the bits.
uint64_t s_mask[8];
int32_t s_all = 1;     // every row counts as changed, whatever the mask says
int32_t s_verify = -1; // PSX_NET_VRAM_DIRTY_VERIFY, -1 until read

void set_all_bits(uint64_t v) {
  for (uint64_t &w : s_mask)
    w = v;
}

} // namespace

extern "C" {

int32_t g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int32_t on) {
  g_psx_vram_dirty_tracking = on ? 1 : 0;
  s_all = g_psx_vram_dirty_tracking;
  set_all_bits(on ? ~0ull : 0);
}

int32_t gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking; }

// Row 130 sets bit 2 of word 2; higher values of y wrap, so the index stays inside the mask.
void gpu_vram_dirty_mark_row_impl(uint32_t y) { s_mask[(y >> 6) & 7u] |= 1ull << (y & 63u); }

void gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count) {
  if (!g_psx_vram_dirty_tracking || count == 0)
    return;
  if (count >= 512) {
    gpu_vram_dirty_mark_all();
    return;
  }
  // The range wraps at the bottom: y = 510 with count 4 marks rows 510, 511, 0 and 1.
  for (uint32_t i = 0; i < count; ++i)
    gpu_vram_dirty_mark_row_impl((y + i) & 511u);
}

void gpu_vram_dirty_mark_rect(int32_t, int32_t y, int32_t w, int32_t h) {
  if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0)
    return;
  gpu_vram_dirty_mark_rows((uint32_t)y, (uint32_t)h);
}

void gpu_vram_dirty_mark_all(void) {
  if (!g_psx_vram_dirty_tracking)
    return;
  s_all = 1;
  set_all_bits(~0ull);
}

void gpu_vram_dirty_clear(void) {
  if (!g_psx_vram_dirty_tracking)
    return;
  s_all = 0;
  set_all_bits(0);
}

int32_t gpu_vram_dirty_any(void) {
  if (!g_psx_vram_dirty_tracking || s_all)
    return 1;
  for (const uint64_t w : s_mask)
    if (w)
      return 1;
  return 0;
}

uint32_t gpu_vram_dirty_row_count(void) {
  if (!g_psx_vram_dirty_tracking || s_all)
    return 512;
  uint32_t n = 0;
  for (const uint64_t w : s_mask)
    n += (uint32_t)__builtin_popcountll(w);
  return n;
}

// These are the raw bits: switching tracking off zeroes them although the queries then report 512
// changed rows, so check gpu_vram_dirty_tracking first.
const uint64_t *gpu_vram_dirty_mask(void) { return s_mask; }

int32_t gpu_vram_dirty_verify_enabled(void) {
  if (s_verify < 0) {
    psx_env_on_reset([] { s_verify = -1; });
    s_verify = psx_env_on(PSX_ENV_NET_VRAM_DIRTY_VERIFY);
  }
  return s_verify;
}

} // extern "C"
