// The debug server's profile and diagnostics commands: the phase sampler's per-second profile and
// hot addresses, the starvation ring, the producers of latency, stack, CE, game-option and
// translation reports, the idle-loop skipper, and the freeze check with its histogram of recently
// entered functions.
#include "debug/profile_cmds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/interrupt_delivery.h"
#include "core/diag_context.h"
#include "core/exec_state.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "debug/debug_stores.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/precise_slice.h"

using namespace debugtext;

namespace {

// Answers debug server commands: a handler gets the request's id and line, reads what options it
// has, with defaults, and sends one reply. The server reaches the handlers through the table at
// the end. Counters and rings are read where other subsystems keep them. Reports that a producer
// writes as JSON pass through produced, which rejects an empty text because the reply embeds it
// unquoted as a value. The hot list and the histogram leave out an entry that does not fit their
// fixed buffer whole. share gives 0 for an empty total instead of dividing by zero.
double share(uint64_t part, uint64_t whole) { return whole ? (double)part / (double)whole : 0.0; }

// ---- the phase sampler ---------------------------------------------------------------------------

void cmd_phase_profile(int id, const char *line) {
  const int window = clamp(json_get_int(line, "window", 10), 1, 62);
  // Whole seconds before the current one; the sampler stamps its buckets with the same clock.
  const uint64_t now = plat_time_ms() / 1000;
  uint32_t samples = 0, interp = 0, native = 0, statik = 0, gpu = 0, exc = 0;
  // k <= now keeps now - k from wrapping: at now = 5 a window of 10 reads seconds 4 down to 0. The
  // current second is left out because it is still filling.
  for (int k = 1; k <= window && (uint64_t)k <= now; ++k) {
    const uint64_t s = now - (uint64_t)k;
    const PhaseBucket &b = g_phase_sampler.bucket[s & (PHASE_BUCKETS - 1)];
    // Seconds PHASE_BUCKETS apart share a slot, so the stamp tells whether it holds the wanted
    // one. A second without a match adds nothing, while window_s still names the window asked for.
    if (b.second != s) continue;
    samples += b.samples;
    interp += b.interp;
    native += b.native;
    statik += b.statik;
    gpu += b.gpu;
    exc += b.exc;
  }
  // What the four phases leave over, for example 100 - 40 - 30 - 10 - 5 = 15. They must be
  // disjoint parts of samples, or the unsigned result wraps. exc is not subtracted, as it is
  // reported beside the phases and not as one of them.
  const uint32_t other = samples - interp - native - statik - gpu;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
      "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,"
      "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
      id, window, samples, interp, share(interp, samples), native, share(native, samples), statik,
      share(statik, samples), gpu, share(gpu, samples), other, share(other, samples), exc, share(exc, samples),
      (unsigned long long)g_phase_sampler.samples, (unsigned long long)g_phase_sampler.interp_samples);
}

void cmd_phase_hot(int id, const char *line) {
  const int top = clamp(json_get_int(line, "top", 20), 1, 64);
  char which[16] = "native";
  json_get_str(line, "set", which, sizeof which);
  // Only the first letter counts: text starting with s picks the static set, everything else the
  // native one.
  const bool statik = which[0] == 's';
  const PhaseHotSet &set = statik ? g_phase_sampler.static_set : g_phase_sampler.native_set;
  // Highest counts first; an address goes behind those with an equal count, and a full list
  // takes a new one only with a strictly higher count than its last.
  PhaseHotSlot best[64];
  int held = 0;
  for (const PhaseHotSlot &s : set.slot) {
    if (s.addr == 0) continue;
    if (held == top && s.count <= best[held - 1].count) continue;
    // A full list starts at its last slot and thereby drops that entry. With top 3 and counts 9,
    // 7, 4, a count of 8 moves the 7 to the last slot and lands behind the 9; the 4 is gone.
    int at = held < top ? held : held - 1;
    while (at > 0 && best[at - 1].count < s.count) {
      best[at] = best[at - 1];
      --at;
    }
    best[at] = s;
    if (held < top) ++held;
  }
  char buf[4096];
  int len = std::snprintf(buf, sizeof buf,
                          "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,"
                          "\"top\":[",
                          id, statik ? "static" : "native", (unsigned long long)set.total,
                          (unsigned long long)set.dropped);
  for (int i = 0; i < held && len < 4000; ++i) {
    const int n = std::snprintf(buf + len, sizeof buf - (size_t)len, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                                sep(i == 0), best[i].addr, (unsigned long long)best[i].count,
                                share(best[i].count, set.total));
    // len grows only for an entry kept whole, so the closing ]} overwrites a cut one; the 3 bytes
    // held back are for it and the terminator.
    if (n < 0 || (size_t)(len + n) >= sizeof buf - 3) break;
    len += n;
  }
  std::snprintf(buf + len, sizeof buf - (size_t)len, "]}");
  debug_server_send_line(buf);
}

