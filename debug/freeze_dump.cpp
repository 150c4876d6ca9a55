// Freeze dumps: psx_freeze_dump_<backend>_<secs>_<seq>.json with the sample, the beat ring, the
// debug server's stores, stack walks of the emulation thread and the CPU block. The fatal dump
// runs inside fault and abort handlers, so the file is composed in static buffers and written
// with descriptor writes; the stack walk (which names symbols through the loader) never runs on
// those paths.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/psx_abi.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_stores.h"
#include "debug/freeze_heartbeat.h"
#include "debug/freeze_internal.h"
#include "debug/guest_peek.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/dirty_ram_diag.h"

namespace {

// A dump claims an in-progress flag, creates a file under an unused name and streams one JSON
// object into it through a single static buffer. Fixed fields come first, then the beat ring, the
// stores' sections, stack walks where the wedge kind calls for them, and the CPU block. Write
// errors stick to the stream and are looked at only at the end, where a failed dump's file is
// removed. The flag guards the static buffers, so nothing may use them outside a claimed dump
// except the test and debug entry points that bring their own stream.
constexpr size_t kStreamBytes = 64 * 1024;
constexpr size_t kCpuBlockBytes = 6144;
constexpr size_t kNameBytes = 128;
constexpr int kMaxFrames = 128;
constexpr uint32_t kWalkAnswerMs = 100;  // a stopped thread that has not answered by then is let go
constexpr int kSamples = 8;              // walks of a soft wedge's dump
// The pause lets the thread move on between walks; eight of them make a soft wedge's dump take at
// least 16 ms.
constexpr uint64_t kSampleGapNs = 2ull * 1000 * 1000;
constexpr int kNameAttempts = 64;        // names already taken that a dump steps over
constexpr size_t kSymbolChars = 510;

// The cap is handed to the writer as its limit and also printed in the header, so a reader can
// tell how far a section may have been cut.
struct Section {
  const char *name;
  void (*write)(FreezeDumpFile *, uint32_t);
  uint32_t cap;
};
// The caps header lists them under shorter keys.
const char *const kCapKeys[] = {"wtrace_all", "wtrace", "frames", "sio_pc", "thread", "restore", "fn_entry", "dirty_block"};
// The order must match kCapKeys, as the header pairs the two by index: entry 3 is sio_pc_trace
// here and sio_pc there. A new section needs its key at the same place.
const Section kSections[] = {
    {"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
    {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
    {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
    {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 65536},
    {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
    {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
    {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
    {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144},
};

// Held while a dump uses the static buffers. A second caller gives up instead of waiting, since a
// fault raised inside a dump would otherwise wait for itself.
std::atomic<int> s_dump_in_progress{0};
std::atomic<int> s_fatal_dumped{0};
uint32_t s_dump_sequence;  // dump attempts, from 0 each run
char s_stream[kStreamBytes];
char s_name[kNameBytes];
char s_cpu_block[kCpuBlockBytes];
char s_clean[kSymbolChars + 1];

// ---- the stream ------------------------------------------------------------------------------
void flush(FreezeDumpFile *f) {
  if (f->pos && f->error == 0) {
    int e = plat_crash_file_write(f->fd, f->buf, f->pos);
    if (e) f->error = e;
  }
  f->pos = 0;
}

// Text of any length is split over the buffer: 100000 bytes into an empty stream go as 65536, a
// flush, then 34464. The buffer may be left exactly full, to be flushed by the next write.
void put_bytes(FreezeDumpFile *f, const char *p, size_t n) {
  while (n > 0) {
    if (f->pos == f->cap) flush(f);
    size_t take = f->cap - f->pos < n ? f->cap - f->pos : n;
    std::memcpy(f->buf + f->pos, p, take);
    f->pos += take;
    p += take;
    n -= take;
  }
}

// ---- the stack walk ----------------------------------------------------------------------------
// A symbol or module name as the dump shows it: cut at 510 characters, quotes, backslashes and
// control characters as underscores.
const char *clean_name(const char *in) {
  size_t o = 0;
  for (const unsigned char *p = (const unsigned char *)in; *p && o < kSymbolChars; ++p)
    s_clean[o++] = (*p < 0x20 || *p == '"' || *p == '\\') ? '_' : (char)*p;
  s_clean[o] = '\0';
  return s_clean;
}

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, PLAT_PATH_SEP);
  return slash ? slash + 1 : path;
}

// Each walk is an array itself, so the result is an array of arrays, and a walk that fails shows
// as an empty one.
void main_stack_samples(FreezeDumpFile *f) {
  freeze_dump_puts(f, "[");
  for (int i = 0; i < kSamples; ++i) {
    if (i) freeze_dump_puts(f, ",");
    freeze_dump_main_stack_json(f);
    plat_sleep_ns(kSampleGapNs);
  }
  freeze_dump_puts(f, "]");
}

// ---- the dump ------------------------------------------------------------------------------------
void write_header(FreezeDumpFile *f, const FreezeSample &s, uint32_t kind) {
  freeze_dump_printf(f, "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n", g_freeze_backend, (long long)s.wall);
  freeze_dump_printf(f, "  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n", (unsigned long long)s.frame,
                     (unsigned long long)s.cyc);
  freeze_dump_printf(f, "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n", s.cur_fn, s.store_pc);
  freeze_dump_printf(f, "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n",
                     (unsigned long long)s.total_checks, (unsigned)s.dispatch_count, (int)s.in_exc);
  freeze_dump_printf(f, "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n",
                     (unsigned long long)s.exc_entries, (unsigned long long)s.exc_re);
  freeze_dump_printf(f, "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n", s.sio_stat,
                     s.sio_ctrl, s.sio_card_active);
  freeze_dump_printf(f, "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n", s.i_stat, s.i_mask);
  freeze_dump_printf(f, "  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n", s.mc_max, s.tx_writes);
  freeze_dump_printf(f, "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n",
                     (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run);
  freeze_dump_printf(f, "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n",
                     (unsigned long long)g_dirty_pump_max_gap_insns, (unsigned long long)g_dirty_pump_count);
  freeze_dump_printf(f, "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n", (unsigned long long)s.tcp_ms,
                     (unsigned)debug_server_get_tcp_drops());
  freeze_dump_printf(f, "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n", (unsigned long long)g_psx_bail_first,
                     (unsigned long long)g_psx_bail_resolved);
  freeze_dump_printf(f, "  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n",
                     (unsigned long long)g_psx_bail_flattened, (unsigned long long)g_psx_bail_anomaly);
  freeze_dump_printf(f, "  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n",
                     freeze_present_slow_count(), freeze_present_vsync_disabled());
  freeze_dump_printf(f, "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n", kind, freeze_wedge_kind_name(kind));
  freeze_dump_puts(f, "  \"caps\":{");
  for (size_t i = 0; i < sizeof kSections / sizeof kSections[0]; ++i)
    freeze_dump_printf(f, "%s\"%s\":%u", i ? "," : "", kCapKeys[i], kSections[i].cap);
  freeze_dump_puts(f, "},\n");
}

void write_body(FreezeDumpFile *f, const FreezeSample &s, uint32_t kind) {
  write_header(f, s, kind);
  freeze_dump_puts(f, "  \"heartbeat_ring\":[\n");
  char line[512];
  int held = freeze_ring_count();
  for (int i = 0; i < held; ++i) {
    if (freeze_beat_format(line, sizeof line, freeze_ring_oldest(i)) == 0) break;
    freeze_dump_puts(f, line);
    freeze_dump_puts(f, i + 1 < held ? ",\n" : "\n");
  }
  freeze_dump_puts(f, "  ],\n");
  for (const Section &sec : kSections) {
    freeze_dump_printf(f, "  \"%s\":", sec.name);
    sec.write(f, sec.cap);
    freeze_dump_puts(f, ",\n");
  }

  freeze_dump_puts(f, "  \"main_stack\":");
  // In these wedges the thread may still be moving, so several walks show where it spends its
  // time; a hard freeze gets a single one.
  bool soft = kind == WEDGE_REENTRY_STORM || kind == WEDGE_SLOW_FRAMES || kind == WEDGE_SPIN_FREEZE;
  // Sampling is skipped when the dump runs on the emulation thread itself. An id of 0 means the
  // thread is not known and matches nobody.
  bool on_main = g_freeze_main_thread.id != 0 && g_freeze_main_thread.id == plat_crash_thread_id();
  if (kind == WEDGE_HARD_FREEZE) {
    freeze_dump_main_stack_json(f);
    freeze_dump_puts(f, ",\n  \"main_stack_samples\":[]");
  } else if (soft && !on_main) {
    freeze_dump_puts(f, "[],\n  \"main_stack_samples\":");
    main_stack_samples(f);
  } else {
    // The remaining kinds, the fatal one among them, are not walked. Both keys still appear, so
    // readers find the same layout in every dump.
    freeze_dump_puts(f, "[],\n  \"main_stack_samples\":[]");
  }
  freeze_dump_puts(f, "\n,\n");
  // The block comes as bare keys without outer braces or a leading comma, which is why the comma
  // is put before it and the closing brace after it.
  hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
  freeze_dump_puts(f, s_cpu_block);
  freeze_dump_puts(f, "\n}\n");
}

// Creates the dump's file under the next free number: a name taken (by an earlier run in the same
// second, say) is stepped over. The descriptor, or -1.
int create_dump_file(const FreezeSample &s) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // The number advances before the name is tried, so a failed attempt uses it up and no later
    // dump in the run tries it again.
    unsigned seq = s_dump_sequence++;
    if (!freeze_dump_format_path(s_name, g_freeze_name_room, g_freeze_backend, (long long)s.wall, seq)) return -1;
    int fd = plat_crash_file_create_new(s_name);
    if (fd >= 0) return fd;
    // Only a taken name is worth another number; any other error would most likely repeat, so it
    // ends the search.
    if (fd != -EEXIST) return -1;
  }
  return -1;
}

// The single path to a file for both freeze and fatal dumps. It returns 1 only when the whole file
// was written and closed, and 0 when another dump is running, the sample is null or the file could
// not be made.
int dump_with_kind(const FreezeSample *s, uint32_t kind) {
  int expected = 0;
  if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
  int ok = 0;
  int fd = s ? create_dump_file(*s) : -1;
  if (fd >= 0) {
    FreezeDumpFile f{fd, s_stream, sizeof s_stream, 0, 0};
    write_body(&f, *s, kind);
    flush(&f);
    // Some write errors surface only at the close, so its result counts as well.
    int closed = plat_crash_file_close(fd);
    ok = f.error == 0 && closed == 0;
    // A partial file would not parse as JSON, so it is removed before the flag is released and the
    // name buffer can change.
    if (!ok) plat_crash_file_remove(s_name);
  }
  s_dump_in_progress.exchange(0);
  return ok;
}

// Appends a piece whole or not at all: with 4 bytes left, 3 characters fit beside the terminator
// and 4 do not. On a miss the cut text is erased and the position stays, so a shorter piece can
// still follow.
__attribute__((format(printf, 4, 5))) void piece(char *buf, size_t size, size_t *pos, const char *fmt, ...) {
  if (*pos >= size) return;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf + *pos, size - *pos, fmt, ap);
  va_end(ap);
  if (n >= 0 && (size_t)n < size - *pos) *pos += (size_t)n;
  else buf[*pos] = '\0';
}

}  // namespace

extern "C" {

void freeze_dump_puts(FreezeDumpFile *f, const char *text) {
  if (f && text) put_bytes(f, text, std::strlen(text));
}

void freeze_dump_printf(FreezeDumpFile *f, const char *fmt, ...) {
  if (!f) return;
  // The first pass tries the space that is left, the second the whole buffer after a flush. The
  // arguments are started anew for each pass, because formatting uses them up.
  for (int pass = 0; pass < 2; ++pass) {
    // This can be 0 when the buffer is exactly full; the formatter then writes nothing and just
    // reports the length, which leads to the flush.
    size_t room = f->cap - f->pos;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(f->buf + f->pos, room, fmt, ap);
    va_end(ap);
    if (n < 0) break;
    // The terminator needs a byte too, hence the strict comparison. It is not counted in the
    // position, so the next text overwrites it.
    if ((size_t)n < room) {
      f->pos += (size_t)n;
      return;
    }
    flush(f);  // and again into the emptied buffer
  }
  // One print longer than the whole buffer cannot be split, so it marks the dump as failed. An
  // earlier error is kept, as it tells more about the cause.
  if (f->error == 0) f->error = EOVERFLOW;
}

// Backend "gl", second 1000 and sequence 3 give psx_freeze_dump_gl_1000_3.json. A name that does
// not fit returns 0, so a cut name is never used.
int freeze_dump_format_path(char *buf, size_t size, const char *backend, long long seconds, unsigned sequence) {
  if (!buf || !backend || size == 0) return 0;
  int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, seconds, sequence);
  return n > 0 && (size_t)n < size ? 1 : 0;
}

int freeze_dump_write(const FreezeSample *s) { return dump_with_kind(s, g_freeze_last_wedge_kind); }

// The text argument is ignored. The flag is claimed before anything else, so a second fault, even
// one raised while this dump is being written, returns straight away.
void freeze_heartbeat_fatal_dump(const char *) {
  int expected = 0;
  if (!s_fatal_dumped.compare_exchange_strong(expected, 1)) return;
  FreezeSample s;
  freeze_sample_take(&s);
  g_freeze_last_wedge_kind = WEDGE_FATAL;
  dump_with_kind(&s, WEDGE_FATAL);
}

void freeze_dump_main_stack_json(FreezeDumpFile *f) {
  if (!f) return;
  // The thread is stopped only while its return addresses are copied; naming them afterwards may
  // take the loader's lock, which the stopped thread could have held.
  uint64_t frames[kMaxFrames];
  int n = plat_thread_capture_stack(&g_freeze_main_thread, frames, kMaxFrames, kWalkAnswerMs);
  if (n < 0) {
    freeze_dump_puts(f, "[]");
    return;
  }
  freeze_dump_puts(f, "[");
  // A zero address ends the walk early, as there is no frame to name beyond it.
  for (int i = 0; i < n && frames[i] != 0; ++i) {
    uint64_t addr = frames[i];
    freeze_dump_printf(f, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, (unsigned long long)addr);
    // A return address may lie past its caller's last byte: look up the call itself.
    plat_symbol sym;
    plat_symbolize(i ? addr - 1 : addr, &sym);
    if (sym.name)
      freeze_dump_printf(f, ",\"symbol\":\"%s\",\"displacement\":%llu", clean_name(sym.name),
                         (unsigned long long)(addr - sym.addr));
    // A path ending in a separator leaves an empty base name, and the module is then omitted.
    if (sym.module && base_name(sym.module)[0])
      freeze_dump_printf(f, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", clean_name(base_name(sym.module)),
                         (unsigned long long)(addr - sym.module_base));
    freeze_dump_puts(f, "}");
  }
  freeze_dump_puts(f, "]");
}

size_t hb_append_ram_peek(char *buf, size_t pos, size_t size, uint32_t addr, int len) {
  return guest_peek_append_json(buf, pos, size, "", addr, len);
}

// Returns the length written. Without a CPU the registers print as zeros, so the shape of the
// block does not depend on how far start-up got.
size_t hb_format_cpu_scratchpad(char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  size_t pos = 0;
  buf[0] = '\0';
  const CPUState *cpu = debug_cpu_ptr;
  uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
  piece(buf, size, &pos,
        "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
        "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
        cpu ? cpu->pc : 0, cpu ? cpu->hi : 0, cpu ? cpu->lo : 0, sr, cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0,
        cpu ? cpu->cop0[PSX_COP0_EPC] : 0, sr & 1u, (sr >> 10) & 1u);
  // The two fields printed just before the registers are bits 0 and 10 of sr: 0x00000401 shows
  // both as 1.
  for (int i = 0; i < 32; ++i) piece(buf, size, &pos, "%s\"0x%08X\"", i ? "," : "", cpu ? cpu->gpr[i] : 0);
  piece(buf, size, &pos, "]},\n  \"scratchpad\":\"");
  const uint8_t *sp = memory_get_scratchpad_ptr();
  // The 1024 bytes become 2048 digits and are stored directly, so the space is checked once up
  // front, terminator included. If it is lacking, the string stays empty.
  if (sp && pos + 2048 < size) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 1024; ++i) {
      buf[pos++] = digits[sp[i] >> 4];
      buf[pos++] = digits[sp[i] & 15];
    }
    buf[pos] = '\0';
  }
  piece(buf, size, &pos, "\",\n  \"ram_peeks\":{");
  GuestPeekWindow windows[GUEST_PEEK_WINDOWS];
  guest_peek_windows(cpu, windows);
  for (int i = 0; i < GUEST_PEEK_WINDOWS; ++i) {
    char prefix[40];
    // The key and its comma travel as a prefix with the window, so the peek writer places them
    // together with the data.
    std::snprintf(prefix, sizeof prefix, "%s\"%s\":", i ? "," : "", windows[i].name);
    pos = guest_peek_append_json(buf, pos, size, prefix, windows[i].addr, windows[i].len);
  }
  piece(buf, size, &pos, "}");
  return pos;
}

