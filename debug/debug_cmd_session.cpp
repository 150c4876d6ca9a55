// The debug server's session, frame, memory and register commands; the per-frame recorder with its
// snapshot slots, display captures and fingerprints; the one-frame access recording and its RAM
// read watch.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/env_switches.h"
#include "core/psx_abi.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "core/snapshot/savestate.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_server.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/diag_frame.h"
#include "debug/dispatch_trace.h"
#include "gpu/gpu.h"
#include "render/gl_renderer.h"

extern "C" {
// Answers debug clients about the running machine and keeps the per-frame history that many of the
// answers come from. For each frame, debug_server_record_frame copies registers, interrupt, pad
// and display state into a ring slot, adds the snapshot bytes, captures the picture, appends a
// fingerprint and last advances the frame counters. The cmd_ handlers parse a request line, find
// records through held or in_window where they need history, and reply in JSON.
// debug_session_reset has to allocate the history before a frame can be recorded. A separate
// buffer takes the watched RAM reads of one armed frame for the dump commands.
int32_t g_ram_read_watch_active;
// Each entry's pixels and vram pointers lead into the one block that capture_display allocates;
// they are null until the first capture that gets its memory.
DisplayRingEntry s_disp_ring[DISPLAY_RING_SIZE];
// Fingerprint accumulators: nothing folds values into them in this system.
uint64_t g_fp_wr_hash = 0x14650FB0739D0383ull, g_fp_pc_hash = 0x14650FB0739D0383ull;
// The recorder copies these values into each fingerprint as they stand, so with no one folding
// into them the hashes stay at their starting value and the counts at 0.
uint64_t g_fp_mmio_hash = 0x14650FB0739D0383ull, g_fp_sp_hash = 0x14650FB0739D0383ull;
uint64_t g_fp_write_count, g_fp_mmio_count, g_fp_sp_count;
}

