// The GPU command processor: the GP0 state machine, environment and transfer commands,
// polylines, GPUREAD and the GP1 display-control commands.
#include "gpu/gpu.h"

#include <array>
#include <cstring>

#include "core/irq/irq_raise.h"
#include "core/services.h"
#include "core/timers/video_clock.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_widescreen.h"
#include "ramcode/dirty_ram.h"
#include "render/gpu_render_backend.h"

extern "C" {
GpuState g_gpu;
uint32_t ws_fb_base[4];
int32_t ws_fb_n;
}

namespace {

constexpr uint32_t kPolylineEnd = 0x50005000u; // any word matching 5xxx5xxxh ends a polyline
constexpr uint32_t kPolylineEndMask = 0xF000F000u;

alignas(64) uint16_t vram[GPU_VRAM_PIXELS];
alignas(64) uint16_t vram_write_pixels[GPU_VRAM_PIXELS]; // staging copy of a finished upload

inline int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }
inline uint16_t color15(uint32_t c) {
  return (uint16_t)(((c >> 3) & 0x1Fu) | ((c >> 11) & 0x1Fu) << 5 | ((c >> 19) & 0x1Fu) << 10);
}
inline uint16_t &vram_at(uint32_t x, uint32_t y) { return vram[(y & 511u) * GPU_VRAM_W + (x & 1023u)]; }

// Transfer position and size words: a size of 0 means the whole VRAM width or height.
inline uint16_t pos_x(uint32_t w) { return (uint16_t)(w & 0x3FFu); }
inline uint16_t pos_y(uint32_t w) { return (uint16_t)((w >> 16) & 0x1FFu); }
inline uint16_t size_w(uint32_t w) { return (uint16_t)((w & 0x3FFu) ? (w & 0x3FFu) : 1024u); }
inline uint16_t size_h(uint32_t w) { return (uint16_t)(((w >> 16) & 0x1FFu) ? ((w >> 16) & 0x1FFu) : 512u); }

// ---- CPU-to-VRAM ----------------------------------------------------------------------------

