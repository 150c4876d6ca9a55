// Snapshot section 7 (the GPU registers and the command processor's progress, 288 packed bytes,
// little-endian), section 8 (the whole VRAM) and the register dump.
//
// One table lists the section's fields in order; the walk and the dump both follow it, so they
// cannot disagree. A load reads into a copy, checks every field against what the GPU itself can
// produce (a corrupt section could otherwise index the command buffer out of bounds at the next
// GP0 word), and only then takes it.
#include "gpu/gpu.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/snapshot/pst_cursor.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "render/gpu_render_backend.h"

namespace {

enum Kind : uint8_t { U32, I32, U16, CMD_BUF };

struct Field {
  const char *name;
  Kind kind;
  size_t offset;
  bool dumped;
};

#define F(name, kind) {#name, kind, offsetof(GpuState, name), true}
#define F_NODUMP(name, kind) {#name, kind, offsetof(GpuState, name), false}
const Field kFields[] = {
    F(texpage_x, U32),          F(texpage_y, U32),          F(semi_transparency, U32),
    F(texpage_colors, U32),     F(dither_enabled, U32),     F(draw_to_display, U32),
    F(texture_disable, U32),    F(texture_window_value, U32), F(set_mask_bit, U32),
    F(check_mask_bit, U32),     F(interlace_field, U32),    F(reverse_flag, U32),
    F(draw_area_left, U32),     F(draw_area_top, U32),      F(draw_area_right, U32),
    F(draw_area_bottom, U32),   F(draw_offset_x, I32),      F(draw_offset_y, I32),
    F(hres1, U32),              F(hres2, U32),              F(vres, U32),
    F(video_mode, U32),         F(display_depth, U32),      F(vertical_interlace, U32),
    F(display_disabled, U32),   F(irq1_flag, U32),          F(dma_direction, U32),
    F(lcf, U32),                F(display_area_x, U32),     F(display_area_y, U32),
    F(h_display_x1, U32),       F(h_display_x2, U32),       F(v_display_y1, U32),
    F(v_display_y2, U32),       F(gpuread_latch, U32),      F(gp0_state, U32),
    F(gp0_cmd_buf, CMD_BUF),    F(gp0_words_collected, I32), F(gp0_words_needed, I32),
    F(gp0_next_source_addr, U32), F(gp0_cmd_source_addr, U32), F(polyline_color, U16),
    F(polyline_prev_x, I32),    F(polyline_prev_y, I32),    F(polyline_prev_c, U16),
    F(polyline_semi_trans, U32), F(polyline_has_prev, U32), F(vram_write_x, U16),
    F(vram_write_y, U16),       F(vram_write_w, U16),       F(vram_write_h, U16),
    F(vram_write_col, U16),     F(vram_write_row, U16),     F(vram_write_remaining, U32),
    F(vram_read_active, U32),   F(vram_read_x, U16),        F(vram_read_y, U16),
    F(vram_read_w, U16),        F(vram_read_h, U16),        F(vram_read_col, U16),
    F(vram_read_row, U16),      F_NODUMP(s_d24_upload_x1, U32), F_NODUMP(s_d24_present_hold, I32),
    F_NODUMP(s_d24_prev_disp_h, U32),
};
#undef F
#undef F_NODUMP

template <typename T> T *at(GpuState &s, const Field &f) {
  return reinterpret_cast<T *>(reinterpret_cast<uint8_t *>(&s) + f.offset);
}

int walk(PstCursor *c, int ld, GpuState &s) {
  for (const Field &f : kFields) {
    int ok = 1;
    switch (f.kind) {
    case U32:
      ok = pst_rw_u32(c, ld, at<uint32_t>(s, f));
      break;
    case I32:
      ok = pst_rw_i32(c, ld, at<int32_t>(s, f));
      break;
    case U16:
      ok = pst_rw_u16(c, ld, at<uint16_t>(s, f));
      break;
    case CMD_BUF:
      for (uint32_t &w : s.gp0_cmd_buf)
        ok = ok && pst_rw_u32(c, ld, &w);
      break;
    }
    if (!ok)
      return 0;
  }
  return 1;
}

bool flag(uint32_t v) { return v <= 1; }

// Everything the GPU itself could have stored, and nothing that could make the next GP0 word
// index the command buffer or a transfer rectangle out of range.
bool in_range(const GpuState &s) {
  const bool bits = s.texpage_x <= 15 && flag(s.texpage_y) && s.semi_transparency <= 3 && s.texpage_colors <= 3 &&
                    flag(s.dither_enabled) && flag(s.draw_to_display) && flag(s.texture_disable) &&
                    s.texture_window_value <= 0xFFFFFu && flag(s.set_mask_bit) && flag(s.check_mask_bit) &&
                    flag(s.interlace_field) && flag(s.reverse_flag) && s.draw_area_left <= 0x3FF &&
                    s.draw_area_top <= 0x3FF && s.draw_area_right <= 0x3FF && s.draw_area_bottom <= 0x3FF &&
                    s.draw_offset_x >= -1024 && s.draw_offset_x <= 1023 && s.draw_offset_y >= -1024 &&
                    s.draw_offset_y <= 1023 && s.hres1 <= 3 && flag(s.hres2) && flag(s.vres) &&
                    flag(s.video_mode) && flag(s.display_depth) && flag(s.vertical_interlace) &&
                    flag(s.display_disabled) && flag(s.irq1_flag) && s.dma_direction <= 3 && flag(s.lcf) &&
                    s.display_area_x <= 0x3FF && s.display_area_y <= 0x1FF && s.h_display_x1 <= 0xFFF &&
                    s.h_display_x2 <= 0xFFF && s.v_display_y1 <= 0x3FF && s.v_display_y2 <= 0x3FF;
  if (!bits || s.gp0_state > GP0_POLYLINE_SHADED)
    return false;
  // The command buffer: collected never above needed, both within the 16 words; while collecting,
  // the command word is in and the count is the command's own.
  if (s.gp0_words_collected < 0 || s.gp0_words_needed > GPU_CMD_BUF_WORDS ||
      s.gp0_words_collected > s.gp0_words_needed)
    return false;
  if (s.gp0_state == GP0_PARAMS &&
      (s.gp0_words_collected < 1 || s.gp0_words_collected >= s.gp0_words_needed ||
       s.gp0_words_needed != gp0_command_word_count((uint8_t)(s.gp0_cmd_buf[0] >> 24))))
    return false;
  // Polylines: vertices are 11-bit signed plus an 11-bit signed offset; colours are 15-bit.
  if (s.polyline_has_prev > 2 || !flag(s.polyline_semi_trans) || s.polyline_color > 0x7FFF ||
      s.polyline_prev_c > 0x7FFF || s.polyline_prev_x < -2048 || s.polyline_prev_x > 2046 ||
      s.polyline_prev_y < -2048 || s.polyline_prev_y > 2046)
    return false;
  // Transfer rectangles within 1024 x 512; a running one with its position inside it.
  if (s.vram_write_x > 1023 || s.vram_write_y > 511 || s.vram_write_w > 1024 || s.vram_write_h > 512 ||
      s.vram_write_remaining > ((uint32_t)s.vram_write_w * s.vram_write_h + 1u) / 2u)
    return false;
  if (s.gp0_state == GP0_CPU_TO_VRAM &&
      (s.vram_write_w == 0 || s.vram_write_h == 0 || s.vram_write_col >= s.vram_write_w ||
       s.vram_write_row >= s.vram_write_h || s.vram_write_remaining == 0))
    return false;
  if (!flag(s.vram_read_active) || s.vram_read_x > 1023 || s.vram_read_y > 511 || s.vram_read_w > 1024 ||
      s.vram_read_h > 512)
    return false;
  if (s.vram_read_active && (s.vram_read_w == 0 || s.vram_read_h == 0 || s.vram_read_col >= s.vram_read_w ||
                             s.vram_read_row >= s.vram_read_h))
    return false;
  return s.s_d24_upload_x1 <= 1024 && s.s_d24_present_hold >= 0 && s.s_d24_present_hold <= 3 &&
         s.s_d24_prev_disp_h <= 0x3FF;
}

static_assert(GPU_VRAM_PIXELS * 2 == 1048576, "the VRAM section is 1 MiB");

} // namespace