// An empty array keeps the section's key followed by a valid value.
void debug_server_freeze_dump_sio_pc_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }

void debug_server_freeze_dump_dirty_block_json(FreezeDumpFile *f, uint32_t) {
  if (!f) return;
  uint64_t count = g_dirty_ram_block_log_seq;
  const DirtyRamBlockLogEntry &b = g_dirty_ram_block_log;
  // The log keeps a single entry, printed only if its number is the latest one counted.
  if (count == 0 || b.seq != count - 1) {
    freeze_dump_puts(f, "[]");
    return;
  }
  freeze_dump_printf(f,
                     "[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"frame\":%u}]",
                     (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.sp, b.frame);
}

// Finds the newest n records and the slot of the oldest among them. Before the ring has wrapped,
// slots equal record numbers. Afterwards head is the next slot to be written: with 8 slots,
// counter 20, head 4 and cap 3, the window is slots 1 to 3. A ring of 0 slots gives an empty
// window without dividing.
uint64_t freeze_dump_ring_window(uint64_t counter, uint64_t slots, uint64_t head, uint32_t cap, uint64_t *first_slot) {
  uint64_t n = counter < slots ? counter : slots;
  if (cap < n) n = cap;
  uint64_t first = 0;
  if (slots) first = counter < slots ? counter - n : (head % slots + slots - n % slots) % slots;
  if (first_slot) *first_slot = first;
  return n;
}

// The same choice in record numbers. With counter 100 and 64 slots, a cap of 10 starts at 90 and
// returns 10, while a cap of 80 is held to 36 and returns 64. Testing cap against counter first
// keeps the subtraction from wrapping.
uint64_t freeze_dump_numbered_window(uint64_t counter, uint64_t slots, uint32_t cap, uint64_t *first_number) {
  uint64_t from = counter > slots ? counter - slots : 0;
  if (cap < counter && counter - cap > from) from = counter - cap;
  if (first_number) *first_number = from;
  return counter - from;
}

// Clearing the fatal flag lets one process take a second fatal dump, which it otherwise refuses.
void freeze_dump_test_reset(void) {
  s_dump_sequence = 0;
  s_fatal_dumped.store(0);
  s_dump_in_progress.store(0);
}

uint32_t freeze_heartbeat_test_sequence(void) { return s_dump_sequence; }
}