// ---- the starvation ring -------------------------------------------------------------------------

void cmd_starv_ring(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 128), 1, 2048);
  const int kind = json_get_int(line, "kind", -1);
  const uint64_t total = starvation_ring_total();
  if (total == 0) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}", id);
    return;
  }
  // Newest first, up to the first entry the ring no longer holds.
  uint64_t *seqs = (uint64_t *)std::malloc(sizeof(uint64_t) * (size_t)count);
  if (!seqs) {
    debug_server_send_error(id, "oom");
    return;
  }
  int collected = 0;
  // s runs one above the entry number, so the unsigned loop can end at 0: a total of 300 starts
  // with entry 299.
  for (uint64_t s = total; s > 0 && collected < count; --s) {
    StarvationRingEntry e;
    if (!starvation_ring_get(s - 1, &e)) break;
    if (kind >= 0 && e.kind != (uint8_t)kind) continue;
    // Just the number is kept; the entry is read again when it is printed.
    seqs[collected++] = s - 1;
  }
  Text t;
  // Sized at 160 bytes an entry, with the room of two more for the text around the list.
  if (!t.alloc((size_t)(collected + 2) * 160, 3)) {
    std::free(seqs);
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, (unsigned long long)total, collected);
  bool first = true;
  // Walks the collected numbers backwards, so the reply lists the oldest entry first. The loop
  // also stops with 192 bytes or less left, ahead of an entry that might not fit.
  for (int i = collected; i > 0 && t.cap - t.len > 192; --i) {
    StarvationRingEntry e;
    if (!starvation_ring_get(seqs[i - 1], &e)) continue;  // gone since it was collected
    t.add("%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
          "\"in_exc\":%u}",
          sep(first), (unsigned long long)e.seq, (unsigned)e.kind, (unsigned long long)e.cycle,
          (unsigned long long)e.microseconds, e.function_addr, e.last_store_pc, (unsigned)e.in_exception);
    first = false;
  }
  std::free(seqs);
  t.close("]}");
  debug_server_send_line(t.buf);
}

// ---- reports of other subsystems, embedded as one value ------------------------------------------

// The text a producer wrote, cut to the buffer; false when it wrote nothing or failed.
bool produced(char *buf, size_t size, int n) {
  if (n <= 0) return false;
  buf[size - 1] = '\0';
  // n can be the length the whole text needs rather than the length written. With size 2048, n =
  // 5000 is cut to 2047, while n = 300 ends the text at 300.
  const size_t len = (size_t)n < size - 1 ? (size_t)n : size - 1;
  buf[len] = '\0';
  // A producer that returns a length but leaves the buffer empty counts as failed, which works
  // because the callers clear buf[0] first.
  return buf[0] != '\0';
}

void cmd_latency(int id, const char *line) {
  const int window = json_get_int(line, "window", 240);
  const int raw = json_get_int(line, "raw", 0);
  const int count = json_get_int(line, "count", 120);
  // Static to keep large buffers off the stack; the next call overwrites them, so two calls must
  // not overlap.
  static char summary[2048];
  static char frames[16384];
  summary[0] = '\0';
  if (!produced(summary, sizeof summary, psx_services.latency_ring_summary_json(summary, (int)sizeof summary, window))) {
    debug_server_send_error(id, "latency failed");
    return;
  }
  if (!raw) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
    return;
  }
  frames[0] = '\0';
  if (!produced(frames, sizeof frames, psx_services.latency_ring_dump_json(frames, (int)sizeof frames, count))) {
    debug_server_send_error(id, "latency failed");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
}

// The reply {"id":N,"ok":true,"<key>":<what the producer wrote>}, or "<command> failed".
void send_produced(int id, const char *command, const char *key, char *buf, size_t size, int n) {
  if (!produced(buf, size, n)) {
    char failed[64];
    std::snprintf(failed, sizeof failed, "%s failed", command);
    debug_server_send_error(id, failed);
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, buf);
}

void cmd_stack_profile(int id, const char *) {
  static char buf[24576];
  // Cleared in a statement of its own: the producer runs while the arguments of send_produced are
  // evaluated, before its check of the text.
  buf[0] = '\0';
  send_produced(id, "stack_profile", "sp", buf, sizeof buf, psx_services.stack_profile_json(buf, (int)sizeof buf));
}