extern "C" {

int32_t gpu_snapshot_walk(PstCursor *c, int32_t loading) {
  return pst_walk_all_or_nothing(c, loading, g_gpu, walk, [](GpuState &next) {
    if (!in_range(next))
      return 0;
    g_gpu = next;
    const auto c24 = [](uint32_t c) { return (c & 31u) << 3 | ((c >> 5) & 31u) << 11 | ((c >> 10) & 31u) << 19; };
    g_gpu.polyline_color24 = c24(g_gpu.polyline_color);
    g_gpu.polyline_prev_c24 = c24(g_gpu.polyline_prev_c);
    gr_clear_cache(); // the cache held the palette of the running machine
    gpu_drop_upload_run();
    gpu_push_video_timing();
    gr_set_draw_area((int32_t)g_gpu.draw_area_left, (int32_t)g_gpu.draw_area_top, (int32_t)g_gpu.draw_area_right,
                     (int32_t)g_gpu.draw_area_bottom);
    ws_nw_sync_target();
    return 1;
  });
}

size_t gpu_snapshot_bytes(void) {
  PstCursor c = pst_cursor(nullptr, 0);
  walk(&c, 0, g_gpu);
  return (size_t)c.count;
}

int32_t gpu_snapshot_write(uint8_t *dst) {
  PstCursor c = pst_cursor(dst, GPU_SNAPSHOT_BYTES);
  return dst && walk(&c, 0, g_gpu);
}

int32_t gpu_snapshot_read(const uint8_t *src, size_t size) {
  if (!src || size != gpu_snapshot_bytes())
    return 0;
  PstCursor c = pst_cursor(const_cast<uint8_t *>(src), size);
  return gpu_snapshot_walk(&c, 1);
}

size_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }
int32_t gpu_cosim_snapshot_write(uint8_t *dst) { return gpu_snapshot_write(dst); }