namespace {

// ---- stores ------------------------------------------------------------------------------------

FrameHistoryRecord *s_frame_history;  // allocated by the server's start
// The number of the next frame to record, so the newest held frame is this minus one. It also
// bounds the window that in_window accepts.
uint64_t s_history_count;

// The addresses now configured. The recorder copies them into each record, so changing a slot here
// does not alter what earlier frames say they captured.
uint32_t s_snapshot_addrs[FRAME_SNAPSHOT_SLOTS];
// Set to 1 for a nonzero address and to 0 for address 0, which is how a client turns a slot off.
int s_snapshot_active[FRAME_SNAPSHOT_SLOTS];

// Must stay a power of two: the ring index is wrapped by masking with kFpSize - 1.
constexpr uint32_t kFpSize = 32768;
// One row per recorded frame. Its frame number is one higher than that of the matching history
// record, since it is stamped with n + 1.
struct FrameFingerprint {
  uint32_t frame;
  uint64_t wr_hash, pc_hash, write_count, mmio_hash, mmio_count, sp_hash, sp_count, cycles;
};
FrameFingerprint s_fp_ring[kFpSize];
// Counts all fingerprints taken, without wrapping; it tells whether the ring has filled and so
// where the oldest row lies.
uint64_t s_fp_total;
// The next slot to write, which is also the oldest row once the ring is full.
uint32_t s_fp_head;

// The largest picture kept per entry, and the size of VRAM in 16-bit pixels. With 64 entries the
// block takes 64 * (640*256 + 1024*512) * 2 = 88080384 bytes.
constexpr uint32_t kDispW = 640, kDispH = 256, kVramW = 1024, kVramH = 512;
uint8_t *s_disp_block;  // the 64 pairs of display and VRAM buffers, allocated on first capture
// -1 means undecided; the first capture reads the environment switch and stores 0 or 1, so later
// changes to the switch have no effect.
int s_disp_enabled = -1;

// One access in the armed frame. The RAM read watch stores kind 4 with pc and ra as 0.
struct RecordedAccess {
  uint8_t kind;  // 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr
  uint32_t addr, val, pc, ra;
  uint64_t cycle;
};
// A full buffer keeps the earliest accesses; later ones only raise s_rec_overflow.
constexpr uint32_t kRecMax = 400000;
RecordedAccess s_rec_buf[kRecMax];
// The armed frame, or -1 for none. It stays set after that frame has passed, so the dumps can
// still name the frame the buffer belongs to.
int64_t s_rec_frame = -1;
uint32_t s_rec_count, s_rec_overflow;
// Half-open range of RAM offsets: lo is watched, hi is not.
uint32_t s_read_watch_lo, s_read_watch_hi;

// The order of the names must match the kind numbers of RecordedAccess; a number past the table
// gives "?" instead of reading beyond it.
const char *rec_kind_name(uint8_t k) {
  static const char *const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
  return k < 5 ? names[k] : "?";
}

// ---- helpers -----------------------------------------------------------------------------------

uint64_t oldest_frame() { return s_history_count < FRAME_HISTORY_SIZE ? 0 : s_history_count - FRAME_HISTORY_SIZE; }

// The sign test comes first because a negative number cast to unsigned would turn into a huge
// frame number. With FRAME_HISTORY_SIZE + 5 frames counted, frames 0 to 4 are out and frame 5 is
// the oldest accepted.
bool in_window(int64_t f) { return f >= 0 && (uint64_t)f >= oldest_frame() && (uint64_t)f < s_history_count; }

// The record of frame f when held: in the window and its slot still holds that frame.
const FrameHistoryRecord *held(int64_t f) {
  // An unallocated history counts as holding nothing, so callers need only the null test on the
  // result.
  if (!s_frame_history || !in_window(f)) return nullptr;
  const FrameHistoryRecord &r = s_frame_history[(uint64_t)f % FRAME_HISTORY_SIZE];
  // Being in the window is not enough: frames that pass during FMV quiet advance the count without
  // writing their slot, which then still carries an older frame's number.
  return r.frame == (uint32_t)f ? &r : nullptr;
}

using debugtext::Text;
using debugtext::clamp;

// ---- the frame range commands ------------------------------------------------------------------

// frame_range and frame_timeseries: the checks, then one element per frame.
template <typename Element, typename Missing>
void frame_span(int id, const char *line, const char *head, Element element, Missing missing) {
  // The default -1 stands for a missing key, so a negative number in the request is refused with
  // the same message.
  const int start = json_get_int(line, "start", -1);
  const int end = json_get_int(line, "end", -1);
  if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end");
  // Both ends are included, so a difference of 199 is the full 200 frames. The subtraction is done
  // in 64 bits. An end below start passes and gives an empty list.
  if ((int64_t)end - start >= 200) return debug_server_send_error(id, "max 200 frames per request");
  Text t;
  // Allows 256 bytes for each of the 200 possible elements and 256 for the head; an element format
  // that grows has to stay within that.
  if (!t.alloc(200 * 256 + 256, 8)) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"%s\":[", id, head);
  for (int64_t f = start; f <= end; ++f) {
    const char *sep = f == start ? "" : ",";
    // A frame that is not held still gets an element, so the position in the list always equals
    // the frame number minus start.
    if (const FrameHistoryRecord *r = held(f)) element(t, sep, *r);
    else missing(t, sep, f);
  }
  t.close("]}");
  debug_server_send_line(t.buf);
}

// Unaligned words are put together from bytes: a word read of the bus would run past the end of
// the memory it reads there.
uint32_t read_word_any(uint32_t addr) {
  if ((addr & 3u) == 0) return psx_read_word(addr);
  uint32_t v = 0;
  // Little-endian: the bytes 11 22 33 44 at addr give 0x44332211. Each byte is masked so that no
  // higher bits of the returned value leak into its neighbours.
  for (uint32_t i = 0; i < 4; ++i) v |= (psx_read_byte(addr + i) & 0xFFu) << (8 * i);
  return v;
}

// ---- the display capture of a recorded frame ----------------------------------------------------