void cmd_ce_profile(int id, const char *) {
  static char buf[49152];
  buf[0] = '\0';
  send_produced(id, "ce_profile", "ce", buf, sizeof buf, ce_profile_json(buf, (int)sizeof buf));
}

void cmd_game_options(int id, const char *) {
  static char buf[3072];
  buf[0] = '\0';
  // The store returns the length its whole text needs; what fits is in the buffer.
  const int n = psx_services.game_options_debug_json(buf, sizeof buf);
  // A positive n is replaced by the length actually present, as n may exceed the buffer; zero or a
  // negative n is passed on and gives the failure reply.
  send_produced(id, "game_options", "go", buf, sizeof buf, n > 0 ? (int)strnlen(buf, sizeof buf) : n);
}

void cmd_xlate(int id, const char *line) {
  constexpr size_t kSize = 1u << 20;
  char sub[32] = "stats";
  json_get_str(line, "sub", sub, sizeof sub);
  char *buf = (char *)std::malloc(kSize);
  if (!buf) {
    debug_server_send_error(id, "xlate failed");
    return;
  }
  buf[0] = '\0';
  send_produced(id, "xlate", "xlate", buf, kSize, psx_services.text_xlate_debug_json(sub, buf, (int)kSize));
  // Freed only after the reply, which is formatted from buf.
  std::free(buf);
}

// ---- the idle-loop skipper -----------------------------------------------------------------------