void commit_cpu_to_vram() {
  GpuState &g = g_gpu;
  const uint32_t x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
  uint16_t *dst = vram_write_pixels;
  for (uint32_t r = 0; r < h; ++r) {
    const uint16_t *row = &vram[((y + r) & 511u) * GPU_VRAM_W];
    if (x + w <= GPU_VRAM_W) {
      std::memcpy(dst, row + x, w * sizeof(uint16_t));
      dst += w;
    } else {
      for (uint32_t c = 0; c < w; ++c)
        *dst++ = row[(x + c) & 1023u];
    }
  }
  gr_vram_transfer_in((int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h, vram_write_pixels);
  if (g.display_depth && w >= 256 && g.s_d24_present_hold <= 0) {
    const uint32_t right = x + w < 1024u ? x + w : 1024u;
    if (right > g.s_d24_upload_x1)
      g.s_d24_upload_x1 = right;
  }
  g.gp0_state = GP0_IDLE;
  g.vram_write_remaining = 0;
  psx_services.text_xlate_vram_upload((int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h);
}

// One pixel of the running upload; true when it completed the rectangle (then committed).
inline bool upload_pixel(uint16_t p) {
  GpuState &g = g_gpu;
  const uint32_t x = (g.vram_write_x + g.vram_write_col) & 1023u;
  const uint32_t y = (g.vram_write_y + g.vram_write_row) & 511u;
  if (!(g.check_mask_bit && (gr_vram_read((int32_t)x, (int32_t)y) & 0x8000u))) {
    vram[y * GPU_VRAM_W + x] = (uint16_t)(p | (g.set_mask_bit ? 0x8000u : 0u));
    if (g_psx_vram_dirty_tracking)
      gpu_vram_dirty_mark_row_impl(y);
  }
  if (++g.vram_write_col >= g.vram_write_w) {
    g.vram_write_col = 0;
    if (++g.vram_write_row >= g.vram_write_h) {
      commit_cpu_to_vram();
      return true;
    }
  }
  return false;
}

void upload_word(uint32_t word) {
  if (a0_capture_slot >= 0)
    gpu_diag_a0_word(word);
  if (upload_pixel((uint16_t)word) || upload_pixel((uint16_t)(word >> 16)))
    return; // the high half of a word whose low half completed the rectangle is dropped
  if (g_gpu.vram_write_remaining > 0 && --g_gpu.vram_write_remaining == 0)
    commit_cpu_to_vram();
}

// Upload words from the transfer's position on that need no check: no mask check, inside the row
// and not its last word, not the transfer's last word, not across x 1023, no diagnostics capture.
// 0 when the next word needs the full path.
inline uint32_t upload_short_run(const GpuState &g) {
  if (g.gp0_state != GP0_CPU_TO_VRAM || g.check_mask_bit || g.vram_write_col + 2u >= g.vram_write_w ||
      g.vram_write_remaining <= 1 || a0_capture_slot >= 0)
    return 0;
  const uint32_t x = (g.vram_write_x + g.vram_write_col) & 1023u;
  const uint32_t row = (g.vram_write_w - g.vram_write_col - 1u) / 2u, left = g.vram_write_remaining - 1u;
  const uint32_t run = row < left ? row : left;
  return run < (1024u - x) / 2u ? run : (1024u - x) / 2u;
}

// Stores count words of a short run (low half first) and moves the transfer on; returns where
// the next pixel goes.
inline uint16_t *upload_store_run(GpuState &g, const uint32_t *words, uint32_t count) {
  const uint32_t y = (g.vram_write_y + g.vram_write_row) & 511u;
  uint16_t *dst = &vram[y * GPU_VRAM_W + ((g.vram_write_x + g.vram_write_col) & 1023u)];
  if (g.set_mask_bit) {
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t pair = words[k] | 0x80008000u;
      std::memcpy(dst + 2u * k, &pair, sizeof pair);
    }
  } else {
    std::memcpy(dst, words, count * sizeof(uint32_t));
  }
  if (g_psx_vram_dirty_tracking)
    gpu_vram_dirty_mark_row_impl(y);
  g.vram_write_col = (uint16_t)(g.vram_write_col + 2u * count);
  g.vram_write_remaining -= count;
  return dst + 2u * count;
}

// The rest of a short run that gpu_write_gp0 takes word by word: its words go while the column
// is below end_col, pixel col at vram[base + col]. Dropped (end_col 0) by any other word and by
// anything else that moves the command processor.
struct UploadRun {
  uint32_t end_col;
  uint32_t base;
  uint32_t mask;
  uint32_t y;
} s_run;

// ---- polylines ------------------------------------------------------------------------------

inline bool segment_fits(int32_t dx, int32_t dy) {
  return dx > -1024 && dx < 1024 && dy > -512 && dy < 512;
}

void polyline_word(uint32_t word) {
  GpuState &g = g_gpu;
  if (g.gp0_state == GP0_POLYLINE_SHADED && g.polyline_has_prev == 1) {
    g.polyline_color = color15(word);
    g.polyline_color24 = word & 0xFFFFFFu;
    g.polyline_has_prev = 2;
    return;
  }
  const int32_t x = sext11(word) + g.draw_offset_x;
  const int32_t y = sext11(word >> 16) + g.draw_offset_y;
  if (g.polyline_has_prev && segment_fits(x - g.polyline_prev_x, y - g.polyline_prev_y)) {
    gr_set_dither((int32_t)g.dither_enabled); // lines dither whether shaded or not
    if (g.gp0_state == GP0_POLYLINE)
      gr_draw_line(g.polyline_prev_x, g.polyline_prev_y, x, y, g.polyline_color24);
    else
      gr_draw_shaded_line(g.polyline_prev_x, g.polyline_prev_y, g.polyline_prev_c24, x, y, g.polyline_color24);
  }
  // A skipped segment still moves the previous vertex.
  g.polyline_prev_x = x;
  g.polyline_prev_y = y;
  g.polyline_prev_c = g.polyline_color;
  g.polyline_prev_c24 = g.polyline_color24;
  g.polyline_has_prev = 1;
}

void polyline_start(uint32_t word) {
  GpuState &g = g_gpu;
  g.polyline_has_prev = 0;
  g.polyline_semi_trans = (word >> 25) & 1u;
  g.polyline_color = g.polyline_prev_c = color15(word);
  g.polyline_color24 = g.polyline_prev_c24 = word & 0xFFFFFFu;
  gr_set_semi_transparency((int32_t)g.polyline_semi_trans, (int32_t)g.semi_transparency);
  gpu_diag_count_class((uint8_t)(word >> 24));
  gpu_diag_count_opcode((uint8_t)(word >> 24));
  g.gp0_state = (word & (1u << 28)) ? GP0_POLYLINE_SHADED : GP0_POLYLINE;
  gp0_ring_record(&word, 1);
}

// ---- environment commands -------------------------------------------------------------------

void set_draw_area_and_sync() {
  const GpuState &g = g_gpu;
  split_trace_note_draw_area();
  gr_set_draw_area((int32_t)g.draw_area_left, (int32_t)g.draw_area_top, (int32_t)g.draw_area_right,
                   (int32_t)g.draw_area_bottom);
  ws_nw_sync_target();
}

void note_framebuffer_base(uint32_t x) {
  for (int32_t i = 0; i < ws_fb_n; ++i)
    if (ws_fb_base[i] == x)
      return;
  if (ws_fb_n < 4) {
    ws_fb_base[ws_fb_n++] = x;
    return;
  }
  std::memmove(ws_fb_base, ws_fb_base + 1, 3 * sizeof(ws_fb_base[0]));
  ws_fb_base[3] = x;
}

// Words of a GP0 command including the command word; -1 polyline. The words no command takes
// (F0h-FEh) are one-word no-ops, as the GPU treats them.
constexpr int8_t word_count(uint32_t op) {
  if (op == 0x02)
    return 3;
  if (op < 0x20)
    return 1;
  if (op < 0x40) {
    // Polygons: bit 2 textured, bit 3 quad, bit 4 shaded.
    constexpr int8_t kPoly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
    return kPoly[(op >> 2) & 7u];
  }
  if (op < 0x60) {
    if (op & 0x08)
      return -1; // polylines
    return (op & 0x10) ? 4 : 3;
  }
  if (op < 0x80) {
    if (op < 0x68)
      return (op & 0x04) ? 4 : 3; // variable size
    return (op & 0x04) ? 3 : 2;    // 1x1, 8x8, 16x16
  }
  if (op < 0xA0)
    return 4;
  if (op < 0xE0)
    return 3;
  return 1;
}

constexpr std::array<int8_t, 256> word_count_table() {
  std::array<int8_t, 256> t{};
  for (uint32_t op = 0; op < 256; ++op)
    t[op] = word_count(op);
  return t;
}
constexpr std::array<int8_t, 256> kWordCount = word_count_table();

} // namespace