void capture_display(uint64_t n) {
  // Capturing is on unless the switch text starts with '0'.
  if (s_disp_enabled < 0) s_disp_enabled = psx_env_starts_with(PSX_ENV_DISPLAY_RING, '0') ? 0 : 1;
  if (!s_disp_enabled) return;
  constexpr size_t kPix = (size_t)kDispW * kDispH, kVram = (size_t)kVramW * kVramH;
  if (!s_disp_block) {
    // One allocation serves the whole ring. Each entry gets its picture buffer directly followed
    // by its VRAM buffer, and the pointers are set once, here.
    s_disp_block = (uint8_t *)std::malloc(DISPLAY_RING_SIZE * (kPix + kVram) * 2);
    if (!s_disp_block) return;  // tried again at the next frame
    for (size_t i = 0; i < DISPLAY_RING_SIZE; ++i) {
      uint16_t *base = (uint16_t *)s_disp_block + i * (kPix + kVram);
      s_disp_ring[i].pixels = base;
      s_disp_ring[i].vram = base + kPix;
    }
  }
  // The mask replaces a modulo and needs DISPLAY_RING_SIZE to be a power of two.
  DisplayRingEntry &e = s_disp_ring[n & (DISPLAY_RING_SIZE - 1)];
  e.frame = (uint32_t)n;
  // Cleared before anything else can return, so a frame with the display off leaves its own number
  // in the slot but no picture, rather than the picture of an older frame.
  e.valid = 0;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (d.disabled || d.width == 0 || d.height == 0) return;
  // Larger pictures are cut at the right and bottom: 640 by 480 is kept as 640 by 256. Rows are
  // packed at the stored width, so readers must step by e.width and not by kDispW.
  const uint32_t w = d.width < kDispW ? d.width : kDispW, h = d.height < kDispH ? d.height : kDispH;
  e.width = (uint16_t)w;
  e.height = (uint16_t)h;
  e.depth24 = d.depth24 ? 1 : 0;
  const uint16_t *vram = gpu_get_vram();
  // The renderer is asked only for rectangles that lie wholly in VRAM. Others are copied pixel by
  // pixel with wraparound: for display_x 1000, column 30 comes from (1000 + 30) & 1023 = 6.
  const bool inside = d.display_x + w <= kVramW && d.display_y + h <= kVramH;
  if (!(inside && gl_renderer_fbo_peek((int32_t)d.display_x, (int32_t)d.display_y, (int32_t)w, (int32_t)h, e.pixels)))
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        e.pixels[y * w + x] = vram ? vram[((d.display_y + y) & (kVramH - 1)) * kVramW + ((d.display_x + x) & (kVramW - 1))] : 0;
  // The whole of VRAM is kept beside the picture, from the renderer if it can give it, else from
  // the GPU's own array, else as zeros.
  if (!gl_renderer_fbo_peek(0, 0, kVramW, kVramH, e.vram)) {
    if (vram) std::memcpy(e.vram, vram, kVram * 2);
    else std::memset(e.vram, 0, kVram * 2);
  }
  // Set last, once both buffers are filled.
  e.valid = 1;
}

}  // namespace

