// Crash and exit reports. The composer may run inside a fatal-signal handler on the alternate
// stack: it takes no lock, allocates nothing and keeps every buffer static.
#include "debug/crash_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/stack_profile.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/services.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "debug/dispatch_trace.h"
#include "debug/freeze_heartbeat.h"
#include "debug/guest_peek.h"
#include "debug/profile_cmds.h"
#include "ramcode/autocompile.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_loader.h"

extern "C" {
// While this is non-null, psx_atexit_handler writes nothing, so the report of a fatal stop is not
// replaced by an "atexit" one. The fault and signal handlers set it only when no earlier reason is
// there.
const char *g_psx_fatal_reason;
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;
uint32_t g_psx_recursion_func;
}

namespace {

constexpr size_t kReportBytes = 8388608;
constexpr size_t kReasonMax = 384;
constexpr size_t kAutocompileReasonMax = 640;
constexpr size_t kModuleTextMax = 520;
// Must stay a power of two: crash_trace_dispatch_ring_get masks its index with this size minus
// one.
constexpr uint32_t kDispatchRingSize = 65536;

const char *s_exit_origin = "unknown";
bool s_halted;
bool s_installed;
char s_signal_reason[64];
// Non-null only while on_abort_signal runs. It carries the context past psx_signal_handler, whose
// signature has room for the signal number alone.
const plat_crash_info *s_abort_info;  // the context of the abort being reported
std::atomic<int> s_soft_exit{0};      // the signal or console event + 1 that asked for a soft exit

char s_report[kReportBytes];
// Length of the report so far and the offset of its terminating NUL; the append helpers write from
// here.
size_t s_pos;

// Work buffers for the texts that other modules supply.
char s_reentry_buf[8 * 1024];
char s_stack_profile_buf[24576];
char s_xprobe_buf[1024 * 1024];
char s_ce_profile_buf[49152];
char s_text_buf[kAutocompileReasonMax];

uint32_t s_dispatch_ring[kDispatchRingSize];
uint64_t s_dispatch_seq;

// ---- appending ---------------------------------------------------------------------------
// A piece is kept only when it fits with the terminating NUL; otherwise it is dropped whole.
void append(const char *text, size_t n) {
  // The last byte is held back for the NUL, so the text can reach at most kReportBytes - 1
  // characters.
  if (s_pos + n > kReportBytes - 1) return;
  std::memcpy(s_report + s_pos, text, n);
  s_pos += n;
  s_report[s_pos] = '\0';
}

void append(const char *text) { append(text, std::strlen(text)); }

__attribute__((format(printf, 4, 5))) void append_fmt(char *buf, size_t size, size_t *pos, const char *fmt, ...) {
  if (*pos >= size) return;
  size_t room = size - *pos;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf + *pos, room, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needs, so n >= room means it was cut. With 10
  // bytes of room, 9 characters fit and 10 do not. The other branch puts the NUL back at the old
  // end, which removes the partial piece and keeps the JSON from breaking in mid-token.
  if (n >= 0 && (size_t)n < room) *pos += (size_t)n;
  else buf[*pos] = '\0';
}

#define APPEND(...) append_fmt(s_report, kReportBytes, &s_pos, __VA_ARGS__)

// ---- text escaping -----------------------------------------------------------------------
// Backslashes quotes and backslashes; control bytes are dropped, or become spaces when
// ctrl_to_space. Stops when the next character would not fit with the terminator.
const char *escape(char *out, size_t cap, const char *in, bool ctrl_to_space) {
  size_t o = 0;
  // A null input is treated as an empty string, so callers may pass a reason that was not set.
  for (const unsigned char *p = (const unsigned char *)(in ? in : ""); *p; ++p) {
    unsigned char c = *p;
    if (c < 0x20) {
      if (!ctrl_to_space) continue;
      c = ' ';
    }
    size_t need = (c == '"' || c == '\\') ? 2 : 1;
    // An escape pair is written whole or not at all. With cap 4 and the input a"b, the letter
    // takes one byte, the quote passes (1 + 2 + 1 = 4) and the b stops the loop (3 + 1 + 1 = 5).
    if (o + need + 1 > cap) break;
    if (need == 2) out[o++] = '\\';
    out[o++] = (char)c;
  }
  out[o] = '\0';
  return out;
}

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, PLAT_PATH_SEP);
  return slash ? slash + 1 : path;
}