extern "C" {

int32_t gp0_command_word_count(uint8_t op) { return kWordCount[op]; }

uint16_t *gpu_get_vram(void) { return vram; }

void gpu_init(void) { gpu_reset_state(1); }

void gpu_drop_upload_run(void) { s_run.end_col = 0; }

void gpu_push_video_timing(void) {
  const GpuState &g = g_gpu;
  static constexpr uint32_t kDivider[4] = {10, 8, 5, 4}; // 256, 320, 512, 640 pixels; 368: 7
  psx_video_set_mode((int)g.video_mode, (int)g.vertical_interlace);
  psx_video_set_display(g.h_display_x1, g.h_display_x2, g.v_display_y1, g.v_display_y2,
                        g.hres2 ? 7u : kDivider[g.hres1 & 3u]);
}

void gpu_reset_state(int32_t clear_vram) {
  if (clear_vram) {
    std::memset(vram, 0, sizeof vram);
    gpu_vram_dirty_mark_all();
  }
  gr_init(vram);
  gpu_drop_upload_run();
  GpuState &g = g_gpu;
  g = GpuState{};
  g.display_disabled = 1;
  g.h_display_x1 = 0x200;
  g.h_display_x2 = 0xC00;
  g.v_display_y1 = 0x10;
  g.v_display_y2 = 0x100;
  g.gp0_next_source_addr = GPU_NO_SOURCE;
  g.gp0_cmd_source_addr = GPU_NO_SOURCE;
  s_ws_fmv_frame_cache = -1;
  s_ws_fmv_cached = 0;
  gpu_push_video_timing();
  gpu_display_reset();
  gpu_diag_reset_split_trace();
}

void gpu_set_gp0_source(uint32_t address) { g_gpu.gp0_next_source_addr = address; }

void gp0_execute_command(void) {
  GpuState &g = g_gpu;
  const uint32_t word = g.gp0_cmd_buf[0];
  const uint8_t op = (uint8_t)(word >> 24);
  gpu_diag_count_opcode(op);
  gp0_ring_record(g.gp0_cmd_buf, g.gp0_words_needed);
  gpu_diag_count_class(op);
  if (op <= 0x01) {
    if (op == 0x01) // clear cache
      gr_clear_cache();
    return;
  }
  if (op == 0x02 || (op >= 0x20 && op < 0xA0)) {
    gp0_execute_primitive();
    return;
  }
  switch (op) {
  case 0xE1: // draw mode
    g.texpage_x = word & 0xFu;
    g.texpage_y = (word >> 4) & 1u;
    g.semi_transparency = (word >> 5) & 3u;
    g.texpage_colors = (word >> 7) & 3u;
    g.dither_enabled = (word >> 9) & 1u;
    g.draw_to_display = (word >> 10) & 1u;
    g.texture_disable = (word >> 11) & 1u;
    g.rect_flip_x = (word >> 12) & 1u;
    g.rect_flip_y = (word >> 13) & 1u;
    return;
  case 0xE2: // texture window
    g.texture_window_value = word & 0xFFFFFu;
    gr_set_texture_window(g.texture_window_value);
    return;
  case 0xE3: // drawing area top-left
    g.draw_area_left = word & 0x3FFu;
    g.draw_area_top = (word >> 10) & 0x3FFu;
    set_draw_area_and_sync();
    return;
  case 0xE4: // drawing area bottom-right
    g.draw_area_right = word & 0x3FFu;
    g.draw_area_bottom = (word >> 10) & 0x3FFu;
    set_draw_area_and_sync();
    return;
  case 0xE5: // drawing offset
    g.draw_offset_x = sext11(word);
    g.draw_offset_y = sext11(word >> 11);
    gpu_diag_note_draw_offset_y(g.draw_offset_y);
    gr_set_draw_offset(g.draw_offset_x, g.draw_offset_y);
    return;
  case 0xE6: // mask bits
    g.set_mask_bit = word & 1u;
    g.check_mask_bit = (word >> 1) & 1u;
    gr_set_mask_bits((int32_t)g.set_mask_bit, (int32_t)g.check_mask_bit);
    return;
  case 0x1F:
    // Interrupt request: the GPU interrupt flag (GPUSTAT bit 24) and line 1, until GP1(02h).
    g.irq1_flag = 1;
    psx_irq_raise(PSX_IRQ_GPU, 0);
    return;
  default:
    break;
  }
  if (op >= 0xA0 && op < 0xC0) { // CPU-to-VRAM
    g.vram_write_x = pos_x(g.gp0_cmd_buf[1]);
    g.vram_write_y = pos_y(g.gp0_cmd_buf[1]);
    g.vram_write_w = size_w(g.gp0_cmd_buf[2]);
    g.vram_write_h = size_h(g.gp0_cmd_buf[2]);
    g.vram_write_col = g.vram_write_row = 0;
    g.vram_write_remaining = ((uint32_t)g.vram_write_w * g.vram_write_h + 1u) / 2u;
    g.gp0_state = GP0_CPU_TO_VRAM;
    gpu_diag_a0_begin(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
  } else if (op >= 0xC0 && op < 0xE0) { // VRAM-to-CPU
    g.vram_read_x = pos_x(g.gp0_cmd_buf[1]);
    g.vram_read_y = pos_y(g.gp0_cmd_buf[1]);
    g.vram_read_w = size_w(g.gp0_cmd_buf[2]);
    g.vram_read_h = size_h(g.gp0_cmd_buf[2]);
    g.vram_read_col = g.vram_read_row = 0;
    g.vram_read_active = 1;
    gpu_diag_c0_begin(g.vram_read_x, g.vram_read_y, g.vram_read_w, g.vram_read_h);
  }
  // 03h-1Eh, E0h, E7h-FFh: nothing.
}

// The command word of a command of count words (not a polyline) into the buffer.
static inline void begin_command(uint32_t word, int32_t count) {
  GpuState &g = g_gpu;
  g.gp0_cmd_buf[0] = word;
  g.gp0_cmd_source_addr = g.gp0_next_source_addr;
  g.gp0_words_collected = 1;
  g.gp0_words_needed = count;
}

// Everything but the two common cases of gpu_write_gp0.
static __attribute__((noinline)) void gp0_word(uint32_t word) {
  GpuState &g = g_gpu;
  switch (g.gp0_state) {
  case GP0_CPU_TO_VRAM:
    upload_word(word);
    break;
  case GP0_POLYLINE:
  case GP0_POLYLINE_SHADED:
    if ((word & kPolylineEndMask) == kPolylineEnd)
      g.gp0_state = GP0_IDLE;
    else
      polyline_word(word);
    break;
  case GP0_PARAMS:
    g.gp0_cmd_buf[g.gp0_words_collected++] = word;
    if (g.gp0_words_collected >= g.gp0_words_needed) {
      g.gp0_state = GP0_IDLE;
      gp0_execute_command();
    }
    break;
  default: {
    const uint8_t op = (uint8_t)(word >> 24);
    const int32_t count = kWordCount[op];
    if (count < 0) {
      polyline_start(word);
      break;
    }
    begin_command(word, count);
    if (count == 1)
      gp0_execute_command();
    else
      g.gp0_state = GP0_PARAMS;
    break;
  }
  }
}

// The execution phase says "GPU port" while the word can reach the renderer or the primitive
// executor; the short paths of gpu_write_gp0 call nothing (gpu_write_gp0_words holds the phase
// for its whole run).
static inline void gp0_word_in_phase(uint32_t word) {
  const int32_t saved_phase = g_exec_phase;
  g_exec_phase = EXEC_PHASE_GPU;
  gp0_word(word);
  g_exec_phase = saved_phase;
}

// gpu_write_gp0 past its two shortest paths.
static __attribute__((noinline)) void gp0_word_past_short_paths(uint32_t word) {
  GpuState &g = g_gpu;
  gpu_drop_upload_run();
  if (g.gp0_state == GP0_PARAMS) {
    // The parameter that completes its command (gpu_write_gp0 took the others).
    g.gp0_cmd_buf[g.gp0_words_collected++] = word;
    g.gp0_state = GP0_IDLE;
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = EXEC_PHASE_GPU;
    gp0_execute_command();
    g_exec_phase = saved_phase;
    return;
  }
  if (g.gp0_state == GP0_IDLE && kWordCount[word >> 24] > 1) {
    // The command word of a command with parameters.
    begin_command(word, kWordCount[word >> 24]);
    g.gp0_state = GP0_PARAMS;
    return;
  }
  if (const uint32_t run = upload_short_run(g)) {
    // The first word of a short run; the rest take gpu_write_gp0's second path.
    const uint32_t col = g.vram_write_col;
    s_run.y = (g.vram_write_y + g.vram_write_row) & 511u;
    s_run.mask = g.set_mask_bit ? 0x80008000u : 0u;
    s_run.base = s_run.y * GPU_VRAM_W + ((g.vram_write_x + col) & 1023u) - col;
    upload_store_run(g, &word, 1);
    s_run.end_col = col + 2u * run;
    return;
  }
  gp0_word_in_phase(word);
}

void gpu_write_gp0(uint32_t word) {
  ++gp0_write_count;
  GpuState &g = g_gpu;
  if (g.gp0_state == GP0_PARAMS && g.gp0_words_collected + 1 < g.gp0_words_needed) {
    // A parameter that does not complete its command.
    g.gp0_cmd_buf[g.gp0_words_collected++] = word;
  } else if (g.gp0_state == GP0_CPU_TO_VRAM && g.vram_write_col < s_run.end_col && a0_capture_slot < 0) {
    // The next word of a short run.
    const uint32_t col = g.vram_write_col;
    const uint32_t pair = word | s_run.mask;
    std::memcpy(&vram[s_run.base + col], &pair, sizeof pair);
    g.vram_write_col = (uint16_t)(col + 2u);
    --g.vram_write_remaining;
    if (g_psx_vram_dirty_tracking)
      gpu_vram_dirty_mark_row_impl(s_run.y);
  } else {
    gp0_word_past_short_paths(word);
  }
}

// The words of the command that word starts when all of them are among the next available ones
// and it is not a polyline; else 0.
static inline uint32_t whole_command_words(uint32_t word, uint32_t available) {
  const int32_t n = kWordCount[word >> 24];
  return n > 0 && (uint32_t)n <= available ? (uint32_t)n : 0u;
}

void gpu_write_gp0_words(const uint32_t *words, uint32_t count, uint32_t source) {
  GpuState &g = g_gpu;
  gpu_drop_upload_run();
  const int32_t saved_phase = g_exec_phase;
  g_exec_phase = EXEC_PHASE_GPU;
  uint32_t i = 0;
  while (i < count) {
    uint32_t run = 0;
    if (g.gp0_state == GP0_IDLE && (run = whole_command_words(words[i], count - i)) != 0) {
      // A whole command (not a polyline) at once: collected and executed as its last word would.
      std::memcpy(g.gp0_cmd_buf, words + i, run * sizeof(uint32_t));
      g.gp0_cmd_source_addr = source + 4u * i;
      g.gp0_next_source_addr = source + 4u * (i + run - 1u);
      g.gp0_words_collected = g.gp0_words_needed = (int32_t)run;
      gp0_write_count += run;
      i += run;
      gp0_execute_command();
      continue;
    }
    if (g.gp0_state == GP0_PARAMS && g.gp0_words_collected + 1 < g.gp0_words_needed) {
      // Parameters that do not complete their command.
      run = (uint32_t)(g.gp0_words_needed - 1 - g.gp0_words_collected);
      run = run < count - i ? run : count - i;
      std::memcpy(&g.gp0_cmd_buf[g.gp0_words_collected], words + i, run * sizeof(uint32_t));
      g.gp0_words_collected += (int32_t)run;
    } else if ((run = upload_short_run(g)) != 0) {
      run = run < count - i ? run : count - i;
      upload_store_run(g, words + i, run);
    } else {
      // No short path applies.
      g.gp0_next_source_addr = source + 4u * i;
      ++gp0_write_count;
      gp0_word(words[i++]);
      continue;
    }
    gp0_write_count += run;
    i += run;
  }
  g_exec_phase = saved_phase;
  if (count)
    g.gp0_next_source_addr = source + 4u * (count - 1u);
}

uint32_t gpu_read_gpuread(void) {
  GpuState &g = g_gpu;
  if (!g.vram_read_active)
    return g.gpuread_latch;
  uint32_t v = 0;
  for (int half = 0; half < 2; ++half) {
    const uint32_t x = (g.vram_read_x + g.vram_read_col) & 1023u;
    const uint32_t y = (g.vram_read_y + g.vram_read_row) & 511u;
    v |= (uint32_t)gr_vram_read((int32_t)x, (int32_t)y) << (16 * half);
    if (++g.vram_read_col >= g.vram_read_w) {
      g.vram_read_col = 0;
      if (++g.vram_read_row >= g.vram_read_h) {
        g.vram_read_active = 0; // a pending second half stays 0
        break;
      }
    }
  }
  gpu_diag_c0_result(v, g.vram_read_active == 0);
  g.gpuread_latch = v;
  return v;
}

void gpu_write_gp1(uint32_t word) {
  GpuState &g = g_gpu;
  const uint32_t cmd = (word >> 24) & 0x3Fu;
  switch (cmd) {
  case 0x00:
    gpu_reset_state(0);
    return;
  case 0x01: // command buffer and CLUT cache reset; a running VRAM-to-CPU transfer goes on
    g.gp0_state = GP0_IDLE;
    g.gp0_words_collected = g.gp0_words_needed = 0;
    g.vram_write_remaining = 0;
    gpu_drop_upload_run();
    gr_clear_cache();
    return;
  case 0x02:
    g.irq1_flag = 0;
    return;
  case 0x03: {
    const uint32_t off = word & 1u;
    if (ws_clear_reveal && off && !g.display_disabled && ws_mode == 2)
      for (int32_t i = 0; i < ws_fb_n; ++i)
        gr_wide_clear_margins((int32_t)ws_fb_base[i], 0, 512, 0, 3);
    g.display_disabled = off;
    return;
  }
  case 0x04:
    g.dma_direction = word & 3u;
    return;
  case 0x05:
    g.display_area_x = word & 0x3FFu;
    g.display_area_y = (word >> 10) & 0x1FFu;
    note_framebuffer_base(g.display_area_x);
    return;
  case 0x06:
    g.h_display_x1 = word & 0xFFFu;
    g.h_display_x2 = (word >> 12) & 0xFFFu;
    gpu_push_video_timing();
    return;
  case 0x07: {
    const uint32_t y1 = word & 0x3FFu, y2 = (word >> 10) & 0x3FFu;
    // A change of the displayed height while 24-bit holds the previous picture for 3 frames.
    if (g.display_depth && g.s_d24_prev_disp_h && (y1 >= y2 || y2 - y1 != g.s_d24_prev_disp_h)) {
      g.s_d24_upload_x1 = 0;
      g.s_d24_present_hold = 3;
    }
    g.v_display_y1 = y1;
    g.v_display_y2 = y2;
    if (y1 < y2)
      g.s_d24_prev_disp_h = y2 - y1;
    gpu_push_video_timing();
    return;
  }
  case 0x08: {
    g.hres1 = word & 3u;
    g.vres = (word >> 2) & 1u;
    g.video_mode = (word >> 3) & 1u;
    const uint32_t depth = (word >> 4) & 1u;
    if (depth != g.display_depth)
      g.s_d24_upload_x1 = 0;
    g.display_depth = depth;
    g.vertical_interlace = (word >> 5) & 1u;
    if (!g.vertical_interlace)
      g.interlace_field = 0;
    g.hres2 = (word >> 6) & 1u;
    g.reverse_flag = (word >> 7) & 1u;
    gpu_push_video_timing();
    return;
  }
  default:
    break;
  }
  if (cmd >= 0x10 && cmd < 0x20) { // GPU information into the latch
    switch (word & 0x0Fu) {
    case 2:
      g.gpuread_latch = g.texture_window_value;
      break;
    case 3:
      g.gpuread_latch = g.draw_area_top << 10 | g.draw_area_left;
      break;
    case 4:
      g.gpuread_latch = g.draw_area_bottom << 10 | g.draw_area_right;
      break;
    case 5:
      g.gpuread_latch = (((uint32_t)g.draw_offset_y << 11) & 0x3FF800u) | ((uint32_t)g.draw_offset_x & 0x7FFu);
      break;
    case 7:
      g.gpuread_latch = 2; // GPU version
      break;
    case 8:
      g.gpuread_latch = 0;
      break;
    default:
      break; // 0, 1, 6, 9-15: the latch keeps its value
    }
    return;
  }
  // 09h gates the second bank of VRAM, which a retail console does not have: nothing changes.
  // 0Ah-0Fh and 20h-3Fh do nothing either.
}

} // extern "C"