extern "C" {

const FrameHistoryRecord *debug_frame_history(void) { return s_frame_history; }
uint64_t debug_frame_history_count(void) { return s_history_count; }

// Lets a recording be armed without a client: one variable names the frame, the other the RAM
// range as "lo,hi". Numbers are parsed with base 0, so both decimal and 0x forms work.
void debug_session_arm_from_env(void) {
  if (const char *v = psx_env_text(PSX_ENV_RECORD_FRAME)) {
    s_rec_frame = (int64_t)std::strtoll(v, nullptr, 0);
    s_rec_count = 0;
    s_rec_overflow = 0;
  }
  if (const char *v = psx_env_text(PSX_ENV_READ_WATCH)) {
    // The value is copied because the comma is overwritten to split it into two strings.
    char text[64];
    std::snprintf(text, sizeof text, "%s", v);
    if (char *comma = std::strchr(text, ',')) {
      *comma = '\0';
      s_read_watch_lo = (uint32_t)std::strtoul(text, nullptr, 0);
      s_read_watch_hi = (uint32_t)std::strtoul(comma + 1, nullptr, 0);
      // The flag is raised only for a range that holds something. "0x1000,0x1010" watches offsets
      // 0x1000 to 0x100F; equal or reversed bounds leave the flag as it was.
      if (s_read_watch_lo < s_read_watch_hi) g_ram_read_watch_active = 1;
    }
  }
}

// The history is allocated once and reused on later calls. Setting the count to 0 is enough to
// hide old records, because in_window then accepts no frame. An armed recording and the
// fingerprints are left alone.
void debug_session_reset(void) {
  if (!s_frame_history)
    s_frame_history = (FrameHistoryRecord *)std::calloc(FRAME_HISTORY_SIZE, sizeof(FrameHistoryRecord));
  s_history_count = 0;
  for (int k = 0; k < FRAME_SNAPSHOT_SLOTS; ++k) {
    s_snapshot_addrs[k] = 0;
    s_snapshot_active[k] = 0;
  }
}

void debug_server_record_frame(void) {
  // While the server is quiet for FMV, frames are still numbered but nothing is stored. The
  // history count follows, so such frames fall inside the window and are then turned away by the
  // frame number check in held.
  if (debug_server_fmv_quiet()) {
    ++s_frame_count;
    s_history_count = s_frame_count;
    return;
  }
  const CPUState *cpu = debug_cpu_ptr;
  // Without a history or a CPU the frame is not recorded and the counters do not advance.
  if (!s_frame_history || !cpu) return;
  const uint64_t n = s_frame_count;
  FrameHistoryRecord &r = s_frame_history[n % FRAME_HISTORY_SIZE];
  r.frame = (uint32_t)n;
  // -1 means not verified. cmd_first_failure looks for 0, so a record as written here is not a
  // failure.
  r.verify = -1;
  r.diff_count = 0;
  std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
  r.hi = cpu->hi;
  r.lo = cpu->lo;
  // On MIPS, coprocessor 0 registers 12, 13 and 14 are Status, Cause and EPC.
  r.cop0_sr = cpu->cop0[12];
  r.cop0_cause = cpu->cop0[13];
  r.cop0_epc = cpu->cop0[14];
  r.i_stat = i_stat;
  r.i_mask = i_mask;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  r.disp_x = (uint16_t)d.display_x;
  r.disp_y = (uint16_t)d.display_y;
  r.disp_w = (uint16_t)d.width;
  r.disp_h = (uint16_t)d.height;
  r.disp_disabled = d.disabled ? 1 : 0;
  r.pad_buttons = sio_get_pad_buttons();
  r.sio_stat = sio_peek_stat();
  r.sio_ctrl = sio_peek_ctrl();
  // No dispatches are counted here: the per-frame count is 0 and total_dispatches carries the
  // frame number.
  r.dispatch_count = 0;
  r.total_dispatches = n;
  std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
  for (int k = 0; k < FRAME_SNAPSHOT_SLOTS; ++k) {
    // The address is stored with the bytes, so cmd_read_frame_ram can find the region later even
    // if the slot has since been moved.
    r.snap_addr[k] = s_snapshot_addrs[k];
    // Unused slots are filled with zeros, since the record still holds the bytes of the frame that
    // used this ring slot before.
    for (uint32_t i = 0; i < FRAME_SNAPSHOT_BYTES; ++i)
      r.snap_data[k][i] = s_snapshot_active[k] && s_snapshot_addrs[k]
                              ? (uint8_t)psx_read_byte(s_snapshot_addrs[k] + i)
                              : 0;
  }
  capture_display(n);
  FrameFingerprint &fp = s_fp_ring[s_fp_head];
  // The fingerprint carries the number of frames completed: history frame 99 appears as
  // fingerprint frame 100. A client that joins the two lists has to allow for this.
  fp = FrameFingerprint{(uint32_t)(n + 1), g_fp_wr_hash,   g_fp_pc_hash, g_fp_write_count, g_fp_mmio_hash,
                        g_fp_mmio_count,   g_fp_sp_hash,   g_fp_sp_count, psx_get_cycle_count()};
  ++s_fp_total;
  s_fp_head = (s_fp_head + 1) & (kFpSize - 1);
  // Moved last: the code above works with n, and in_window admits frame n only once its slot has
  // been filled.
  s_frame_count = n + 1;
  s_history_count = n + 1;
}

// Keeps a RAM read only if its offset is in the watched range and the current frame is the armed
// one. The value, and the cycle count at the time of the call, are stored in order of arrival.
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value) {
  if (ram_offset < s_read_watch_lo || ram_offset >= s_read_watch_hi) return;
  // The sign is tested before the cast; otherwise the -1 of a disarmed recorder would be compared
  // as a very large frame number.
  if (s_rec_frame < 0 || (uint64_t)s_rec_frame != s_frame_count) return;
  if (s_rec_count < kRecMax) s_rec_buf[s_rec_count++] = RecordedAccess{4, ram_offset, value, 0, 0, psx_get_cycle_count()};
  else ++s_rec_overflow;
}

