// Display timing: GPUSTAT with its poll watchdog, the VBlank hand-off to the host (at once, or
// deferred to a safe point while netplay runs) and the display geometry.
#include "gpu/gpu.h"

#include <algorithm>
#include <cstdlib>

#include "core/cpu/interrupt_delivery.h"
#include "core/device.h"
#include "core/env_switches.h"
#include "core/irq/irq_raise.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "debug/event_ring.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_state.h"

extern "C" {
uint64_t g_pollhack_vblank_count;
}

namespace {

constexpr uint32_t kPollWatchdogReads = 1000; // GPUSTAT reads within one frame that fake a VBlank
constexpr int kEvPollWatchdog = 10, kEvPollWatchdogDetail = 16;
// Two code addresses of the game where a deferred present must not run.
constexpr uint32_t kUnsafePresentPc1 = 0x8006CD54u, kUnsafePresentPc2 = 0x800768C8u;

GpuVblankCallback vblank_callback;
int32_t s_present_pending;  // deferred presents waiting, at most 1
int32_t s_flushing_present; // re-entrancy guard of the flush
uint32_t gpustat_poll_count;
int32_t s_pollhack = -1;    // PSX_POLLHACK_VBLANK, -1 until read

bool pollhack_enabled() {
  if (s_pollhack < 0) {
    psx_env_on_reset([] { s_pollhack = -1; });
    s_pollhack = psx_env_starts_with(PSX_ENV_POLLHACK_VBLANK, '1');
  }
  return s_pollhack != 0;
}

// Dot-clock dividers and widths by hres1; the 368-pixel mode divides by 7.
constexpr uint32_t hres_lut[4] = {256, 320, 512, 640};
constexpr uint32_t cyc_lut[4] = {10, 8, 5, 4};

// Scanlines of one field (the display range cannot reach past the last) and the centre base of
// screen_offset_y, by video_mode.
struct VerticalWindow {
  uint32_t lines, centre_base;
};
constexpr VerticalWindow kWindow[2] = {
    {263, 272}, // NTSC
    {314, 326}, // PAL
};

} // namespace