int32_t gpu_vram_snapshot_walk(PstCursor *c, int32_t loading) {
  static std::vector<uint16_t> buf; // 1 MiB, kept for the next snapshot
  buf.resize(GPU_VRAM_PIXELS);
  if (!loading) {
    if (c->cur)
      gr_vram_transfer_out(0, 0, (int32_t)GPU_VRAM_W, (int32_t)GPU_VRAM_H, buf.data());
    return pst_w_bytes(c, buf.data(), GPU_VRAM_PIXELS * 2);
  }
  if (pst_left(c) != GPU_VRAM_PIXELS * 2 || !pst_r_bytes(c, buf.data(), GPU_VRAM_PIXELS * 2))
    return 0;
  gr_vram_transfer_in(0, 0, (int32_t)GPU_VRAM_W, (int32_t)GPU_VRAM_H, buf.data());
  return 1;
}

void gpu_cosim_dump(char *buf, size_t size) {
  if (!buf || size == 0)
    return;
  buf[0] = '\0';
  size_t pos = 0;
  GpuState &s = g_gpu;
  auto put = [&](const char *fmt, auto... args) {
    if (pos + 1 >= size)
      return;
    const int n = std::snprintf(buf + pos, size - pos, fmt, args...);
    if (n < 0) {
      buf[0] = '\0';
      pos = size;
      return;
    }
    pos = (size_t)n >= size - pos ? size - 1 : pos + (size_t)n;
  };
  for (const Field &f : kFields) {
    if (!f.dumped)
      continue;
    unsigned long long v = 0;
    switch (f.kind) {
    case U32:
      v = *at<uint32_t>(s, f);
      break;
    case I32:
      v = (uint32_t)*at<int32_t>(s, f);
      break;
    case U16:
      v = *at<uint16_t>(s, f);
      break;
    case CMD_BUF:
      for (int i = 0; i < GPU_CMD_BUF_WORDS; ++i)
        put(" gp0_cmd_buf%d %08x", i, s.gp0_cmd_buf[i]);
      continue;
    }
    put(" %s %llx", f.name, v);
  }
}

} // extern "C"