// ---- control -------------------------------------------------------------------------------------

void cmd_ping(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d}",
                        id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
                        crash_trace_unknown_unique_get());
}

void cmd_frame(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

// Replies before anything is torn down, then notes the exit origin, closes the server and ends the
// process with status 0. It does not return to its caller.
void cmd_quit(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
  debug_server_answer_now();
  psx_crash_trace_set_exit_origin("tcp_quit");
  debug_server_shutdown();  // waits for the io thread, and so for the reply to go out
  std::exit(0);
}

// This and the next three commands change nothing; each answers with an error, and all but
// continue name what to query instead.
void cmd_pause(int id, const char *) {
  debug_server_send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, "
                              "etc.) instead of synthesizing a snapshot");
}
void cmd_continue(int id, const char *) {
  debug_server_send_error(id, "continue is removed (pause is removed; nothing to resume)");
}
void cmd_step(int id, const char *) {
  debug_server_send_error(id, "step is removed; query a ring buffer over the window of interest instead of "
                              "advancing N frames synchronously");
}
void cmd_run_to_frame(int id, const char *) {
  debug_server_send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring "
                              "buffer instead");
}
// Does nothing and sends no reply from here.
void cmd_synth_recurse(int, const char *) {}

// ---- frame history -------------------------------------------------------------------------------

void cmd_history(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                        (unsigned long long)s_history_count, (unsigned long long)oldest_frame(),
                        (unsigned long long)(s_history_count ? s_history_count - 1 : 0));
}