// ---- guest memory peeks ------------------------------------------------------------------
void append_ram_peek(bool first, const char *name, uint32_t addr, int n) {
  char prefix[48];
  std::snprintf(prefix, sizeof prefix, "%s\"%s\":", first ? "" : ",", name);
  // The peek helper writes straight into the report instead of going through append, so its return
  // value has to become the new end of the text.
  s_pos = guest_peek_append_json(s_report, s_pos, kReportBytes, prefix, addr, n);
}

// ---- time --------------------------------------------------------------------------------
// UTC "%Y-%m-%dT%H:%M:%SZ" without the C library's time-zone machinery.
void format_utc(char *out, size_t cap, time_t t) {
  // Covers the -1 that time() returns on failure: the stamp becomes an empty string. It also keeps
  // the divisions below on non-negative numbers.
  if (t < 0) {
    out[0] = '\0';
    return;
  }
  long long secs = (long long)t;
  long long days = secs / 86400;
  int sod = (int)(secs % 86400);
  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  long long z = days + 719468;
  // The day count is shifted to start at 0000-03-01, so a leap day falls at the end of its year.
  // An era is 400 years, or 146097 days; day 0 of the epoch gives z = 719468, era 4 and doe
  // 135080.
  long long era = z / 146097;
  long long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. For doe 135080 this is (135080 - 92 + 3 - 0) /
  // 365 = 369, hence y = 1969 and, on the next step, doy = 306.
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0. With doy 306, mp is 1532 / 153 = 10, the day is 306 - 306 + 1 = 1
  // and the month is 10 - 9 = 1.
  long long mp = (5 * doy + 2) / 153;
  int d = (int)(doy - (153 * mp + 2) / 5 + 1);
  int m = (int)(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next civil year, since the computed year starts in March:
  // 1969 becomes 1970 and the epoch comes out as 1970-01-01.
  if (m <= 2) ++y;
  std::snprintf(out, cap, "%04lld-%02d-%02dT%02d:%02d:%02dZ", y, m, d, sod / 3600, sod / 60 % 60, sod % 60);
}

// ---- report sections ---------------------------------------------------------------------
void append_header(const char *reason) {
  char text[kReasonMax];
  escape(text, sizeof text, reason, false);
  append("{\n");
  // A null reason, or one that holds nothing but control characters, is empty after escaping and
  // is reported as "(unknown)".
  APPEND("  \"reason\": \"%s\",\n", text[0] ? text : "(unknown)");
  APPEND("  \"exit_origin\": \"%s\",\n", s_exit_origin);
  const char *degraded = autocompile_degraded_reason();
  // Control characters become spaces here, so words on separate lines of the text do not run
  // together. A null reason leaves an empty string, and the flag below tells whether there was
  // one.
  escape(s_text_buf, sizeof s_text_buf, degraded, true);
  APPEND("  \"autocompile_degraded\": %d,\n", degraded ? 1 : 0);
  APPEND("  \"autocompile_degraded_reason\": \"%s\",\n", s_text_buf);
  APPEND("  \"build\": \"unknown (%s %s)\",\n", __DATE__, __TIME__);
  char stamp[64];
  format_utc(stamp, sizeof stamp, std::time(nullptr));
  APPEND("  \"timestamp\": \"%s\",\n", stamp);
  APPEND("  \"frame\": %llu,\n", (unsigned long long)s_frame_count);
  APPEND("  \"dispatch_depth\": %d,\n", (int)g_psx_dispatch_depth);
  APPEND("  \"last_func_addr\": \"0x%08X\",\n", g_debug_current_func_addr);
  APPEND("  \"last_store_pc\": \"0x%08X\",\n", g_debug_last_store_pc);
}

void append_interp_unsupported() {
  char why[kReasonMax];
  escape(why, sizeof why, g_dirty_ram_last_unsupported_reason, false);
  append("  \"interp_unsupported\": {\n");
  APPEND("    \"midblock_count\": %llu,\n", (unsigned long long)g_dirty_ram_unsupported_midblock);
  APPEND("    \"pc\": \"0x%08X\",\n", g_dirty_ram_last_unsupported_pc);
  APPEND("    \"insn\": \"0x%08X\",\n", g_dirty_ram_last_unsupported_insn);
  APPEND("    \"reason\": \"%s\",\n", g_dirty_ram_last_unsupported_reason ? why : "(none)");
  APPEND("    \"block_entry\": \"0x%08X\",\n", g_dirty_ram_last_unsupported_entry);
  APPEND("    \"entry_ra\": \"0x%08X\",\n", g_dirty_ram_last_unsupported_entry_ra);
  APPEND("    \"entry_sp\": \"0x%08X\",\n", g_dirty_ram_last_unsupported_entry_sp);
  APPEND("    \"insns_into_block\": %u\n", g_dirty_ram_last_unsupported_insns);
  append("  },\n");
}

// Return addresses on the stack from sp upward that point into executable mapped files.
__attribute__((no_sanitize("address"))) void append_stack_scan(uint64_t sp) {
  append("    \"stack_scan\": [");
  plat_mem_region region{};
  bool have_region = false;
  int entries = 0;
  // Rounds down to an 8-byte slot, so the scan reads aligned words even when the stack pointer was
  // not aligned.
  uint64_t v = sp & ~7ull;
  for (int slot = 0; slot < 512 && entries < 24; ++slot, v += 8) {
    // The memory map is asked again only when the next word would pass the end of the known
    // region. An unmapped or unreadable address ends the scan rather than faulting inside the
    // handler.
    if (!have_region || v + 8 > region.end) {
      have_region = plat_mem_query(v, &region) && region.readable && v + 8 <= region.end;
      if (!have_region) break;
    }
    uint64_t value = *reinterpret_cast<const volatile uint64_t *>(v);
    // Skips small integers, which are not code addresses, before paying for a map lookup.
    if (value <= 0xFFFF) continue;
    plat_mem_region code{};
    if (!plat_mem_query(value, &code) || !code.image || !code.executable) continue;
    char name[kModuleTextMax];
    escape(name, sizeof name, base_name(code.path), false);
    // An offset from the image base stays the same from run to run, although the load address may
    // differ.
    APPEND("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", entries ? "," : "", name,
           (unsigned long long)(value - code.image_base));
    ++entries;
  }
  append("\n    ]\n");
}

void append_seh(const plat_crash_info *info) {
  static const char *const access_names[] = {"read", "write", "execute"};
  // A negative access means the fault was not a memory access: the kind is then printed as "?" and
  // the fault address as 0.
  bool access_fault = info->access >= 0;
  plat_mem_region stack{};
  bool have_stack = plat_mem_query(info->sp, &stack);
  append("  \"seh\": {\n");
  APPEND("    \"code\": \"0x%08lX\",\n", (unsigned long)info->signo);
  APPEND("    \"address\": \"%016llX\",\n", (unsigned long long)info->pc);
  // Values above 2 are clamped to the last name, which keeps the index inside the three-entry
  // table.
  APPEND("    \"access\": \"%s\",\n", access_fault ? access_names[info->access > 2 ? 2 : info->access] : "?");
  APPEND("    \"fault_addr\": \"0x%016llX\",\n", (unsigned long long)(access_fault ? info->fault_addr : 0));
  APPEND("    \"rip\": \"0x%llX\",\n", (unsigned long long)info->pc);
  APPEND("    \"rsp\": \"0x%llX\",\n", (unsigned long long)info->sp);
  // The stack grows downward, so its base is the high end of the mapping and its limit the low
  // end. Both are 0 when the stack pointer lies in no known mapping.
  APPEND("    \"stack_base\": \"0x%llX\",\n", (unsigned long long)(have_stack ? stack.end : 0));
  APPEND("    \"stack_limit\": \"0x%llX\",\n", (unsigned long long)(have_stack ? stack.start : 0));
  APPEND("    \"thread_id\": %lu,\n", (unsigned long)info->thread_id);
  APPEND("    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
         (unsigned long long)info->rax, (unsigned long long)info->rcx, (unsigned long long)info->rdx,
         (unsigned long long)info->r8, (unsigned long long)info->r9);
  plat_mem_region mod{};
  bool in_module = plat_mem_query(info->pc, &mod);
  char path[kModuleTextMax];
  escape(path, sizeof path, in_module ? mod.path : "", false);
  uint64_t base = in_module ? mod.image_base : 0;
  APPEND("    \"module\": \"%s\",\n", path);
  APPEND("    \"module_base\": \"%016llX\",\n", (unsigned long long)base);
  APPEND("    \"module_offset\": \"0x%llX\",\n", (unsigned long long)(in_module ? info->pc - base : 0));
  append_stack_scan(info->sp);
  append("  },\n");
}

void append_cpu(const CPUState *cpu) {
  if (!cpu) {
    append("  \"cpu\": null,\n");
    return;
  }
  uint32_t sr = cpu->cop0[PSX_COP0_SR];
  append("  \"cpu\": {\n");
  APPEND("    \"pc\": \"0x%08X\",\n", cpu->pc);
  APPEND("    \"hi\": \"0x%08X\",\n", cpu->hi);
  APPEND("    \"lo\": \"0x%08X\",\n", cpu->lo);
  APPEND("    \"sr\": \"0x%08X\",\n", sr);
  APPEND("    \"cause\": \"0x%08X\",\n", cpu->cop0[PSX_COP0_CAUSE]);
  APPEND("    \"epc\": \"0x%08X\",\n", cpu->cop0[PSX_COP0_EPC]);
  // Bit 0 is the current interrupt enable and bit 10 the mask bit for hardware interrupts; sr
  // 0x00000401 gives 1 for both.
  APPEND("    \"iec\": %u,\n", sr & 1u);
  APPEND("    \"im2\": %u,\n", (sr >> 10) & 1u);
  append("    \"gpr\": [");
  for (int i = 0; i < 32; ++i) APPEND("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
  append("]\n  },\n");
}

void append_ram_peeks(const CPUState *cpu) {
  GuestPeekWindow windows[GUEST_PEEK_WINDOWS];
  guest_peek_windows(cpu, windows);
  append("  \"ram_peeks\": {");
  for (int i = 0; i < GUEST_PEEK_WINDOWS; ++i) append_ram_peek(i == 0, windows[i].name, windows[i].addr, windows[i].len);
  append_ram_peek(false, "scratchpad", 0x1F800000u, 1024);
  append("},\n");
}

void append_overlay_loader() {
  int active = 0, valid = 0, checked = 0, copied = 0, found = 0;
  uint32_t last_crc = 0;
  // The null pointers with size 0 leave out the three texts this getter can supply; the report
  // takes just the numbers.
  overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, &copied, &last_crc, &found);
  uint32_t loads = 0, invalidations = 0, no_manifest = 0, wpc = 0, waddr = 0, wlen = 0, loads2 = 0, revalidations = 0;
  uint64_t native = 0, interp = 0, stale = 0;
  overlay_loader_get_counters(&loads, &invalidations, &no_manifest, &native, &interp, &stale, &wpc, &waddr, &wlen,
                              &loads2, &revalidations);
  int frozen = overlay_loader_load_frozen();
  int resim = psx_services.psx_netplay_is_resimulating();
  append("  \"overlay_loader\": {\n");
  APPEND("    \"inprogress\": \"0x%08X\",\n", overlay_loader_get_inprogress());
  APPEND("    \"load_freeze\": %d,\n", frozen);
  APPEND("    \"resimulating\": %d,\n", resim);
  // Derived here, not read from the loader: loading counts as allowed when it is neither frozen
  // nor inside a netplay resimulation.
  APPEND("    \"loads_allowed\": %d,\n", (frozen == 0 && resim == 0) ? 1 : 0);
  APPEND("    \"active\": %d,\n", active);
  APPEND("    \"valid_count\": %d,\n", valid);
  APPEND("    \"registered\": %d,\n", overlay_loader_registered_count());
  APPEND("    \"regions_checked\": %d,\n", checked);
  APPEND("    \"last_crc\": \"0x%08X\",\n", last_crc);
  APPEND("    \"last_file_found\": %d,\n", found);
  APPEND("    \"loads\": %u,\n", loads);
  APPEND("    \"invalidations\": %u,\n", invalidations);
  APPEND("    \"revalidations\": %u,\n", revalidations);
  APPEND("    \"stale_blocked\": %llu,\n", (unsigned long long)stale);
  APPEND("    \"disp_native\": %llu,\n", (unsigned long long)native);
  APPEND("    \"disp_interp\": %llu\n", (unsigned long long)interp);
  append("  },\n");
}

void append_recent_fn() {
  uint32_t total = g_psx_recent_fn_i;
  int count = total < 64 ? (int)total : 64;
  APPEND("  \"recursion_func\": \"0x%08X\",\n", g_psx_recursion_func);
  append("  \"recent_fn\": {\n");
  APPEND("    \"total\": %u,\n", total);
  APPEND("    \"count\": %d,\n", count);
  append("    \"addrs\": [");
  // Prints oldest first. With total 70 and count 64 the positions run from 6 to 69, which the mask
  // turns into slots 6 to 63 and then 0 to 5.
  for (int k = 0; k < count; ++k) APPEND("%s\"0x%08X\"", k ? "," : "", g_psx_recent_fn[(total - (uint32_t)count + (uint32_t)k) & 63u]);
  append("]\n  },\n");
}

void append_producers() {
  int n = dirty_ram_re954_json(s_reentry_buf, (int)sizeof s_reentry_buf);
  // This text goes in as it is, so it has to bring its own key and trailing comma. When the
  // returned length does not fit the buffer, the length is measured from what was stored.
  if (n > 0) append(s_reentry_buf, (size_t)n < sizeof s_reentry_buf ? (size_t)n : std::strlen(s_reentry_buf));
  // Unlike the text above, these functions supply a bare JSON value; the key and the comma are
  // added in the loop.
  struct Producer {
    const char *key;
    int (*fn)(char *, int);
    char *buf;
    int size;
  };
  const Producer producers[] = {
      {"stack_profile", stack_profile_json, s_stack_profile_buf, (int)sizeof s_stack_profile_buf},
      {"xprobe", dirty_ram_xprobe_json, s_xprobe_buf, (int)sizeof s_xprobe_buf},
      {"ce_profile", ce_profile_json, s_ce_profile_buf, (int)sizeof s_ce_profile_buf},
  };
  for (const Producer &p : producers) {
    p.buf[0] = '\0';
    // A producer that returns 0 or less has its key left out altogether. A value too large for the
    // remaining report is dropped together with its key, so no key is left without a value.
    if (p.fn(p.buf, p.size) > 0) APPEND("  \"%s\": %s,\n", p.key, p.buf);
  }
}

// True when the bytes before v encode a call that returns to v.
__attribute__((no_sanitize("address"))) bool follows_call(const uint8_t *v) {
  // A match on byte patterns, not a disassembly, so a stale code address left on the stack passes
  // too. It reads up to six bytes before v, which the caller must have checked to be in the text
  // range.
  if (v[-5] == 0xE8) return true;                                                  // call rel32
  if (v[-3] == 0xFF && ((v[-2] >= 0xD0 && v[-2] <= 0xD7) || (v[-2] >= 0x10 && v[-2] <= 0x17))) return true;
  if (v[-6] == 0xFF && v[-5] == 0x15) return true;                                 // call [rip+disp32]
  if (v[-4] == 0xFF && v[-3] >= 0x50 && v[-3] <= 0x57) return true;                // call [reg+disp8]
  return false;
}

// Return addresses into the program's own code on the current thread's stack.
__attribute__((no_sanitize("address"), noinline)) void append_native_stack(const plat_crash_info *info) {
  uint64_t base = 0, code_lo = 0, code_hi = 0;
  bool have_text = plat_image_text_range(&base, &code_lo, &code_hi) != 0;
  append("  \"native_stack\": {\n");
  APPEND("    \"module_base\": \"0x%llX\",\n", (unsigned long long)base);
  APPEND("    \"text_lo_rva\": \"0x%llX\",\n", (unsigned long long)(have_text ? code_lo - base : 0));
  APPEND("    \"text_hi_rva\": \"0x%llX\",\n", (unsigned long long)(have_text ? code_hi - base : 0));

  struct Bin {
    uint32_t rva, n;
  };
  // Static to spare the alternate stack. Entries at or past bins may be left over from an earlier
  // dump and are not read. The first 24 distinct addresses get a bin; later new ones count only in
  // total_frames.
  static Bin histogram[24];
  int bins = 0, hits = 0, runs = 0;
  uint32_t run_rva = 0;
  int run_n = 0;
  append("    \"frames\": [");
  if (have_text) {
    volatile uint64_t marker = 0;
    // With a fault context the scan starts at the interrupted stack pointer. Without one it starts
    // at a local of this function, so noinline matters: it gives the function a frame of its own.
    uint64_t v = info ? (info->sp & ~7ull) : (uint64_t)(uintptr_t)&marker;
    // The thread's stack is the mapping that holds the start; its end is the stack base.
    plat_mem_region region{};
    // Setting the end to the start makes the loop run zero times, so an unknown stack yields an
    // empty list.
    if (!plat_mem_query(v, &region) || !region.readable) region.end = v;
    for (; hits < 300000 && v + 8 <= region.end; v += 8) {
      uint64_t value = *reinterpret_cast<const volatile uint64_t *>(v);
      // The margin of 7 keeps the look-back in follows_call, six bytes at most, from reading below
      // the start of the text range.
      if (value < code_lo + 7 || value >= code_hi) continue;
      if (!follows_call(reinterpret_cast<const uint8_t *>(value))) continue;
      ++hits;
      uint32_t rva = (uint32_t)(value - base);
      int b = 0;
      while (b < bins && histogram[b].rva != rva) ++b;
      if (b < bins) ++histogram[b].n;
      else if (bins < 24) histogram[bins++] = Bin{rva, 1};
      // Equal neighbours are folded into one run: the addresses A, A, A, B become A with n 3 and B
      // with n 1, so simple recursion stays short.
      if (run_n > 0 && rva == run_rva) {
        ++run_n;
        continue;
      }
      // The run is printed once a different address ends it. Mutual recursion (A, B, A, B) uses up
      // the 256 runs quickly, while the histogram and hits go on counting.
      if (run_n > 0 && runs < 256) APPEND("%s{\"rva\":\"0x%X\",\"n\":%d}", runs++ ? "," : "", run_rva, run_n);
      run_rva = rva;
      run_n = 1;
    }
    // The last run has no successor to end it, so it is written after the loop.
    if (run_n > 0 && runs < 256) APPEND("%s{\"rva\":\"0x%X\",\"n\":%d}", runs++ ? "," : "", run_rva, run_n);
    (void)marker;
  }
  append("],\n");
  APPEND("    \"total_frames\": %d,\n", hits);
  APPEND("    \"runs_emitted\": %d,\n", runs);
  append("    \"histogram\": [");
  for (int b = 0; b < bins; ++b) APPEND("%s{\"rva\":\"0x%X\",\"n\":%u}", b ? "," : "", histogram[b].rva, histogram[b].n);
  append("]\n  },\n");
}

void append_tails() {
  uint64_t total = crash_trace_dispatch_seq_get();
  int count = total < 256 ? (int)total : 256;
  append("  \"dispatch_tail\": {\n");
  APPEND("    \"total\": %llu,\n", (unsigned long long)total);
  APPEND("    \"count\": %d,\n", count);
  append("    \"addrs\": [");
  for (int k = 0; k < count; ++k)
    APPEND("%s\"0x%08X\"", k ? "," : "", crash_trace_dispatch_ring_get(total - (uint64_t)count + (uint64_t)k));
  append("]\n  },\n");

  total = crash_trace_unknown_seq_get();
  count = total < 50 ? (int)total : 50;
  append("  \"unknown_dispatch_tail\": {\n");
  APPEND("    \"total\": %llu,\n", (unsigned long long)total);
  APPEND("    \"count\": %d,\n", count);
  append("    \"entries\": [");
  for (int k = 0; k < count; ++k) {
    UnknownDispatchRecord r{};
    // The record is zeroed beforehand and positions go from the oldest of the last 50 to the
    // newest; with total 120 they are 70 to 119.
    crash_trace_unknown_get(&r, (uint32_t)(total - (uint64_t)count + (uint64_t)k));
    APPEND("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
           k ? "," : "", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
  }
  append("]\n  },\n");

  // The interpreter's log holds one block, the latest, so the count is 0 or 1 whatever the total.
  total = g_dirty_ram_block_log_seq;
  count = total ? 1 : 0;
  append("  \"dirty_block_tail\": {\n");
  APPEND("    \"total\": %llu,\n", (unsigned long long)total);
  APPEND("    \"count\": %d,\n", count);
  append("    \"entries\": [");
  if (count) {
    const DirtyRamBlockLogEntry &b = g_dirty_ram_block_log;
    APPEND("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
           (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.frame);
  }
  // No comma here: this is the report's last member, and the caller adds just the closing brace. A
  // section added after it would need the comma.
  append("]\n  }\n");
}

// Through a temporary of this process's own, so a write that fails (a full disk) leaves the file
// as it was.
bool write_report(size_t len) {
  return plat_crash_replace_file(PSX_RUN_REPORT_FILE, nullptr, s_report, len) == 0;
}

// Formats "signal_%d" without the C library.
void format_signal_reason(int signo) {
  char digits[16];
  int n = 0;
  unsigned v = signo < 0 ? 0u : (unsigned)signo;
  // Digits come out lowest first and are copied back in reverse: 15 gives '5', '1' and then
  // "signal_15". The do-while makes 0 print as one digit.
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && n < 15);
  std::memcpy(s_signal_reason, "signal_", 7);
  int o = 7;
  while (n > 0) s_signal_reason[o++] = digits[--n];
  s_signal_reason[o] = '\0';
}

void on_abort_signal(const plat_crash_info *info) {
  s_abort_info = info;
  psx_signal_handler(info->signo);
  s_abort_info = nullptr;
}

}  // namespace

extern "C" {

int psx_crash_trace_dump(const char *reason, const plat_crash_info *info) {
  // Taken before append_seh and append_native_stack start to query addresses.
  plat_mem_map_snapshot();
  const CPUState *cpu = debug_cpu_ptr;
  // Starts the text afresh, so a later dump replaces an earlier one in the same buffer and the
  // same file.
  s_pos = 0;
  s_report[0] = '\0';
  append_header(reason);
  append_interp_unsupported();
  if (info) append_seh(info);
  append_cpu(cpu);
  append_ram_peeks(cpu);
  append_overlay_loader();
  append_recent_fn();
  append_producers();

  // First write: a complete report ending in a null native stack, in case the scan faults.
  static const char placeholder[] = "  \"native_stack\": null\n}\n";
  if (s_pos + sizeof placeholder <= kReportBytes) {
    std::memcpy(s_report + s_pos, placeholder, sizeof placeholder);
    // sizeof counts the placeholder's NUL, which must not reach the file, hence the minus one.
    write_report(s_pos + sizeof placeholder - 1);
    // Cuts the text back to s_pos, so the real native stack takes the placeholder's place instead
    // of following it.
    s_report[s_pos] = '\0';
  }

  append_native_stack(info);
  append_tails();
  append("}\n");
  return write_report(s_pos) ? 1 : 0;
}

void psx_crash_trace_set_exit_origin(const char *tag) {
  if (tag) s_exit_origin = tag;
}

uint32_t crash_trace_dispatch_ring_get(uint64_t index) { return s_dispatch_ring[index & (kDispatchRingSize - 1)]; }
uint64_t crash_trace_dispatch_seq_get(void) { return s_dispatch_seq; }

void psx_fatal_halt(const char *reason) {
  if (!s_halted) {
    // Set before the dump, so a halt reached while the report is being composed does not start a
    // second one.
    s_halted = true;
    g_psx_fatal_reason = reason ? reason : "(fatal)";
    psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
  }
  // The process ends here, debug server or not: the terminal hears of it too, not only the
  // report files.
  std::fprintf(stderr, "FATAL: %s \xE2\x80\x94 emulation halted; the report is in " PSX_RUN_REPORT_FILE "\n",
               g_psx_fatal_reason);
  std::fflush(stderr);
  // exit runs the registered exit hooks; the reason set above makes psx_atexit_handler leave the
  // report alone.
  std::exit(1);
}

volatile int g_psx_soft_exit_pending = 0;

void psx_soft_exit_handler(int signo) {
  // Stored before the flag: psx_soft_exit_poll acts on this value, and the flag merely leads the
  // hot paths to the poll. Adding 1 keeps the stored value nonzero even for 0.
  s_soft_exit.store(signo + 1, std::memory_order_relaxed);
  g_psx_soft_exit_pending = 1;
}

int psx_console_ctrl_handler(int event) {
  // An event outside the range is answered with 0, meaning not handled, and leaves no request
  // behind.
  if (event < PLAT_CONSOLE_INTERRUPT || event > PLAT_CONSOLE_CLOSE) return 0;
  s_soft_exit.store(100 + event, std::memory_order_relaxed);
  g_psx_soft_exit_pending = 1;
  return 1;
}

int psx_soft_exit_requested(void) { return s_soft_exit.load(std::memory_order_relaxed) != 0; }

void psx_soft_exit_poll(void) {
  if (__builtin_expect(s_soft_exit.load(std::memory_order_relaxed) != 0, 0)) std::exit(0);
}

void psx_atexit_handler(void) {
  if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

void psx_seh_handler(const plat_crash_info *info) {
  psx_crash_trace_dump("seh", info);
  if (!g_psx_fatal_reason) g_psx_fatal_reason = "seh";
  freeze_heartbeat_fatal_dump("seh");
}

// The platform layer restores the default action and raises the signal again on return.
void psx_signal_handler(int signo) {
  // The text lives in a static buffer because g_psx_fatal_reason may keep pointing at it after
  // this function returns.
  format_signal_reason(signo);
  // The context is null when this is called other than through on_abort_signal; the report then
  // has no "seh" member.
  psx_crash_trace_dump(s_signal_reason, s_abort_info);
  if (!g_psx_fatal_reason) g_psx_fatal_reason = s_signal_reason;
  freeze_heartbeat_fatal_dump(s_signal_reason);
}

int psx_crash_trace_install_handlers(void) {
  // A repeated call reports success and does nothing, so the exit report is not registered twice.
  if (s_installed) return 0;
  s_installed = true;
  struct Step {
    const char *what;
    int result;
  };
  // The registrations run in the listed order while the array is built. A failed one is printed
  // below and does not hold back the others.
  const Step steps[] = {
      {"soft-exit handler", plat_crash_set_soft_exit_handler(psx_soft_exit_handler)},
      {"abort handler", plat_crash_set_abort_handler(on_abort_signal)},
      {"fault handler", plat_crash_set_fault_handler(psx_seh_handler)},
      {"error mode", plat_crash_quiet_errors()},
      {"console handler", plat_crash_set_console_handler(psx_console_ctrl_handler)},
  };
  for (const Step &s : steps)
    if (s.result != 0) std::fprintf(stderr, "ferrule: cannot install the %s: %s\n", s.what, std::strerror(s.result));
  int r = std::atexit(psx_atexit_handler);
  if (r != 0) std::fprintf(stderr, "ferrule: cannot register the exit report\n");
  return r;
}
}