void cmd_idle_skip(int id, const char *line) {
  const int enable = json_get_int(line, "enable", -1);
  // Other values, also the default -1, leave the switch alone, which makes the command a plain
  // query. The reply shows the state after the change.
  if (enable == 0 || enable == 1) g_idle_skip_enabled = enable;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
                        "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
                        id, (int)g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                        (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

// ---- the freeze check ----------------------------------------------------------------------------

constexpr int kHistSlots = 16;
struct HistSlot {
  uint32_t func, count;
};

// The functions entered among the last window entries of the function-entry trace: the 16 most
// frequent, a full table taking a new function only in place of one seen at most once.
struct RecentFunctions {
  // lo and hi span the functions of the whole window and total counts its entries, so they also
  // cover functions that found no place in slot; the slot counts can add up to less than total.
  uint32_t lo = 0, hi = 0, total = 0;
  HistSlot slot[kHistSlots];
  int used = 0;
};

RecentFunctions recent_functions(int window) {
  RecentFunctions r;
  const uint64_t end = s_fn_entry_seq;
  if (!s_fn_entry || end == 0) return r;
  // With 1000 entries and a window of 256 this gives 744, so entries 744 to 999 are counted; a
  // window of 1000 or more starts at 0. The window has to fit the ring, or the mask below lands on
  // the same slot twice.
  const uint64_t start = (uint64_t)window >= end ? 0 : end - (uint64_t)window;
  r.total = (uint32_t)(end - start);
  bool first = true;
  for (uint64_t s = start; s < end; ++s) {
    const uint32_t f = s_fn_entry[s & (FN_TRACE_RING_SIZE - 1)].func;
    // The flag is needed because lo starts at 0, which no address would go below.
    if (first || f < r.lo) r.lo = f;
    if (first || f > r.hi) r.hi = f;
    first = false;
    int at = -1;
    for (int i = 0; i < r.used; ++i)
      if (r.slot[i].func == f) at = i;
    if (at >= 0) {
      ++r.slot[at].count;
    } else if (r.used < kHistSlots) {
      r.slot[r.used++] = HistSlot{f, 1};
    } else {
      int low = 0;
      for (int i = 1; i < kHistSlots; ++i)
        if (r.slot[i].count < r.slot[low].count) low = i;
      // A newcomer replaces the least seen function only if that was seen once; from 2 on the
      // table keeps what it has. Among ties the first slot goes. A replaced function that turns up
      // again starts over at 1, so its count can be lower than its entries in the window.
      if (r.slot[low].count <= 1) r.slot[low] = HistSlot{f, 1};
    }
  }
  std::stable_sort(r.slot, r.slot + r.used, [](const HistSlot &a, const HistSlot &b) { return a.count > b.count; });
  return r;
}

void cmd_freeze_check(int id, const char *line) {
  const int window = clamp(json_get_int(line, "window", 256), 1, 65536);
  uint64_t total_checks = 0, cooldown = 0, entries = 0, reentry = 0;
  int32_t dispatch_count = 0;
  uint32_t in_exception = 0;
  psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exception, &cooldown, &entries, &reentry);
  int irq_pending = 0, card_active = 0;
  uint32_t irq_countdown = 0;
  uint16_t sio_stat = 0, sio_ctrl = 0;
  sio_get_freeze_diag(&irq_pending, &irq_countdown, &sio_stat, &sio_ctrl, &card_active);
  const SioIrqEntry *irq_ring = nullptr;
  uint32_t irq_next = 0;
  const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_next);
  const RecentFunctions r = recent_functions(window);
  // Nothing in this system arms an asynchronous exception return, so its set count stays 0; the
  // server has no pause, stepping, run-to-frame or held client connection.
  const unsigned long long async_rfe_set = 0;

  char buf[8192];
  // The values follow the format strictly by position, so a new field has to go to the same place
  // in both. The four constants after s_frame_count fill paused, step_count, run_to and
  // client_connected, in that order.
  int len = std::snprintf(
      buf, sizeof buf,
      "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
      "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
      "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
      "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
      "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
      "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
      "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
      "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
      "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
      "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,"
      "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
      "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,"
      "\"run_to\":%u,\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\","
      "\"recent_func_max\":\"0x%08X\",\"recent_total\":%u,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\","
      "\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\","
      "\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,"
      "\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
      id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)total_checks,
      (unsigned)dispatch_count, (int)in_exception, (int)cooldown, (unsigned long long)entries,
      (unsigned long long)reentry, irq_pending, (int)irq_countdown, sio_stat, sio_ctrl, card_active, i_stat, i_mask,
      g_async_rfe_resume_pc, g_dirty_safe_resume_pc, async_rfe_set, (unsigned long long)g_async_rfe_fire_count,
      (unsigned long long)g_sentinel_reach_dirty, (unsigned long long)g_sentinel_reach_traps, g_sentinel_reach_async,
      (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
      (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
      (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken, g_slice_last_block,
      g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat,
      g_slice_last_imask, g_slice_last_sr, (unsigned)g_slice_entry_deliverable, (unsigned long long)s_fn_entry_seq,
      sio_irq_total, sio_get_seq(), sio_get_mc_max_state(), sio_get_mc_abort_count(), sio_get_mc_read_done(),
      sio_get_tx_writes(), (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count, 0, 0, 0u, 0,
      window, r.lo, r.hi, r.total, (unsigned long long)g_pczero_count, g_pczero_addr, g_pczero_ra, g_pczero_in_exc,
      g_pczero_async_rfe, g_pczero_dirty_safe, (unsigned long long)g_nestgate_depth,
      (unsigned long long)g_nestgate_rfepend, (unsigned long long)g_nestgate_escreason,
      (unsigned long long)g_nestgate_iec);
  // snprintf returns the length the full text needs, which after a cut points past buf; strlen
  // brings len back to the text that is there.
  if (len < 0 || (size_t)len >= sizeof buf) len = (int)std::strlen(buf);
  // The slots are sorted by count, so a list that stops early loses the least frequent functions.
  for (int i = 0; i < r.used && len < 8128; ++i) {
    const int n = std::snprintf(buf + len, sizeof buf - (size_t)len, "%s{\"func\":\"0x%08X\",\"count\":%u}",
                                sep(i == 0), r.slot[i].func, r.slot[i].count);
    if (n < 0 || (size_t)(len + n) >= sizeof buf - 3) break;
    len += n;
  }
  std::snprintf(buf + len, sizeof buf - (size_t)len, "]}");
  debug_server_send_line(buf);
}

}  // namespace

extern "C" {

int ce_profile_json(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  const int n = std::snprintf(buf, (size_t)size,
                              "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                              "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                              4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
  // A text that does not fit with its terminator gives an empty buffer and 0, not the needed
  // length, so the command answers with a failure and not with cut JSON. n == size is already too
  // long.
  if (n < 0 || n >= size) {
    buf[0] = '\0';
    return 0;
  }
  return n;
}

// The handlers are local to the file, so a command without a row here cannot be reached by name.
// The null pair marks the end, and new rows go before it.
const DebugCommand g_debug_profile_commands[] = {
    {"phase_profile", cmd_phase_profile},
    {"starv_ring", cmd_starv_ring},
    {"phase_hot", cmd_phase_hot},
    {"idle_skip", cmd_idle_skip},
    {"xlate", cmd_xlate},
    {"latency", cmd_latency},
    {"game_options", cmd_game_options},
    {"stack_profile", cmd_stack_profile},
    {"ce_profile", cmd_ce_profile},
    {"freeze_check", cmd_freeze_check},
    {nullptr, nullptr},
};

}  // extern "C"