// Does the checks of held in separate steps so that the client can tell a frame outside the window
// from one whose slot was not written for it.
void cmd_get_frame(int id, const char *line) {
  const int f = json_get_int(line, "frame", -1);
  if (f < 0) return debug_server_send_error(id, "missing frame");
  if (!s_frame_history || !in_window(f)) return debug_server_send_error(id, "frame not in buffer");
  const FrameHistoryRecord &r = s_frame_history[(uint64_t)f % FRAME_HISTORY_SIZE];
  if (r.frame != (uint32_t)f) return debug_server_send_error(id, "frame record mismatch");
  Text t;
  if (!t.alloc(8192, 4)) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
        "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":[",
        id, r.frame, r.verify, r.diff_count, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.disp_x,
        r.disp_y, r.disp_w, r.disp_h, r.disp_disabled, r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
        (unsigned long long)r.total_dispatches, r.last_func);
  for (int i = 0; i < 32; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", r.gpr[i]);
  t.close("]}");
  debug_server_send_line(t.buf);
}

// Short records for up to 200 frames; a frame that is not held appears with "available" set to
// false.
void cmd_frame_range(int id, const char *line) {
  frame_span(
      id, line, "frames",
      [](Text &t, const char *sep, const FrameHistoryRecord &r) {
        t.add("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep, r.frame,
              r.verify, r.cop0_sr, r.i_stat, r.pad_buttons);
      },
      [](Text &t, const char *sep, int64_t f) { t.add("%s{\"frame\":%d,\"available\":false}", sep, (int)f); });
}

// The same walk with shorter keys for plotting; a frame that is not held becomes a plain null.
void cmd_frame_timeseries(int id, const char *line) {
  frame_span(
      id, line, "ts",
      [](Text &t, const char *sep, const FrameHistoryRecord &r) {
        t.add("%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
              "\"dc\":%u}",
              sep, r.frame, r.verify, r.cop0_sr, r.i_stat, r.i_mask, r.pad_buttons, r.dispatch_count);
      },
      [](Text &t, const char *sep, int64_t) { t.add("%snull", sep); });
}

// Searches from the oldest held frame, so the first match is the earliest failure still in the
// ring. If there is none, the reply is still ok and carries frame -1.
void cmd_first_failure(int id, const char *) {
  for (uint64_t f = oldest_frame(); f < s_history_count; ++f)
    if (const FrameHistoryRecord *r = held((int64_t)f))
      if (r->verify == 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                     r->diff_count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

// Takes effect from the next recorded frame on; earlier records keep the addresses they were made
// with.
void cmd_set_snapshot(int id, const char *line) {
  const int slot = json_get_int(line, "slot", -1);
  if (slot < 0 || slot >= FRAME_SNAPSHOT_SLOTS) return debug_server_send_error(id, "invalid slot (0-3)");
  uint32_t addr = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  s_snapshot_addrs[slot] = addr;
  s_snapshot_active[slot] = addr != 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void cmd_get_snapshots(int id, const char *) {
  // The format spells out four slots, so it has to be changed together with FRAME_SNAPSHOT_SLOTS.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},"
                        "{\"slot\":1,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},"
                        "{\"slot\":3,\"addr\":\"0x%08X\",\"active\":%d}]}",
                        id, s_snapshot_addrs[0], s_snapshot_active[0], s_snapshot_addrs[1], s_snapshot_active[1],
                        s_snapshot_addrs[2], s_snapshot_active[2], s_snapshot_addrs[3], s_snapshot_active[3]);
}

// Reads memory as it was at a past frame. This works only for bytes that a snapshot slot covered
// when the frame was recorded; the first slot that covers the entire request is used.
void cmd_read_frame_ram(int id, const char *line) {
  const int f = json_get_int(line, "frame", -1);
  const int len = clamp(json_get_int(line, "len", 1), 1, FRAME_SNAPSHOT_BYTES);
  if (f < 0) return debug_server_send_error(id, "missing frame");
  if (!s_frame_history) return debug_server_send_error(id, "ring buffer not allocated");
  uint32_t addr = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  // Another frame's record in the slot is not this frame's memory.
  const FrameHistoryRecord *r = held(f);
  if (!r) return debug_server_send_error(id, "frame not in buffer");
  for (int k = 0; k < FRAME_SNAPSHOT_SLOTS; ++k) {
    const uint64_t a = r->snap_addr[k];
    // Sums are made in 64 bits so that a range near the top of the address space cannot wrap and
    // seem to fit. Addresses are compared as given: a slot set at 0x80010000 does not match a
    // request for 0x00010000.
    if (a == 0 || a > addr || (uint64_t)addr + (uint64_t)len > a + FRAME_SNAPSHOT_BYTES) continue;
    char hex[2 * FRAME_SNAPSHOT_BYTES + 1];
    // For a region at 0x80010000 and a request at 0x80010010, addr - a is 16, so output starts
    // with byte 16 of the slot. Each snprintf writes two digits and a terminator that the next one
    // overwrites.
    for (int i = 0; i < len; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r->snap_data[k][addr - a + (uint64_t)i]);
    hex[2 * len] = '\0';
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                                 id, f, addr, len, hex);
  }
  debug_server_send_error(id, "address not in any snapshot region for this frame");
}

// Lists fingerprints oldest first, optionally limited by frame_lo and frame_hi, both inclusive.
// The count limit therefore keeps the oldest matches, not the latest.
void cmd_frame_fingerprint(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 1024), 1, (int)kFpSize);
  const int lo = json_get_int(line, "frame_lo", -1);
  const int hi = json_get_int(line, "frame_hi", -1);
  Text t;
  if (!t.alloc((size_t)count * 224 + 512, 8)) return debug_server_send_error(id, "oom");
  const uint32_t available = s_fp_total < kFpSize ? (uint32_t)s_fp_total : kFpSize;
  // After 32770 fingerprints the head is 2: the walk starts at slot 2 and ends at (2 + 32767) &
  // 32767 = 1, the newest.
  const uint32_t first = s_fp_total < kFpSize ? 0 : s_fp_head;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)s_fp_total,
        available);
  int printed = 0;
  for (uint32_t i = 0; i < available && printed < count; ++i) {
    const FrameFingerprint &e = s_fp_ring[(first + i) & (kFpSize - 1)];
    const int32_t frame = (int32_t)e.frame;
    // A negative bound is open: lo alone means from lo on, hi alone means up to hi, and neither
    // lets each row pass.
    const bool pass = lo >= 0 ? frame >= lo && (hi < 0 || frame <= hi) : hi >= 0 ? frame <= hi : true;
    if (!pass) continue;
    // A row that no longer fits ends the list, and the reply is closed with the rows so far.
    if (!t.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"mmio\":\"0x%016llx\","
               "\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"cyc\":%llu}",
               printed ? "," : "", e.frame, (unsigned long long)e.wr_hash, (unsigned long long)e.pc_hash,
               (unsigned long long)e.write_count, (unsigned long long)e.mmio_hash,
               (unsigned long long)e.mmio_count, (unsigned long long)e.sp_hash, (unsigned long long)e.sp_count,
               (unsigned long long)e.cycles))
      break;
    ++printed;
  }
  t.close("]}\n");
  debug_server_send_line(t.buf);
}