extern "C" {

void gpu_display_reset(void) { gpustat_poll_count = 0; }

void gpu_pollhack_reset_for_tests(void) {
  psx_env_reset();
  s_pollhack = -1;
}

uint32_t gpu_read_gpustat(void) {
  GpuState &g = g_gpu;
  if (++gpustat_poll_count >= kPollWatchdogReads) {
    gpustat_poll_count = 0;
    if (pollhack_enabled()) {
      ++g_pollhack_vblank_count;
      g.lcf ^= 1u;
      psx_irq_raise(PSX_IRQ_VBLANK, 0);
      event_ring_record_aux(kEvPollWatchdog, kEvPollWatchdogDetail, 0xFFFFFFFFu);
    }
  }
  uint32_t s = 0;
  s |= g.texpage_x & 0xFu;
  s |= (g.texpage_y & 1u) << 4;
  s |= (g.semi_transparency & 3u) << 5;
  s |= (g.texpage_colors & 3u) << 7;
  s |= (g.dither_enabled & 1u) << 9;
  s |= (g.draw_to_display & 1u) << 10;
  s |= (g.set_mask_bit & 1u) << 11;
  s |= (g.check_mask_bit & 1u) << 12;
  s |= (g.interlace_field & 1u) << 13;
  s |= (g.reverse_flag & 1u) << 14;
  s |= (g.texture_disable & 1u) << 15;
  s |= (g.hres2 & 1u) << 16;
  s |= (g.hres1 & 3u) << 17;
  s |= (g.vres & 1u) << 19;
  s |= (g.video_mode & 1u) << 20;
  s |= (g.display_depth & 1u) << 21;
  s |= (g.vertical_interlace & 1u) << 22;
  s |= (g.display_disabled & 1u) << 23;
  s |= (g.irq1_flag & 1u) << 24;
  s |= (g.dma_direction != 0 ? 1u : 0u) << 25; // DMA request
  s |= 1u << 26;                                 // ready for a command
  s |= (g.vram_read_active & 1u) << 27;          // ready to send VRAM to the CPU
  s |= 1u << 28;                                 // ready for DMA blocks
  s |= (g.dma_direction & 3u) << 29;
  s |= (g.lcf & 1u) << 31;
  return s;
}

uint32_t gpu_gpustat_holds(void) { return pollhack_enabled() ? 0 : PSX_NO_EVENT; }

void gpu_vblank_tick(void) {
  GpuState &g = g_gpu;
  const uint32_t before = g.lcf;
  g.lcf ^= 1u;
  if (g.vertical_interlace)
    g.interlace_field = before;
  gpu_diag_vblank();
  gpustat_poll_count = 0;
  psx_services.mod_runtime_on_vblank();
  sio_kite_card_unstick_pump();
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  if (!vblank_callback)
    return;
  if (!psx_services.psx_netplay_active())
    vblank_callback();
  else if (s_present_pending <= 0)
    s_present_pending = 1;
}

void gpu_set_vblank_callback(GpuVblankCallback callback) { vblank_callback = callback; }

void gpu_vblank_flush_present(void) {
  if (s_flushing_present || s_present_pending <= 0 || psx_get_in_exception())
    return;
  if (psx_services.psx_netplay_active()) {
    if (sio_hold_present_for_card())
      return;
    // The resume pc: the compiled code's interrupt resume pc, else the last interrupt check's pc
    // (the rollback resume pc is always 0: rollback never runs here).
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (!pc)
      pc = psx_last_irq_check_pc();
    if (pc == kUnsafePresentPc1 || pc == kUnsafePresentPc2)
      return;
  }
  s_flushing_present = 1;
  while (vblank_callback && s_present_pending > 0) {
    --s_present_pending;
    vblank_callback();
  }
  if (!vblank_callback)
    s_present_pending = 0;
  s_flushing_present = 0;
}

void gpu_vblank_clear_deferred_present(void) {
  s_present_pending = 0;
  s_flushing_present = 0;
}

void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

int32_t gpu_vblank_arm_deferred_present(void) {
  const int32_t before = s_present_pending;
  if (s_present_pending <= 0)
    s_present_pending = 1;
  return before;
}

int32_t gpu_vblank_present_pending(void) { return s_present_pending > 0; }

void gpu_get_display_info(GpuDisplayInfo *info) {
  const GpuState &g = g_gpu;
  GpuDisplayInfo d{};
  d.display_x = g.display_area_x;
  d.display_y = g.display_area_y;
  d.depth24 = g.display_depth & 1u;
  d.disabled = g.display_disabled;

  const uint32_t base = g.hres2 ? 368u : hres_lut[g.hres1 & 3u];
  const uint32_t divider = g.hres2 ? 7u : cyc_lut[g.hres1 & 3u];
  if (g.h_display_x1 < g.h_display_x2) {
    const uint32_t w = ((g.h_display_x2 - g.h_display_x1) / divider + 2u) & ~3u;
    d.width = w == 0 ? 4u : std::min(w, 640u);
  } else {
    d.width = base;
  }

  // Every scanline from y1 up to y2 shows a picture row, in 15-bit and 24-bit mode alike: the
  // picture is the display range itself, twice the rows when interlaced.
  const VerticalWindow &win = kWindow[g.video_mode & 1u];
  const uint32_t y1 = g.v_display_y1, y2 = g.v_display_y2;
  const uint32_t k = g.vres ? 2u : 1u;
  if (y1 >= y2) {
    d.height = d.canvas_height = 240u * k;
  } else {
    const uint32_t bottom = std::min(y2, win.lines);
    if (bottom > y1) {
      d.height = d.canvas_height = std::min(k * (bottom - y1), 512u);
      d.screen_offset_y = (int32_t)k * (((int32_t)y1 + (int32_t)bottom - (int32_t)win.centre_base) / 2);
    }
  }
  *info = d;
}

} // extern "C"
