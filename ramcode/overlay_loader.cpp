// The native overlay loader's front: dispatch into shard functions (the miss cache over three
// generations, chain validation, one on-demand load per call, the call boundary with its flush,
// exec phase, active stack and call ring), the continuation-passing range path, calls from the
// interpreter, start-up, rescans, the hand-over of published shards, the code-write hooks, and the
// diagnostics (native switch, blocklist, getters, the ring dump, the fingerprint log). Main thread
// unless a function says otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "core/snapshot/savestate.h"
#include "core/psx_cycles.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"
#include "ramcode/overlay_lazy.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

extern "C" {
// Starts at 1, and bump() steps over 0, so a zeroed miss cache slot, whose generations are all 0,
// cannot match. That matters for pc 0, which equals the pc of an empty slot.
uint32_t s_lazy_watched_code_gen = 1;
}

namespace {

// Must stay a power of two, because dispatch picks a slot by masking with kMissCache - 1. Slots
// are indexed by word address, so pcs 0x10000 bytes apart, such as 0x10000 and 0x20000, share a
// slot and replace each other.
constexpr uint32_t kMissCache = 16384;
// Limits only what is stored: deeper nesting is still counted in s_active_depth, but its
// candidates are not recorded.
constexpr int kActiveCap = 64;
// A power of two, so that the 32-bit position can wrap past 0xFFFFFFFF and still land on the next
// slot.
constexpr uint32_t kRing = 16384;
constexpr int kBlockCap = 64;
// Tied to the uint8_t cast that picks the slot in run_candidate; a smaller table would be indexed
// out of bounds.
constexpr uint32_t kHot = 256;

// A remembered "no native code here" answer. It holds only while all three generations equal the
// current ones, so moving any one of them retires the whole cache without touching it.
struct Miss {
  uint32_t pc, code_gen, watched_gen, loader_gen;
};
// A seq of 0 marks a slot that has not been written. returned stays 0 while the call is running,
// so a call that did not come back can be told from one that did.
struct RingRecord {
  uint32_t addr, crc, frame;
  uint64_t seq;
  uint32_t returned;
};
// One slot of a direct-mapped table. A different entry that lands on the slot takes it over with
// count 1, so counts are approximate when entries collide.
struct Hot {
  uint32_t pc;
  uint64_t count;
};

Miss s_lazy_miss_cache[kMissCache];
// Entry address of the innermost call made through run_candidate, 0 when there is none. Each call
// saves the outer value and puts it back.
uint32_t s_native_inprogress = 0;
// Holds indices into s_cand, innermost last. overlay_loader_active_write_check walks it to find
// running functions whose code is being overwritten.
int32_t s_active_stack[kActiveCap];
int32_t s_active_depth = 0;
RingRecord s_nring[kRing];
uint32_t s_nring_pos = 0;
uint64_t s_nring_seq = 0;
Hot s_native_hot[kHot];
int32_t s_native_hot_enabled = 0;
int32_t s_native_exec = 1;
uint32_t s_native_block[kBlockCap];
int32_t s_native_block_n = 0;
uint64_t s_native_block_hits = 0;
int32_t s_load_freeze = 0;
uint64_t s_disp_native = 0, s_disp_interp = 0, s_would_run_native = 0, s_native_calls_total = 0;
uint32_t s_selfmod = 0, s_last_write_pc = 0, s_last_write_addr = 0, s_last_write_size = 0;
// Flush function of the shard now running, null when none runs or the shard has none. It is
// switched together with g_overlay_flush_pending_cycles at every call boundary.
void (*s_cur_flush)(void) = nullptr;
// The continuation-path probe (s_cps_probe_pc 0: disarmed).
uint32_t s_cps_probe_pc = 0;
uint64_t s_cps_probe_count = 0;
// The value -2 in s_cps_probe_ci means the probe has not fired since it was set; -1 means it fired
// and found no candidate.
int32_t s_cps_probe_found = 0, s_cps_probe_ci = -2, s_cps_probe_nrange = -1, s_cps_probe_matched = -1,
        s_cps_probe_outcome = -1, s_cps_probe_ncand_inrange = 0;
// -1 means the environment switch has not been read yet; afterwards it holds the answer.
int s_fp_on = -1;

constexpr uint64_t kFpRing = 65536;
// Register arrays hold the 32 general registers at 0 to 31, hi at 32 and lo at 33. in and out are
// checksums over indices 1 to 33 of the matching array.
struct Fingerprint {
  uint64_t seq, cycle;
  uint32_t addr, in, out, native;
  uint32_t in_regs[34], out_regs[34];
};
std::vector<Fingerprint> s_fp;  // made at the first record
uint64_t s_fp_seq = 0;

// Inverted CRC-32 of 33 words (registers 1 to 31, hi, lo).
uint32_t regs_crc(const uint32_t *w) {
  uint32_t c = 0xFFFFFFFFu;
  const uint8_t *b = reinterpret_cast<const uint8_t *>(w);
  // 33 words are 132 bytes, taken in host memory order one bit at a time, without a table.
  for (size_t i = 0; i < 33 * 4; ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

void miss_cache_clear() { memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache); }

// After a wrap, slots stamped long ago could equal the restarted generation and revive stale
// misses, so the cache is emptied first. For example 0xFFFFFFFF becomes 0, the cache is cleared,
// and the generation goes on from 1.
void bump(uint32_t &gen) {
  if (++gen == 0) {
    miss_cache_clear();
    gen = 1;
  }
}

// Same wrap rule as bump(), but it also empties the s_checked list, so a change on the loader's
// side forgets both the remembered misses and the regions noted there.
void loader_gen_bump() {
  if (++s_lazy_loader_gen == 0) {
    miss_cache_clear();
    s_lazy_loader_gen = 1;
  }
  s_nchecked = 0;
}

// The core's per-store hook hands over to the running shard's flush.
void flush_trampoline(uint32_t, uint32_t) {
  if (s_cur_flush) s_cur_flush();
}

// Expects an address already masked to 29 bits, the form in which overlay_loader_native_block_add
// stores them.
bool is_blocked(uint32_t phys) {
  for (int i = 0; i < s_native_block_n; ++i)
    if (s_native_block[i] == phys) return true;
  return false;
}

// Gates each on-demand load and the commit of a published shard. Both the freeze flag and a
// netplay resimulation forbid loading; functions already registered can still run.
bool may_load() { return !s_load_freeze && !psx_services.psx_netplay_is_resimulating(); }

// Runs candidate c for pc (the native call boundary). ring_addr: the ring record's address.
int run_candidate(CPUState *cpu, int32_t n, uint32_t ring_addr) {
  // Returns 1 when the function ran to its end and 0 when the interpreter has to take over.
  // Everything switched before the call is kept in locals and put back after it, which is what
  // lets calls nest.
  OverlayCandidate &c = s_cand[n];
  const uint32_t outer = s_native_inprogress;
  s_native_inprogress = c.entry;
  ++s_native_calls_total;
  RingRecord &rec = s_nring[s_nring_pos++ % kRing];
  // The record is written before the call, so a dump taken during it shows the call with returned
  // 0. seq is incremented first and thus starts at 1, leaving 0 for empty slots.
  rec = {ring_addr, c.crc, (uint32_t)s_frame_count, ++s_nring_seq, 0};
  if (s_native_hot_enabled) {
    // Only the low byte of the product is used, so the slot depends on address bits 2 to 9 alone:
    // entries 0x400 bytes apart share one.
    Hot &h = s_native_hot[(uint8_t)((c.entry >> 2) * 0x9E3779B1u)];
    if (h.pc == c.entry)
      ++h.count;
    else
      h = {c.entry, 1};
  }
  // Beyond 64 levels the index is not stored, yet the depth still grows, so that the decrement
  // after the call stays balanced.
  const bool pushed = s_active_depth < kActiveCap;
  if (pushed) s_active_stack[s_active_depth] = n;
  ++s_active_depth;
  ++s_disp_native;
  void (*outer_flush)(void) = s_cur_flush;
  void (*outer_hook)(uint32_t, uint32_t) = g_overlay_flush_pending_cycles;
  const int32_t outer_phase = g_exec_phase;
  // The outer shard's pending cycles are settled while its own flush is still installed; after the
  // switch below, the hook reaches only the inner shard.
  if (outer_flush) outer_flush();
  // A candidate without a valid shard number gets no flush, and the per-store hook is then null as
  // well instead of pointing at a trampoline with nothing to call.
  s_cur_flush = c.dll >= 0 && c.dll < OVERLAY_DLL_CAP ? s_dll_flush[c.dll] : nullptr;
  g_overlay_flush_pending_cycles = s_cur_flush ? flush_trampoline : nullptr;
  g_exec_phase = EXEC_PHASE_NATIVE;
  c.fn(cpu);
  // Tested again instead of reusing the earlier value, because overlay_flush_pending_clear may
  // have set it to null while the function ran.
  if (s_cur_flush) s_cur_flush();
  s_cur_flush = outer_flush;
  g_overlay_flush_pending_cycles = outer_hook;
  g_exec_phase = outer_phase;
  // Runs with the caller's hook, flush and phase already restored, but before the pop, so this
  // candidate is still covered by the active write check during the pump.
  overlay_post_dispatch_irq_pump(cpu);
  // The guard keeps the depth from going negative if overlay_loader_state_reset zeroed it during
  // the call.
  if (s_active_depth > 0) --s_active_depth;
  s_native_inprogress = outer;
  rec.returned = 1;
  // The flag is consumed here and the dispatch is moved from the native count to the interpreted
  // one, so the two still add up. s_native_calls_total keeps the attempt.
  if (g_native_bad_entry) {
    g_native_bad_entry = 0;
    --s_disp_native;
    ++s_disp_interp;
    return 0;
  }
  return 1;
}

// Each path that leaves the code to the interpreter ends here, which keeps the count and the 0
// result together.
int interp() {
  ++s_disp_interp;
  return 0;
}

// The continuation-passing path for a pc with no exact chain; -1 when the exact path's steps 3 to
// 6 decide instead.
// The probe's record of what the continuation path found for its pc and how it ended.
void probe_note(uint32_t p, int32_t n, int outcome) {
  // Outcomes: 0 no candidate covers the address, 2 run natively, 3 refused because of
  // device_touch, 4 refused by the native switch or the blocklist. The note is made before the
  // call, so 2 does not say how the call ended.
  if (s_cps_probe_pc == 0 || p != s_cps_probe_pc) return;
  ++s_cps_probe_count;
  s_cps_probe_found = n >= 0;
  s_cps_probe_ci = n;
  s_cps_probe_nrange = n >= 0 ? s_cand[n].nranges : -1;
  s_cps_probe_matched = n >= 0 ? s_cand[n].state == 0 : -1;
  s_cps_probe_outcome = outcome;
  int inrange = 0;
  for (int32_t k = 0; k < s_cand_n; ++k)
    for (int r = 0; r < s_cand[k].nranges; ++r)
      if (p >= s_cand[k].range_start[r] && p - s_cand[k].range_start[r] < s_cand[k].range_len[r]) {
        // Counts a candidate once even if several of its ranges cover the address. A result above
        // 1 shows that the range lookup had more than one function to pick from.
        ++inrange;
        break;
      }
  s_cps_probe_ncand_inrange = inrange;
}

// Looks for a function whose ranges cover p although none starts there. Results 0 and 1 are final
// dispatch answers; -2 asks the caller to repeat its loop.
int cps_dispatch(CPUState *cpu, uint32_t pc, uint32_t p, bool prot, bool &loaded) {
  int32_t n = overlay_find_by_range(p);
  // loaded belongs to the caller and is shared with the exact path, so both together load at most
  // once per dispatch.
  if (n < 0 && !prot && !loaded && may_load()) {
    if (try_load_region(p)) {
      // The new shard may register a function that starts exactly at p, and such a function takes
      // precedence over one that merely covers it.
      loaded = true;
      return -2;  // start again with the exact path
    }
    n = overlay_find_by_range(p);
  }
  if (n < 0) {
    probe_note(p, -1, 0);
    return -1;
  }
  OverlayCandidate &c = s_cand[n];
  if (c.device_touch) {
    probe_note(p, n, 3);
    return interp();
  }
  // Both addresses are tested, so blocking either the function's entry or the address being
  // continued at keeps it interpreted.
  if (!s_native_exec || is_blocked(c.entry) || is_blocked(p)) {
    // A refusal by the native switch alone raises only the would-run count, not the blocklist
    // hits.
    if (is_blocked(c.entry) || is_blocked(p)) ++s_native_block_hits;
    ++s_would_run_native;
    probe_note(p, n, 4);
    return interp();
  }
  probe_note(p, n, 2);
  // The address may lie in the middle of the function, and c.fn receives nothing but the CPU
  // state, so the resume point has to be in cpu->pc.
  cpu->pc = pc;
  // Passing pc makes the ring show the continued address; the exact path passes the function's
  // entry.
  return run_candidate(cpu, n, pc);
}

}  // namespace

extern "C" {

// Returns 1 when the code at pc has been executed and 0 when the caller must interpret it. The
// order is miss cache, then the exact chain for the address, then the range path in
// continuation-passing mode, then a load followed by one more pass.
int overlay_loader_dispatch(CPUState *cpu, uint32_t pc) {
  if (!s_loader_active) return 0;
  // Drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and share
  // candidates, blocklist entries and cache slots.
  const uint32_t p = pc & 0x1FFFFFFFu;
  // Unmodified RAM from 0x10000 up to the region floor. Functions already registered there may
  // run, but no load is tried and misses are not cached.
  const bool prot = p >= 0x10000u && p < g_overlay_region_floor && !dirty_ram_is_dirty(p);
  Miss &m = s_lazy_miss_cache[(p >> 2) & (kMissCache - 1)];
  if (!prot && m.pc == p && m.code_gen == g_dirty_ram_code_gen && m.watched_gen == s_lazy_watched_code_gen &&
      m.loader_gen == s_lazy_loader_gen)
    return interp();
  bool loaded = false;
  // Runs at most twice: both ways to repeat set loaded first, and once it is set neither can be
  // taken again.
  for (;;) {
    const int32_t head = overlay_candidate_find(p);
    int32_t taken = -1;
    // Several candidates can share one entry address, for different code loaded there at different
    // times. The first that validates against the present contents wins.
    for (int32_t n = head; n >= 0 && taken < 0; n = s_cand[n].next)
      if (overlay_candidate_validate(n, 1)) taken = n;
    if (taken >= 0) {
      const OverlayCandidate &c = s_cand[taken];
      // Tested before the native switch and the blocklist, so such functions do not count as
      // would-run.
      if (c.device_touch) return interp();
      if (!s_native_exec) {
        ++s_would_run_native;
        return interp();
      }
      if (is_blocked(c.entry)) {
        ++s_native_block_hits;
        ++s_would_run_native;
        return interp();
      }
      // In diff mode a selected function goes through the comparison run, except inside an
      // exception, where it is interpreted and counted separately. The comparison run completes
      // the call itself, hence the result 1.
      if (s_diff_mode && overlay_shadow_selects(&c, pc)) {
        if (psx_get_in_exception()) {
          ++s_diffgate_interp;
          return interp();
        }
        run_shadow_diff(cpu, &s_cand[taken], pc);
        return 1;
      }
      return run_candidate(cpu, taken, c.entry);
    }
    // Only for an address with no chain at all. If a chain exists but nothing in it validates, the
    // range path is skipped and a load is tried instead.
    if (g_psx_cps_mode && head < 0) {
      const int r = cps_dispatch(cpu, pc, p, prot, loaded);
      if (r == -2) continue;
      if (r >= 0) return r;
    }
    if (loaded) break;
    if (prot) return interp();
    if (may_load() && try_load_region(p)) {
      loaded = true;
      continue;
    }
    break;
  }
  if (prot) return interp();
  // The generations are read here, after any load attempt, so a change made by that attempt is
  // already included and the slot matches on the next dispatch.
  m = {p, g_dirty_ram_code_gen, s_lazy_watched_code_gen, s_lazy_loader_gen};
  return interp();
}

// Returns 1 only if the call was carried out natively; on 0 the interpreter goes on with the call
// itself.
int overlay_loader_call_native(CPUState *cpu, uint32_t pc) {
  if (!s_loader_active || !s_native_exec) return 0;
  const uint32_t p = pc & 0x1FFFFFFFu;
  // A cheap filter: without a registered candidate or a manifest entry for the address, dispatch
  // is not entered and its counters do not move.
  if (overlay_candidate_find(p) < 0 && !overlay_lazy_has_entry(p)) return 0;
  OverlayRegsSnap before;
  const bool fp = overlay_fp_enabled();
  // Has to be taken before the dispatch, which changes the registers in place.
  if (fp) overlay_regs_snap(cpu, &before);
  const bool defer = overlay_unit_defer_enabled();
  const int32_t depth = g_call_unit_depth;
  if (defer) ++g_call_unit_depth;
  const int r = overlay_loader_dispatch(cpu, pc);
  // Written back from the saved value rather than decremented, so whatever nested calls did to the
  // depth, the caller sees what it had.
  g_call_unit_depth = depth;
  if (r && fp) overlay_fp_log(pc, &before, cpu, 1);
  return r;
}

void overlay_loader_poll_ledger(PsxPollLedger *ledger) {
  psx_poll_ledger_count(ledger, &s_disp_interp, 0); // an interpreted dispatch the miss cache answered
  psx_poll_ledger_still(ledger, s_disp_native);
  psx_poll_ledger_still(ledger, s_would_run_native);
  psx_poll_ledger_still(ledger, s_native_block_hits);
}

uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
int overlay_loader_load_frozen(void) { return s_load_freeze; }
void overlay_loader_set_load_freeze(int flag) { s_load_freeze = flag ? 1 : 0; }
int overlay_loader_registered_count(void) { return s_valid_count; }

// ---- start-up, rescans, publication ------------------------------------------------------------

int overlay_loader_native_block_add(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFFu;
  for (int i = 0; i < s_native_block_n; ++i)
    if (s_native_block[i] == p) return s_native_block_n;
  if (s_native_block_n >= kBlockCap) return -1;
  s_native_block[s_native_block_n++] = p;
  return s_native_block_n;
}

void overlay_loader_native_block_clear(void) {
  s_native_block_n = 0;
  s_native_block_hits = 0;
}

// Returns the full count even when cap is smaller or out is null, so a caller can ask for the size
// first.
int overlay_loader_native_block_list(uint32_t *out, int cap) {
  for (int i = 0; out && i < cap && i < s_native_block_n; ++i) out[i] = s_native_block[i];
  return s_native_block_n;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }

int overlay_loader_set_native_exec(int flag) { return s_native_exec = flag ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec; }

void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash) {
  s_native_hot_enabled = psx_env_on(PSX_ENV_RUNTIME_PERF_DIAG);
  overlay_cache_configure(cache_root, game_id, config_hash);
  psx_services.ds_init(cache_root, game_id);
  s_loader_active = 0;  // active only once start-up has finished
  overlay_candidates_reset();  // the range index starts empty (its page lists at -1), not zeroed
  overlay_callbacks_fill();
  scan_cache_dir();
  load_bios_resident_shards();
  const char *warm = psx_env(PSX_ENV_OVERLAY_IMAGE_WARM);
  // On unless the variable begins with 0, n or N; an unset or empty variable leaves it on.
  s_image_warm_enabled = !(warm && (warm[0] == '0' || warm[0] == 'n' || warm[0] == 'N'));
  overlay_image_warm_set_start();
  overlay_image_warm_seed_boot_text();
  if (const char *list = psx_env(PSX_ENV_NATIVE_BLOCK); list && list[0]) {
    int seeded = 0;
    const char *s = list;
    // Any character that cannot start a number is skipped, so separators are free. For
    // "0x80012340,0x5000" the first parse stops at the comma, the next one fails there and steps
    // over it, and the third reads 0x5000. The first value is stored as 0x00012340.
    while (*s) {
      char *end = nullptr;
      const unsigned long v = strtoul(s, &end, 0);
      if (end == s) {
        ++s;
        continue;
      }
      const int before = s_native_block_n;
      // Duplicates return the old count and a full list returns -1, so neither is reported as
      // seeded.
      if (v != 0 && overlay_loader_native_block_add((uint32_t)v) > before) ++seeded;
      s = end;
    }
    overlay_loader_msg("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies",
                       list);
  }
  overlay_shadow_read_env();
  if (psx_env_on(PSX_ENV_OVERLAY_NATIVE_OFF)) {
    s_native_exec = 0;
    overlay_loader_msg("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  // Returns false and leaves *out alone for an unset or empty variable. Base 0 accepts decimal, 0x
  // hexadecimal and leading-zero octal.
  auto number = [](PsxEnvSwitch sw, uint32_t *out) {
    const char *v = psx_env(sw);
    if (!v || !v[0]) return false;
    *out = (uint32_t)strtoul(v, nullptr, 0);
    return true;
  };
  uint32_t n = 0;
  // Full suppression takes precedence: with both switches set, the rate limit is not even read.
  // The budget and CDROM switches below apply independently of either.
  if (psx_env_on(PSX_ENV_OVERLAY_IRQ_SUPPRESS)) {
    overlay_loader_set_irq_suppress(1, 0);
    overlay_loader_msg("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  } else if (number(PSX_ENV_OVERLAY_IRQ_RATELIMIT, &n)) {
    if (n == 0) n = 1;
    overlay_loader_set_irq_suppress(1, n);
    overlay_loader_msg("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n);
  }
  if (number(PSX_ENV_OVERLAY_IRQ_BUDGET, &n)) {
    s_irq_budget_cycles = n;
    overlay_loader_msg("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", n);
  }
  if (psx_env_on(PSX_ENV_OVERLAY_IRQ_NO_CDROM)) {
    s_irq_suppress_cdrom_only = 1;
    overlay_loader_msg("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (psx_env_on(PSX_ENV_OVERLAY_IRQ_DEFER_CDROM)) {
    s_irq_defer_cdrom = 1;
    overlay_loader_msg("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (psx_env_on(PSX_ENV_OVERLAY_IRQ_POST_PUMP)) {
    s_irq_post_dispatch_pump = 1;
    overlay_loader_msg("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
  s_loader_active = 1;
}

// Does nothing while loading is forbidden. The generation moves after the scan, so addresses that
// missed before are looked up again against the newly found shards.
void overlay_loader_rescan(void) {
  if (!s_loader_active || s_load_freeze || psx_services.psx_netplay_is_resimulating()) return;
  scan_cache_dir();
  load_bios_resident_shards();
  loader_gen_bump();
}

void overlay_loader_clear_lazy_miss(void) { loader_gen_bump(); }

// Owns the open library until it is handed to exactly one of commit or discard. path is the
// resolved file name, not the /proc path the library was opened through.
struct OverlayPreparedShard {
  plat_dynlib *lib;
  char path[OVERLAY_PATH_CAP];
};

namespace {

bool valid_shard_name(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  uint32_t r, c;
  return psx_overlay_cache_name_parse(name, &r, &c) != 0;
}

}  // namespace

// First half of publishing: checks the file and opens the library without registering anything.
// Null means refused; otherwise the caller owns the result.
OverlayPreparedShard *overlay_loader_prepare_published(const char *path) {
  if (!s_loader_active || !path || !path[0]) return nullptr;
  char canon[OVERLAY_PATH_CAP];
  if (!overlay_path_canonicalize(path, canon, sizeof canon) || !cache_path_has_root(canon) ||
      !valid_shard_name(canon)) {
    overlay_loader_msg("publication rejected: %s is not a shard under the cache root", path);
    return nullptr;
  }
  // The file may be swapped between the checks and the load: check and load one descriptor.
  // Non-blocking: a FIFO put there is refused below, not waited on.
  const int fd = open(canon, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    overlay_loader_msg("publication rejected: %s cannot be opened", canon);
    return nullptr;
  }
  struct stat st;
  char fdpath[64], real[OVERLAY_PATH_CAP];
  snprintf(fdpath, sizeof fdpath, "/proc/self/fd/%d", fd);
  // Gives the name of the file actually opened, so the root and name tests can be repeated on it.
  // readlink writes no terminator, hence the byte kept free and the explicit '\0'.
  const ssize_t rl = readlink(fdpath, real, sizeof real - 1);
  if (rl > 0) real[rl] = '\0';
  // Mode bits 022 are write access for group and others: 0644 passes, 0664 is refused. A link text
  // that fills the buffer may have been cut short and is refused too.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0 || rl <= 0 ||
      (size_t)rl >= sizeof real - 1 || !cache_path_has_root(real) || !valid_shard_name(real)) {
    overlay_loader_msg("publication rejected: %s is not a private regular file under the cache root", canon);
    close(fd);
    return nullptr;
  }
  auto *ps = static_cast<OverlayPreparedShard *>(calloc(1, sizeof(OverlayPreparedShard)));
  if (!ps) {
    close(fd);
    return nullptr;
  }
  snprintf(ps->path, sizeof ps->path, "%s", real);
  char err[160] = "";
  // Opened through the descriptor's path, so what is loaded is the file just checked, even if the
  // name now points elsewhere. The descriptor must therefore stay open until this call returns.
  ps->lib = plat_dynlib_open(fdpath, err, sizeof err);
  close(fd);
  if (!ps->lib) {
    overlay_loader_msg("dlopen(%s) failed: %s", real, err);
    free(ps);
    return nullptr;
  }
  return ps;
}

void overlay_loader_discard_prepared(OverlayPreparedShard *ps) {
  if (!ps) return;
  plat_dynlib_close(ps->lib);
  free(ps);
}

// Second half of publishing. It consumes ps on every path: the library is either closed here or
// passed on to load_one_dll, whose result is returned.
int overlay_loader_commit_published(OverlayPreparedShard *ps) {
  if (!ps) return 0;
  plat_dynlib *lib = ps->lib;
  char path[OVERLAY_PATH_CAP];
  // Copied out because ps is freed on the next line, while the path is needed up to the end.
  snprintf(path, sizeof path, "%s", ps->path);
  free(ps);
  char canon[OVERLAY_PATH_CAP];
  // Tested again because the state may have changed since the shard was prepared: loading may be
  // frozen by now, or the same path may have been loaded another way.
  const bool ok = may_load() && s_loader_active && overlay_path_canonicalize(path, canon, sizeof canon) &&
                  cache_path_has_root(canon) && valid_shard_name(canon) && !overlay_path_loaded(path);
  if (!ok) {
    plat_dynlib_close(lib);
    return 0;
  }
  if (s_nloaded_paths >= OVERLAY_DLL_CAP) {
    overlay_loader_msg("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                       "MAX_LOADED_DLLS.",
                       OVERLAY_DLL_CAP, path);
    plat_dynlib_close(lib);
    return 0;
  }
  return load_one_dll(path, lib);
}

// ---- code writes -------------------------------------------------------------------------------

void overlay_loader_note_code_write(void) { bump(s_lazy_watched_code_gen); }

// Retires each running function whose own code is hit by the write. It only marks the candidate
// and does not stop the native call in progress.
void overlay_loader_active_write_check(uint32_t ram_offset, int width) {
  const uint32_t a = ram_offset & 0x1FFFFFFFu, len = width > 0 ? (uint32_t)width : 0u;
  // Levels above the cap were counted but not stored, so only the stored part of the stack may be
  // read.
  const int depth = s_active_depth < kActiveCap ? s_active_depth : kActiveCap;
  for (int k = 0; k < depth; ++k) {
    OverlayCandidate &c = s_cand[s_active_stack[k]];
    // A recursive function is on the stack more than once; after its first mark the other
    // occurrences are skipped and not counted again.
    if (c.state == 2) continue;
    bool hit = false;
    // Half-open overlap test. For a range at 0x1000 of length 0x20, a 4-byte write at 0x101E hits,
    // because 0x101E < 0x1020 and 0x1000 < 0x1022; a write at 0x1020 does not.
    for (int r = 0; r < c.nranges && !hit; ++r) hit = a < c.range_start[r] + c.range_len[r] && c.range_start[r] < a + len;
    if (!hit) continue;
    // Only candidates in state 0 are part of the valid count, so leaving any other state must not
    // lower it.
    if (c.state == 0 && s_valid_count > 0) --s_valid_count;
    c.state = 2;
    ++s_selfmod;
    s_last_write_addr = a;
    s_last_write_size = len;
    s_last_write_pc = g_debug_last_store_pc;
    overlay_loader_msg("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, a);
  }
}

void overlay_loader_resync_validation_after_restore(void) {
  // Moves each stamp half the 32-bit range away, so one that equalled the current page generation
  // sum no longer does and cannot vouch for the restored memory.
  for (int32_t n = 0; n < s_cand_n; ++n) s_cand[n].val_gen += 0x80000000u;
}

// The same flush, hook and phase switch as in run_candidate, but without ring record, counters,
// active-stack entry or interrupt pump, so a comparison run leaves those untouched.
void overlay_shadow_call_native(CPUState *cpu, OverlayCandidate *c) {
  void (*outer_flush)(void) = s_cur_flush;
  void (*outer_hook)(uint32_t, uint32_t) = g_overlay_flush_pending_cycles;
  const int32_t outer_phase = g_exec_phase;
  if (outer_flush) outer_flush();
  s_cur_flush = c->dll >= 0 && c->dll < OVERLAY_DLL_CAP ? s_dll_flush[c->dll] : nullptr;
  g_overlay_flush_pending_cycles = s_cur_flush ? flush_trampoline : nullptr;
  g_exec_phase = EXEC_PHASE_NATIVE;
  c->fn(cpu);
  if (s_cur_flush) s_cur_flush();
  s_cur_flush = outer_flush;
  g_overlay_flush_pending_cycles = outer_hook;
  g_exec_phase = outer_phase;
}

// Pending cycles are flushed before the hook is dropped, otherwise they would be lost. Called
// during a native call, it holds until that call returns and the outer flush and hook are
// restored.
void overlay_flush_pending_clear(void) {
  if (s_cur_flush) s_cur_flush();
  s_cur_flush = nullptr;
  g_overlay_flush_pending_cycles = nullptr;
}

// ---- diagnostics -------------------------------------------------------------------------------

void overlay_loader_get_status(int *active, int *valid_count, int *region_count, char *cache_root,
                               size_t cache_root_size, char *game_id, size_t game_id_size, uint32_t *regions,
                               int regions_cap, int *regions_copied, uint32_t *last_crc, int *last_file_found) {
  if (active) *active = s_loader_active;
  if (valid_count) *valid_count = s_valid_count;
  if (region_count) *region_count = s_nchecked;
  if (cache_root && cache_root_size) {
    snprintf(cache_root, cache_root_size, "%s", overlay_cache_root());
  }
  if (game_id && game_id_size) snprintf(game_id, game_id_size, "%s", overlay_cache_game_id());
  // The copied count can be below region_count when regions_cap is small; with no array given it
  // is set to 0.
  if (regions && regions_copied) {
    int n = 0;
    for (; n < regions_cap && n < s_nchecked; ++n) regions[n] = s_checked[n];
    *regions_copied = n;
  } else if (regions_copied) {
    *regions_copied = 0;
  }
  if (last_crc) *last_crc = s_last_crc;
  if (last_file_found) *last_file_found = s_last_file_found;
}

void overlay_loader_get_counters(uint32_t *shards, uint32_t *invalidations, uint32_t *no_manifest,
                                 uint64_t *native_dispatches, uint64_t *interp_dispatches, uint64_t *stale_blocked,
                                 uint32_t *last_write_pc, uint32_t *last_write_addr, uint32_t *last_write_len,
                                 uint32_t *shards_again, uint32_t *revalidations) {
  if (shards) *shards = (uint32_t)s_ndlls;
  if (invalidations) *invalidations = s_invalidations;
  if (no_manifest) *no_manifest = s_no_manifest;
  if (native_dispatches) *native_dispatches = s_disp_native;
  if (interp_dispatches) *interp_dispatches = s_disp_interp;
  if (stale_blocked) *stale_blocked = s_stale_blocked;
  if (last_write_pc) *last_write_pc = s_last_write_pc;
  if (last_write_addr) *last_write_addr = s_last_write_addr;
  if (last_write_len) *last_write_len = s_last_write_size;
  if (shards_again) *shards_again = (uint32_t)s_ndlls;
  if (revalidations) *revalidations = s_revalidations;
}

int overlay_loader_lazy_manifest_count(void) { return s_lazy_man_n; }
int overlay_loader_lazy_manifest_overflow(void) { return s_lazy_man_overflow; }

}  // extern "C"

namespace {

// A JSON writer into a caller's buffer: clamped after every append; items stop when the room left
// falls below the margin, and the closing always fits in a buffer of at least 4 bytes.
struct JsonOut {
  char *buf;
  size_t size, w = 0;
  const char *sep = "";
  // snprintf returns the length the text would have had, so w can overshoot. With size 100 and w
  // 90, a 20-byte text gives 110, which is clamped to 99, the position of the terminator.
  template <typename... A> void put(const char *fmt, A... args) {
    if (w >= size) return;
    const int k = snprintf(buf + w, size - w, fmt, args...);
    if (k > 0) w += (size_t)k;
    if (w >= size) w = size - 1;
  }
  bool room(size_t margin) const { return size - w >= margin; }
  // If the tail no longer fits, the end of the text is overwritten. With size 4, w 3 and "]}", w
  // goes back to 1 and the tail and terminator fill bytes 1 to 3. Returns the length without the
  // terminator.
  size_t close(const char *tail) {
    const size_t n = strlen(tail);
    if (size - w < n + 1) w = size - n - 1;
    memcpy(buf + w, tail, n + 1);
    return w += n;
  }
};

uint32_t live_crc(const OverlayCandidate &c) {
  return c.nranges > 0 ? overlay_crc32_ranges(c.range_start, c.range_len, c.nranges) : 0u;
}

// The sum of page generations over all ranges, shown next to val_gen so that the two can be
// compared.
uint32_t live_gen(const uint32_t *starts, const uint32_t *lens, int n) {
  uint32_t g = 0;
  for (int r = 0; r < n; ++r) g += overlay_watch_pagegen_sum(starts[r] & PSX_RAM_MASK, lens[r]);
  return g;
}

size_t dump_candidates(char *buf, size_t size, bool at, uint32_t address) {
  if (!buf || size < 4) return 0;
  JsonOut o{buf, size};
  o.put("[");
  const uint32_t p = address & 0x1FFFFFFFu;
  for (int32_t n = 0; n < s_cand_n; ++n) {
    const OverlayCandidate &c = s_cand[n];
    if (at && c.entry != p) continue;
    if (!o.room(at ? 180 : 160)) break;
    // Both values are computed from memory at the time of the dump; the candidate's state is left
    // alone, so match can be 1 for a candidate that is not in state 0.
    const uint32_t live = live_crc(c), gen = live_gen(c.range_start, c.range_len, c.nranges);
    if (at)
      o.put("%s{\"index\":%d,\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
            "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,\"device_touch\":%d}",
            o.sep, n, c.entry, c.state, c.nranges, c.crc, live, live == c.crc, c.val_gen, gen, c.dll, c.diff_passes,
            c.device_touch);
    else
      o.put("%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,"
            "\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
            o.sep, c.entry, c.state, c.nranges, c.crc, live, live == c.crc, c.val_gen, gen, c.dll, c.diff_passes);
    o.sep = ",";
  }
  return o.close("]");
}

}  // namespace

extern "C" {

size_t overlay_loader_dump_candidates(char *buf, size_t size) { return dump_candidates(buf, size, false, 0); }
size_t overlay_loader_dump_candidates_at(uint32_t address, char *buf, size_t size) {
  return dump_candidates(buf, size, true, address);
}

size_t overlay_loader_dump_lazy_at(uint32_t address, char *buf, size_t size) {
  if (!buf || size < 4) return 0;
  JsonOut o{buf, size};
  const uint32_t p = address & 0x1FFFFFFFu;
  o.put("{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_lazy_region_of(p));
  for (int32_t i = 0; i < s_lazy_man_n; ++i) {
    const OverlayLazyEntry &e = s_lazy_man[i];
    if ((e.man.entry & 0x1FFFFFFFu) != p) continue;
    if (!o.room(320)) break;
    const OverlayCacheEntry &ce = s_cache_idx[e.ci];
    uint32_t starts[OVERLAY_MAX_RANGES];
    // Manifest addresses may still carry segment bits, so they are masked into a local copy and
    // the manifest stays as it is.
    for (int r = 0; r < e.man.nranges; ++r) starts[r] = e.man.range_start[r] & 0x1FFFFFFFu;
    const uint32_t live = e.man.nranges > 0 ? overlay_crc32_ranges(starts, e.man.range_len, e.man.nranges) : 0u;
    const char *slash = strrchr(ce.path, '/');
    o.put("%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,"
          "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%d}",
          o.sep, i, e.ci, ce.region, slash ? slash + 1 : ce.path, ce.funcs, ce.indexed, overlay_path_loaded(ce.path),
          e.man.crc, live, live == e.man.crc, 1 /* the entry is the address */);
    o.sep = ",";
  }
  return o.close("]}");
}

size_t overlay_loader_dump_native_ring(char *buf, size_t size) {
  if (!buf || size < 4) return 0;
  JsonOut o{buf, size};
  auto put = [&](const char *fmt, auto... args) { o.put(fmt, args...); };
  put("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
      s_native_exec, (unsigned long long)s_native_calls_total, (unsigned long long)s_would_run_native,
      s_native_inprogress);
  for (uint32_t k = 0; k < kRing; ++k) {
    // Newest first. The unsigned subtraction wraps correctly: with position 0 and k 0, 0xFFFFFFFF
    // % 16384 is slot 16383. The first empty slot ends the walk.
    const RingRecord &r = s_nring[(s_nring_pos - 1 - k) % kRing];
    if (r.seq == 0 || !o.room(140)) break;
    put("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}", o.sep, r.addr,
        r.crc, r.frame, (unsigned long long)r.seq, (int)r.returned);
    o.sep = ",";
  }
  return o.close("]}");
}

void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *pc, uint32_t *count) {
  if (owner) *owner = s_bad_entry_owner;
  if (pc) *pc = s_bad_entry_pc;
  if (count) *count = s_bad_entry_count;
}

void overlay_loader_get_load_timing(uint64_t *total, uint64_t *max, uint64_t *last) {
  if (total) *total = s_load_total_us;
  if (max) *max = s_load_max_us;
  if (last) *last = s_load_last_us;
}

// Reads and restarts the measurement: the highest count since the last call is returned and all
// counts go to 0, while the slots keep their pcs. Yields 0 and 0 when counting is off.
void overlay_loader_take_hot_native(uint32_t *pc, uint64_t *count) {
  uint32_t best_pc = 0;
  uint64_t best = 0;
  if (s_native_hot_enabled) {
    for (Hot &h : s_native_hot) {
      if (h.count > best) {
        best = h.count;
        best_pc = h.pc;
      }
      h.count = 0;
    }
  }
  if (pc) *pc = best_pc;
  if (count) *count = best;
}

void overlay_loader_get_reload_debug(int32_t *valid, uint32_t *selfmod, int32_t *registered, int32_t *shards,
                                     uint32_t *last_crc, uint32_t *rehashes, uint32_t *rehash_miss,
                                     uint32_t *last_crc_again) {
  if (valid) *valid = s_valid_count;
  if (selfmod) *selfmod = s_selfmod;
  if (registered) *registered = s_cand_n;
  if (shards) *shards = s_ndlls;
  if (last_crc) *last_crc = s_last_crc;
  if (rehashes) *rehashes = s_rehashes;
  if (rehash_miss) *rehash_miss = s_rehash_miss;
  if (last_crc_again) *last_crc_again = s_last_crc;
}

uint64_t overlay_loader_gen_fastpath(void) { return s_gen_fastpath; }

// Arms the probe for one address and wipes the earlier findings; address 0 disarms it.
void overlay_loader_cps_probe_set(uint32_t address) {
  s_cps_probe_pc = address & 0x1FFFFFFFu;
  s_cps_probe_count = 0;
  s_cps_probe_found = 0;
  s_cps_probe_ci = -2;
  s_cps_probe_nrange = -1;
  s_cps_probe_matched = -1;
  s_cps_probe_outcome = -1;
  s_cps_probe_ncand_inrange = 0;
}

void overlay_loader_cps_probe_get(uint32_t *pc, uint64_t *count, int32_t *found, int32_t *ci, int32_t *nrange,
                                  int32_t *matched, int32_t *outcome, int32_t *ncand_inrange) {
  if (pc) *pc = s_cps_probe_pc;
  if (count) *count = s_cps_probe_count;
  if (found) *found = s_cps_probe_found;
  if (ci) *ci = s_cps_probe_ci;
  if (nrange) *nrange = s_cps_probe_nrange;
  if (matched) *matched = s_cps_probe_matched;
  if (outcome) *outcome = s_cps_probe_outcome;
  if (ncand_inrange) *ncand_inrange = s_cps_probe_ncand_inrange;
}

void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t *) {}
uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }
uint32_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }

// ---- fingerprint log ------------------------------------------------------------------------

int overlay_fp_enabled(void) {
  if (s_fp_on < 0) {
    // The callback returns the flag to -1, so the next call reads the switch anew.
    psx_env_on_reset([] { s_fp_on = -1; });
    s_fp_on = psx_env_on(PSX_ENV_OVERLAY_FP_LOG);
  }
  return s_fp_on;
}

void overlay_regs_snap(const CPUState *cpu, OverlayRegsSnap *out) {
  memcpy(out->gpr, cpu->gpr, sizeof out->gpr);
  out->hi = cpu->hi;
  out->lo = cpu->lo;
}

uint32_t overlay_regs_crc(const CPUState *cpu) {
  uint32_t w[33];
  // Skips register 0, which always reads as zero on this CPU. The order is the one overlay_fp_log
  // uses, so the result can be compared with a record's out value.
  memcpy(w, cpu->gpr + 1, 31 * sizeof(uint32_t));
  w[31] = cpu->hi;
  w[32] = cpu->lo;
  return regs_crc(w);
}

void overlay_fp_log(uint32_t pc, const OverlayRegsSnap *before, const CPUState *cpu, int tag) {
  if (!before || !cpu) return;
  // The ring is allocated only once logging is really used, and it keeps its size from then on.
  if (s_fp.empty()) s_fp.resize(kFpRing);
  // Indexed before the increment, so seq 1 sits in slot 0 and seq 65537 replaces it.
  Fingerprint &f = s_fp[s_fp_seq % kFpRing];
  f.seq = ++s_fp_seq;
  f.cycle = psx_get_cycle_count();
  f.addr = pc & 0x1FFFFFFFu;
  memcpy(f.in_regs, before->gpr, sizeof before->gpr);
  f.in_regs[32] = before->hi;
  f.in_regs[33] = before->lo;
  memcpy(f.out_regs, cpu->gpr, sizeof cpu->gpr);
  f.out_regs[32] = cpu->hi;
  f.out_regs[33] = cpu->lo;
  f.in = regs_crc(f.in_regs + 1);
  f.out = regs_crc(f.out_regs + 1);
  f.native = tag ? 1u : 0u;
}

// Returns the number of records written, or -1 on any failure.
int overlay_loader_write_fp_file(const char *name) {
  // A bare file name, in the diagnostics folder of the writable state folder, never over a file.
  if (!name || !name[0] || strchr(name, '/') || strchr(name, '\\') || !strcmp(name, ".") || !strcmp(name, ".."))
    return -1;
  const char *root = savestate_root_dir();
  if (!root || !root[0]) return -1;
  char dir[OVERLAY_PATH_CAP], path[OVERLAY_PATH_CAP + 64];
  if (snprintf(dir, sizeof dir, "%s/diagnostics", root) >= (int)sizeof dir) return -1;
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return -1;
  if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) return -1;
  // O_EXCL makes an existing name fail, a symbolic link included, and mode 0600 keeps the file to
  // its owner.
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  FILE *out = fdopen(fd, "w");
  if (!out) {
    close(fd);
    return -1;
  }
  const uint64_t n = s_fp_seq < kFpRing ? s_fp_seq : kFpRing;
  fputc('[', out);
  for (uint64_t k = 0; k < n; ++k) {
    // Oldest first. After 70000 records n is 65536, so k 0 reads slot 4464, which holds seq 4465,
    // the oldest one still kept.
    const Fingerprint &f = s_fp[(s_fp_seq - n + k) % kFpRing];
    fprintf(out, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\",\"native\":%d,\"in_regs\":[",
            k ? ",\n" : "", (unsigned long long)f.seq, (unsigned long long)f.cycle, f.addr, f.in, f.out, (int)f.native);
    for (int r = 0; r < 34; ++r) fprintf(out, "%s\"0x%08X\"", r ? "," : "", f.in_regs[r]);
    fputs("],\"out_regs\":[", out);
    for (int r = 0; r < 34; ++r) fprintf(out, "%s\"0x%08X\"", r ? "," : "", f.out_regs[r]);
    fputs("]}", out);
  }
  fputs("]\n", out);
  // Closing writes out what is still buffered, so a failure there also gives -1.
  return fclose(out) == 0 ? (int)n : -1;
}

// Returns the loader's front to its start values. Hot counting stays off until overlay_loader_init
// reads its switch again.
void overlay_loader_state_reset(void) {
  // Necessary because the watched generation goes back to 1 below: slots stamped with low
  // generations could otherwise match again.
  miss_cache_clear();
  s_lazy_watched_code_gen = 1;
  s_native_inprogress = 0;
  s_active_depth = 0;
  memset(s_nring, 0, sizeof s_nring);
  s_nring_pos = 0;
  s_nring_seq = 0;
  memset(s_native_hot, 0, sizeof s_native_hot);
  s_native_hot_enabled = 0;
  s_native_exec = 1;
  s_native_block_n = 0;
  s_native_block_hits = 0;
  s_load_freeze = 0;
  s_disp_native = s_disp_interp = s_would_run_native = s_native_calls_total = 0;
  s_selfmod = s_last_write_pc = s_last_write_addr = s_last_write_size = 0;
  s_cur_flush = nullptr;
  s_last_file_found = 0;
  // Empties the log without releasing the ring; old records are out of reach because readers go by
  // this count.
  s_fp_seq = 0;
  overlay_loader_cps_probe_set(0);
  overlay_image_warm_reset();
  overlay_lazy_clear();
}

}  // extern "C"