// ---- access recording ----------------------------------------------------------------------------

void cmd_record_frame(int id, const char *line) {
  const int f = json_get_int(line, "frame", -1);
  s_rec_frame = f < 0 ? -1 : f;
  s_rec_count = 0;
  s_rec_overflow = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id, (long long)s_rec_frame,
                        (unsigned long long)s_frame_count);
}

// Pages through the buffer. The offset is an index into all records, before the kind filter, so
// the next page starts at the last listed "i" plus one. A negative kind lists all kinds.
void cmd_record_frame_dump(int id, const char *line) {
  int offset = json_get_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  const int count = clamp(json_get_int(line, "count", 1500), 1, 4000);
  const int kind = json_get_int(line, "kind", -1);
  Text t;
  if (!t.alloc((size_t)count * 160 + 512, 8)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
        (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
  int listed = 0;
  for (uint32_t i = (uint32_t)offset; i < s_rec_count && listed < count; ++i) {
    const RecordedAccess &a = s_rec_buf[i];
    if (kind >= 0 && a.kind != kind) continue;
    if (!t.add("%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
               "\"cyc\":%llu}",
               listed ? "," : "", (int)i, rec_kind_name(a.kind), a.addr, a.val, a.pc, a.ra,
               (unsigned long long)a.cycle))
      break;
    ++listed;
  }
  t.close("]}\n");
  debug_server_send_line(t.buf);
}

// Lists only records of kind 3, the mmior ones; RAM reads from the watch are kind 4 and come
// through record_frame_dump.
void cmd_record_reads_dump(int id, const char *line) {
  int offset = json_get_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  const int count = clamp(json_get_int(line, "count", 1500), 1, 4000);
  Text t;
  if (!t.alloc((size_t)count * 112 + 512, 8)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id, (long long)s_rec_frame,
        s_rec_count, offset);
  int skipped = 0, listed = 0;
  for (uint32_t i = 0; i < s_rec_count && listed < count; ++i) {
    const RecordedAccess &a = s_rec_buf[i];
    if (a.kind != 3) continue;
    // Here the offset counts matching records, not buffer positions, so the next page starts at
    // the offset plus the number listed. "i" and "total" still refer to the whole buffer.
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    if (!t.add("%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", listed ? "," : "", (int)i,
               a.addr, a.val, a.pc))
      break;
    ++listed;
  }
  t.close("]}\n");
  debug_server_send_line(t.buf);
}

// ---- memory and registers ------------------------------------------------------------------------

void cmd_get_registers(int id, const char *) {
  const CPUState *cpu = debug_cpu_ptr;
  if (!cpu) return debug_server_send_error(id, "no cpu");
  Text t;
  if (!t.alloc(4096, 4)) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, (unsigned long long)s_frame_count);
  for (int i = 0; i < 32; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", cpu->gpr[i]);
  t.add("],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
        "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
        cpu->hi, cpu->lo, cpu->cop0[12], cpu->cop0[13], cpu->cop0[14], i_stat, i_mask, cpu->pc);
  debug_server_send_line(t.buf);
}

void cmd_read_ram(int id, const char *line) {
  uint32_t addr = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  const int len = clamp(json_get_int(line, "len", 1), 1, 2097152);
  // Two digits per byte plus 256 bytes for the head and the closing characters. The largest
  // request, 2097152 bytes, needs just over 4 MiB.
  char *buf = (char *)std::malloc(2 * (size_t)len + 256);
  if (!buf) return debug_server_send_error(id, "alloc failed");
  int p = std::snprintf(buf, 256, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < len; ++i) {
    const uint32_t b = psx_read_byte(addr + (uint32_t)i) & 0xFFu;
    // The high digit goes first: byte 0xA5 becomes "a5". Writing digits directly avoids a
    // formatting call for each byte.
    buf[p++] = hex[b >> 4];
    buf[p++] = hex[b & 15];
  }
  buf[p++] = '"';
  buf[p++] = '}';
  buf[p] = '\0';
  debug_server_send_line(buf);
  std::free(buf);
}

// Writes one byte. The value is parsed in the same way as an address and cut to its low 8 bits, so
// 0x1234 stores 0x34.
void cmd_write_ram(int id, const char *line) {
  uint32_t addr = 0, val = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  if (!debug_get_addr(line, "val", &val)) return debug_server_send_error(id, "missing val");
  psx_write_byte(addr, val & 0xFFu);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_mem_words(int id, const char *line) {
  uint32_t addr = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  const int count = clamp(json_get_int(line, "count", 16), 1, 256);
  Text t;
  if (!t.alloc(((size_t)count + 8) * 32, 4)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  // Words are 4 bytes apart from addr, whatever its alignment; read_word_any handles an odd start.
  for (int i = 0; i < count; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", read_word_any(addr + 4u * (uint32_t)i));
  t.close("]}");
  debug_server_send_line(t.buf);
}

// ---- save states ---------------------------------------------------------------------------------

void cmd_savestate(int id, const char *line) {
  const int slot = json_get_int(line, "slot", -1);
  if (slot < 0) return debug_server_send_error(id, "missing slot");
  char op[16];
  if (!json_get_str(line, "op", op, sizeof op)) return debug_server_send_error(id, "missing op");
  const bool save = std::strcmp(op, "save") == 0;
  if (!save && std::strcmp(op, "load") != 0) return debug_server_send_error(id, "op must be save|load");
  int accepted;
  // In a netplay session the request goes through the netplay service, and only the host may make
  // it. Outside one it goes straight to the save state code.
  if (psx_services.psx_netplay_active()) {
    if (!psx_services.psx_netplay_is_host())
      return debug_server_send_error(id, "savestate refused (netplay guest; host-only)");
    accepted = save ? psx_services.psx_netplay_request_save(slot) : psx_services.psx_netplay_request_load(slot);
  } else {
    accepted = save ? savestate_request_save(slot) : savestate_request_load(slot);
  }
  if (!accepted && savestate_unavailable()[0]) {
    // Not configured: say why rather than guess at the scheduler.
    char why[1024], text[1200];
    json_escape_string(why, savestate_unavailable());
    std::snprintf(text, sizeof text, "savestate request refused (save states are off in this run: %s)", why);
    return debug_server_send_error(id, text);
  }
  if (!accepted)
    return debug_server_send_error(id, "savestate request refused (LLE run cannot load states; check slot / "
                                       "configuration / netplay host)");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void cmd_savestate_status(int id, const char *) {
  char members[256];
  // Ends the text before the call, so the format below has a string to read even if nothing is
  // written.
  members[0] = '\0';
  savestate_status_json(members, sizeof members);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

}  // extern "C"
