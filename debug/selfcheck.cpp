// The determinism self-check. Every so many frames a window opens: a raw snapshot at a safe
// point, then the pad input and the state digests of the next frames are recorded; the snapshot
// is reloaded for warm-up replays and three counted ones, which replay the input and compare the
// digests frame by frame (1 against the recording, 2 against 1, 3 against 2: only the last
// decides). Runs on the emulation thread alone; a reload leaves through the scheduler's resume,
// so the frames between here and the run loop must own nothing: this file keeps plain C-style
// code on those paths.
#include "debug/selfcheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/traps.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "core/snapshot/boot_state.h"
#include "core/snapshot/savestate.h"
#include "debug/diag_frame.h"
#include "debug/fntrace.h"
#include "debug/state_digest.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "ramcode/overlay_loader.h"
#include "spu/spu.h"

namespace {

// Sizes the static per-frame arrays below. psx_selfcheck_init clamps s_span to it, which keeps
// every index into s_rec and s_r1 in range, so a longer span needs this constant raised first.
constexpr uint32_t kMaxSpan = 120;
constexpr uint32_t kFirstWindow = 900;
constexpr uint32_t kArmBoundaries = 10; // boundaries a snapshot or reload may wait for its safe point
constexpr int kPorts = 8;
constexpr uint16_t kStart = 0x0008;
// Also bounds the text in sc_dump_gpr_diff: an entry takes at most 22 characters, so twelve need
// no more than 264 of the 512 bytes there.
constexpr int kMaxGprListed = 12;

// The pad bits mash mode presses: up, down, left, right, triangle, circle, cross, square, L1, R1,
// L2, R2.
constexpr uint16_t sc_mash_bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                       0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};

// One port's input for one frame.
struct StagedPad {
  uint16_t pad;      // active low
  uint8_t stick[4];  // in the order the controller port takes them
  uint8_t analog;
  // Zero means the port was not reported during the frame. replay_frame then leaves that port
  // alone instead of feeding it zeros, which in an active-low word would read as everything
  // pressed.
  uint8_t present;
};

// The state at one frame boundary. The digests are filled by frame_record, the pads by the
// recording step. sc_diff_parts leaves out core and sio[4]; core still appears in the log lines.
struct SelfcheckFrameRecord {
  StagedPad pads[kPorts];
  uint32_t cpu, clk, tim, ram, dirty, core, av, aux, cd, spad, dma;
  uint32_t sio[5]; // sioR, sioP, sioM, sioT and the unnamed part 4
};

// The numeric order matters: the query functions test ranges with >=, so a new phase has to be
// placed where those comparisons still hold. A full window runs from kWaiting through kReplaying,
// goes back to kReloadArmed for each further pass, and ends in kWaiting.
enum Phase { kOff = 0, kWaiting = 1, kSnapArmed = 2, kRecording = 3, kReloadArmed = 4, kReplaying = 5 };

// Settings.
uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75;
int s_fault, s_mash;

int s_phase = kOff;
// s_boundary counts calls to psx_selfcheck_finish_frame, replayed frames included. A reload does
// not wind it back, unlike s_frame_count, so deadlines and the window interval can be measured
// with it.
uint32_t s_boundary, s_next_window = kFirstWindow, s_arm_deadline, s_window_no;
CPUState *s_cpu;
uint32_t s_bios_checksum, s_entry_pc;

// Owned here and released with std::free. One blob serves every reload of the window, so it must
// outlive the last pass; verdict or abort_window drops it.
uint8_t *s_blob;
uint64_t s_blob_len;
uint32_t s_snap_boundary, s_snap_csv;
uint64_t s_snap_host_frame;

// Input of the frame in progress, collected by psx_selfcheck_note_pad and moved into s_rec at the
// boundary.
StagedPad s_staged[kPorts];
// s_rec holds the recording for the whole window. s_r1 holds the latest reference pass: the first
// counted pass at first, then overwritten frame by frame with the second while that one runs.
SelfcheckFrameRecord s_rec[kMaxSpan], s_r1[kMaxSpan];
uint32_t s_r1_gpr[kMaxSpan][32];
uint64_t s_r1_cyc[kMaxSpan];
uint32_t s_r1_csv[kMaxSpan], s_r1_pc[kMaxSpan];

// s_pass is the number of the counted pass in progress, 1 to 3. It is 0 from the end of the
// recording until the first counted reload, which is how sc_do_load knows to clear the results.
uint32_t s_replay_idx, s_pass, s_prime_left;
bool s_warming;

// Frames in which the first counted pass differed from the recording. Reported in the verdict line
// without influencing it.
uint32_t s_drift, s_drift_first_idx;
char s_drift_parts[128];
// Cold mismatches come from pass 2 against pass 1, s_mismatches from pass 3 against pass 2. A
// window fails on s_mismatches alone.
uint32_t s_cold_mismatches, s_cold_first_idx, s_mismatches, s_first_bad_idx;
uint32_t s_windows_pass, s_windows_fail;

SelfcheckFrameRecord s_post_load_r1;
uint32_t s_post_load_gpr[32], s_post_load_pc;
uint64_t s_post_load_cyc, s_post_load_frame;
bool s_post_load_valid;

bool s_load_after_present;
uint64_t s_digest_failures_at_open; // buffer failures counted when the window opened
uint64_t s_frames_rewound;

// The word is active low, so 0xFFFF means nothing pressed.
uint16_t s_mash_word = 0xFFFF;
uint32_t s_mash_hold_left, s_mash_edges;
uint32_t s_mash_rng = 0xC0FFEE;
// Remembers the boundary for which the mash word was last advanced, so that several pad reads
// within one frame get the same word.
uint32_t s_mash_latched_boundary;
bool s_mash_latched;

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

bool netplay_active() { return psx_services.psx_netplay_active() != 0; }

// A number setting: the default when unset or empty; unparsable text counts as 0.
long env_number(PsxEnvSwitch s, long fallback) {
  const char *v = psx_env(s);
  if (!v || !*v)
    return fallback;
  return std::strtol(v, nullptr, 10);
}

// The cast is harmless because the callers pass lower bounds of 0 or more. An interval of "abc"
// parses as 0 and becomes 120; a span of 500 becomes 120 as well, the upper limit there.
uint32_t clamp(long v, long lo, long hi) { return (uint32_t)(v < lo ? lo : v > hi ? hi : v); }

// May be called with no blob held, since free accepts null. Clearing the pointer is what lets the
// load paths notice that there is nothing to reload.
void free_blob() {
  std::free(s_blob);
  s_blob = nullptr;
  s_blob_len = 0;
}

// Does not load anything itself. The flag makes psx_selfcheck_poll stand back, so the reload
// happens in psx_selfcheck_flush_load; if that does not come before the deadline,
// psx_selfcheck_finish_frame aborts the window.
void arm_reload() {
  s_phase = kReloadArmed;
  s_load_after_present = true;
  s_arm_deadline = s_boundary + kArmBoundaries;
}

// Drops the window without counting it as a pass or a failure and schedules the next one a full
// interval later: an abort at boundary 911 with an interval of 600 gives 1511. Callers must return
// at once, as the blob is gone and the phase has changed.
void abort_window(const char *reason) {
  say("ferrule: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
  free_blob();
  overlay_loader_set_load_freeze(0);
  s_load_after_present = false;
  s_warming = false;
  s_phase = kWaiting;
  s_next_window = s_boundary + s_interval;
}

void frame_record(SelfcheckFrameRecord *r) {
  // The digest is taken from a copy whose pc is zeroed, so a differing pc does not by itself count
  // as a mismatch. The real pc is kept apart in s_r1_pc and logged as raw_pc.
  CPUState copy = *s_cpu;
  copy.pc = 0;
  CoreDigestParts c;
  netplay_core_digest_parts(&copy, &c);
  r->cpu = c.cpu;
  r->clk = c.clk;
  r->tim = c.tim;
  r->ram = c.ram;
  r->dirty = c.dirty;
  r->core = c.core;
  r->av = netplay_av_digest();
  r->aux = netplay_aux_digest();
  r->cd = netplay_cdrom_digest();
  r->spad = netplay_spad_digest();
  r->dma = netplay_dma_digest();
  SioDigestParts s;
  netplay_sio_digest_parts(&s);
  std::memcpy(r->sio, s.part, sizeof r->sio);
}

// The parts in which two records differ, by name and comma-separated, into out; how many.
int sc_diff_parts(const SelfcheckFrameRecord &a, const SelfcheckFrameRecord &b, char out[128]) {
  const struct {
    const char *name;
    uint32_t x, y;
  } parts[] = {{"cpu", a.cpu, b.cpu},       {"clk", a.clk, b.clk},         {"tim", a.tim, b.tim},
               {"ram", a.ram, b.ram},       {"dirty", a.dirty, b.dirty},   {"av", a.av, b.av},
               {"aux", a.aux, b.aux},       {"cd", a.cd, b.cd},            {"spad", a.spad, b.spad},
               {"dma", a.dma, b.dma},       {"sioR", a.sio[0], b.sio[0]}, {"sioP", a.sio[1], b.sio[1]},
               {"sioM", a.sio[2], b.sio[2]}, {"sioT", a.sio[3], b.sio[3]}};
  int n = 0;
  size_t at = 0;
  out[0] = '\0';
  for (const auto &p : parts) {
    if (p.x == p.y)
      continue;
    const int w = std::snprintf(out + at, 128 - at, "%s%s", n ? "," : "", p.name);
    // snprintf returns the length it wanted, not what it wrote, so the position is capped at 127,
    // where just the terminator fits. All fourteen names with their commas come to 60 characters,
    // well below that.
    if (w > 0)
      at = at + (size_t)w < 127 ? at + (size_t)w : 127;
    ++n;
  }
  return n;
}

void sc_dump_gpr_diff(const uint32_t ref[32], const CPUState *cpu, const char *tag) {
  char list[512];
  size_t at = 0;
  int listed = 0;
  bool more = false;
  list[0] = '\0';
  for (int r = 0; r < 32; ++r) {
    if (ref[r] == cpu->gpr[r])
      continue;
    // Tested on the thirteenth difference, not the twelfth, so exactly twelve differing registers
    // are printed without the trailing dots.
    if (listed == kMaxGprListed) {
      more = true;
      break;
    }
    at += (size_t)std::snprintf(list + at, sizeof list - at, "%sr%d=%08x/%08x", listed ? " " : "", r, ref[r],
                                cpu->gpr[r]);
    ++listed;
  }
  say("ferrule: selfcheck %s gpr_diff n=%d %s%s\n", tag, listed, listed ? list : "(none)", more ? " ..." : "");
}

void clear_results() {
  s_drift = s_drift_first_idx = 0;
  s_drift_parts[0] = '\0';
  s_cold_mismatches = s_cold_first_idx = 0;
  s_mismatches = s_first_bad_idx = 0;
  s_post_load_valid = false;
}

// A resume pc a snapshot may carry.
bool resume_pc_ok(uint32_t pc) {
  if (!psx_is_dispatchable(pc) || (pc & 3u) != 0)
    return false;
  // These are exception vectors, where resuming would enter a handler without its exception.
  // 0xBFC00180 needs the explicit test because it lies inside the ROM range accepted below.
  if (pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u)
    return false;
  // The mask folds the cached and uncached mirrors onto one physical address. 0x80010000 becomes
  // 0x10000 and passes; 0x80000500 becomes 0x500 and fails, being below 0x1000.
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) || (phys >= 0x1000u && phys <= 0x1FFFFFu);
}

// Runs from psx_selfcheck_poll while a snapshot is armed. The candidates are tried in order of
// preference and the first acceptable one becomes the pc to resume at. With none, the phase stays
// kSnapArmed and a later poll tries again until the deadline.
void take_snapshot(CPUState *cpu, uint32_t pc) {
  const uint32_t candidates[] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
  int pick = -1;
  for (int i = 0; i < 5 && pick < 0; ++i)
    if (resume_pc_ok(candidates[i]))
      pick = i;
  if (pick < 0)
    return; // the next safe point may offer one
  // The chosen pc goes into a copy, because the live guest carries on from where it is and must
  // not be redirected.
  CPUState copy = *cpu;
  copy.pc = candidates[pick];
  free_blob();
  uint8_t *buf = nullptr;
  uint64_t len = 0;
  if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &buf, &len)) {
    abort_window("snap save failed");
    return;
  }
  s_blob = buf;
  s_blob_len = len;
  // The next boundary is therefore frame 1 of the recording. The cycle and frame counts below are
  // kept beside the blob because sc_do_load puts them back by hand.
  s_snap_boundary = s_boundary;
  s_snap_csv = interrupts_get_cycles_since_vblank();
  s_snap_host_frame = s_frame_count;
  s_phase = kRecording;
  say("ferrule: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", s_window_no,
      s_boundary, copy.pc, (size_t)len, s_span, s_snap_csv, (unsigned long long)s_snap_host_frame,
      candidates[pick] != pc ? " (picked)" : "");
}

// The record of the freshly loaded state, kept on the first counted pass and compared on later
// ones.
void note_post_load(CPUState *cpu) {
  SelfcheckFrameRecord now{};
  frame_record(&now);
  const int ovl = overlay_loader_registered_count(), freeze = overlay_loader_load_frozen();
  if (s_pass == 1) {
    s_post_load_r1 = now;
    std::memcpy(s_post_load_gpr, cpu->gpr, sizeof s_post_load_gpr);
    s_post_load_pc = cpu->pc;
    s_post_load_cyc = psx_cycle_count;
    s_post_load_frame = s_frame_count;
    s_post_load_valid = true;
    say("ferrule: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x clk=%08x "
        "cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
        s_window_no, cpu->pc, s_span, now.core, now.ram, now.cpu, now.clk, (unsigned long long)psx_cycle_count,
        (unsigned long long)s_frame_count, ovl, freeze);
    return;
  }
  const SelfcheckFrameRecord &k = s_post_load_r1;
  char parts[128];
  const bool differ = sc_diff_parts(k, now, parts) != 0;
  say("ferrule: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x ram=%08x/%08x "
      "cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
      s_window_no, (int)s_pass, cpu->pc, s_span, differ ? "MISMATCH" : "MATCH", differ ? parts : "-", k.core, now.core,
      k.ram, now.ram, k.cpu, now.cpu, k.clk, now.clk, (unsigned long long)s_post_load_cyc,
      (unsigned long long)psx_cycle_count, (unsigned long long)s_post_load_frame, (unsigned long long)s_frame_count,
      ovl, freeze);
  char tag[48];
  if (differ) {
    std::snprintf(tag, sizeof tag, "win#%u post_load", s_window_no);
    sc_dump_gpr_diff(s_post_load_gpr, cpu, tag);
  } else if (std::memcmp(s_post_load_gpr, cpu->gpr, sizeof s_post_load_gpr) != 0) {
    std::snprintf(tag, sizeof tag, "win#%u post_load_gpr", s_window_no);
    sc_dump_gpr_diff(s_post_load_gpr, cpu, tag);
  }
  if (cpu->pc != s_post_load_pc)
    say("ferrule: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, s_post_load_pc, cpu->pc);
}

// Reloads the window's snapshot and resumes the guest at its pc; returns only when the load
// failed (the guest stays where it was).
void sc_do_load(CPUState *cpu, const char *via) {
  s_load_after_present = false;
  KernelBlessStats bless{};
  psx_kernel_bless_stats(&bless);
  // Logged before the load, so these values describe the state being left. Counted passes print
  // s_pass + 1 because the increment comes further down; warm-up passes print 0.
  say("ferrule: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x irq_chk_pc=%08x "
      "irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d ls_mode=%d "
      "idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
      s_window_no, s_warming ? 0 : (int)s_pass + 1, via, g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
      psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
      (unsigned long long)psx_interrupt_total_checks(), psx_interrupt_fast_maintenance(), g_dirty_ram_code_gen,
      (unsigned long long)g_guest_store_count, (unsigned long long)g_irqctx_seq, (int)g_ls_suppress_record,
      (int)g_ls_mode, (int)g_idle_skip_enabled, overlay_loader_registered_count(), dirty_ram_text_diverged_pages(),
      (unsigned long long)bless.clean, (unsigned long long)bless.mismatch);
  if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, cpu)) {
    abort_window("snap load failed");
    return;
  }
  psx_cycles_resync_after_restore(cpu);
  interrupts_resync_after_restore();
  // Set after the interrupt resync, so that the value saved with the snapshot is the one that
  // stands.
  interrupts_set_cycles_since_vblank(s_snap_csv);
  // The counter goes back to the snapshot's frame; what it gives up is counted first, so that a
  // reader on another thread never sees the sum fall.
  if (s_frame_count > s_snap_host_frame)
    __atomic_store_n(&s_frames_rewound, s_frames_rewound + (s_frame_count - s_snap_host_frame), __ATOMIC_RELEASE);
  // With a snapshot at frame 1000 and a reload at 1032, the rewound total has already grown by 32.
  // The counter drops to 1000 and the sum is 1032 again.
  s_frame_count = s_snap_host_frame;
  overlay_loader_clear_lazy_miss();
  spu_cd_audio_reset();
  psx_services.psx_frontend_on_rb_snap_loaded();
  gpu_vblank_release_present_flush_guard();
  gpu_vblank_clear_deferred_present();

  s_replay_idx = 0;
  s_phase = kReplaying;
  if (s_warming) {
    say("ferrule: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, cpu->pc, s_span, via);
  } else {
    // Cleared once per window, at the first counted reload. Later passes add to the same results,
    // which verdict reads after the third.
    if (s_pass == 0)
      clear_results();
    ++s_pass;
    note_post_load(cpu);
  }
  // Control leaves here for the guest and does not come back, so the phase, the index and the pass
  // number all have to be final before this call.
  psx_scheduler_resume_at(cpu->pc);
}

// Closes a window after the third counted pass. Drift and cold mismatches are printed for
// diagnosis, while s_mismatches alone chooses between FAIL and PASS. The totals are raised before
// printing, so they include this window.
void verdict() {
  char drift[200];
  if (s_drift)
    std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span,
                  s_drift_first_idx, s_drift_parts);
  else
    std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
  char mash[32] = "";
  if (s_mash)
    std::snprintf(mash, sizeof mash, " mash_edges=%u", s_mash_edges);
  if (s_mismatches) {
    ++s_windows_fail;
    say("ferrule: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
        "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
        s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx, drift,
        s_windows_pass, s_windows_fail, mash);
  } else {
    ++s_windows_pass;
    say("ferrule: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s (pass=%u "
        "fail=%u)%s\n",
        s_window_no, s_span, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail, mash);
  }
  overlay_loader_set_load_freeze(0);
  free_blob();
  s_load_after_present = false;
  s_phase = kWaiting;
  s_next_window = s_boundary + s_interval;
}

// A payload buffer that could not grow reads 0 in the recording and the replays alike, so a
// real difference would pass unseen: such a window is aborted.
bool digests_failed() { return netplay_digest_buffer_failures() != s_digest_failures_at_open; }

// Stores what the next pass is compared with, plus registers, cycle counts and pc for the log. The
// pads are taken from the recording because frame_record does not fill them.
void keep_reference(uint32_t i, const SelfcheckFrameRecord &now) {
  s_r1[i] = now;
  std::memcpy(s_r1[i].pads, s_rec[i].pads, sizeof s_r1[i].pads);
  std::memcpy(s_r1_gpr[i], s_cpu->gpr, sizeof s_r1_gpr[i]);
  s_r1_cyc[i] = psx_cycle_count;
  s_r1_csv[i] = interrupts_get_cycles_since_vblank();
  s_r1_pc[i] = s_cpu->pc;
}

// Handles one replayed frame at its boundary: applies the recorded input, takes the digests,
// compares them as the pass demands, and after the last frame arms the next reload or gives the
// verdict.
void replay_frame() {
  const uint32_t i = s_replay_idx;
  for (int port = 0; port < kPorts; ++port) {
    const StagedPad &p = s_rec[i].pads[port];
    if (!p.present)
      continue;
    if (sio_pad_on_multitap((uint32_t)port))
      sio_set_pad_config_capable((uint32_t)port, 0);
    // Input is applied before frame_record runs, so whatever the digests cover of the controller
    // port already reflects it.
    sio_set_pad_state_slot((uint32_t)port, p.pad);
    sio_set_pad_sticks((uint32_t)port, p.stick[0], p.stick[1], p.stick[2], p.stick[3]);
    sio_request_pad_type((uint32_t)port, p.analog);
  }
  SelfcheckFrameRecord now{};
  frame_record(&now);
  if (digests_failed()) {
    abort_window("digest buffer failed");
    return;
  }
  char parts[128], tag[48];
  if (s_warming) {
    // nothing compared
  } else if (s_pass == 1) {
    keep_reference(i, now);
    // The increment sits in the condition so that each differing frame is counted while the body
    // runs for the first one alone. The cold comparison and s_mismatches below use the same form.
    if (sc_diff_parts(s_rec[i], now, parts) && s_drift++ == 0) {
      s_drift_first_idx = i;
      std::memcpy(s_drift_parts, parts, sizeof s_drift_parts);
    }
  } else if (s_pass == 2) {
    if (sc_diff_parts(s_r1[i], now, parts) && s_cold_mismatches++ == 0) {
      s_cold_first_idx = i;
      say("ferrule: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i, parts, s_r1_pc[i],
          s_cpu->pc);
      std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", s_window_no, i);
      sc_dump_gpr_diff(s_r1_gpr[i], s_cpu, tag);
      interrupts_log_last_vblank_irqctx(tag);
    }
    // Must follow the comparison above, which still needs the pass 1 entry. From here on, index i
    // holds pass 2, the reference for pass 3.
    keep_reference(i, now);
  } else if (sc_diff_parts(s_r1[i], now, parts)) {
    const SelfcheckFrameRecord &r = s_r1[i];
    const uint64_t cyc = psx_cycle_count;
    // Printed for each diverging frame, reference value first. d_cyc is the unsigned difference
    // read as signed, so 990 cycles against a reference of 1000 shows as -10.
    say("ferrule: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x "
        "av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
        "raw_pc=%08x/%08x\n",
        s_window_no, i, parts, r.core, now.core, r.ram, now.ram, r.cpu, now.cpu, r.clk, now.clk, r.av, now.av, r.cd,
        now.cd, r.sio[3], now.sio[3], (unsigned long long)s_r1_cyc[i], (unsigned long long)cyc,
        (long long)(cyc - s_r1_cyc[i]), s_r1_csv[i], interrupts_get_cycles_since_vblank(),
        (unsigned long long)s_frame_count, s_r1_pc[i], s_cpu->pc);
    // Registers are dumped for the first bad frame only, the one closest to the cause.
    if (s_mismatches++ == 0) {
      s_first_bad_idx = i;
      std::snprintf(tag, sizeof tag, "win#%u idx=%u", s_window_no, i);
      sc_dump_gpr_diff(s_r1_gpr[i], s_cpu, tag);
      interrupts_log_last_vblank_irqctx(tag);
    }
  }

  if (++s_replay_idx < s_span)
    return;
  if (s_warming) {
    // With two warm-up passes the count goes 2, 1, 0. At 1 another warm-up reload is armed; at 0
    // warming ends and the reload armed below starts the first counted pass.
    if (s_prime_left > 0)
      --s_prime_left;
    if (s_prime_left > 0) {
      say("ferrule: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
    } else {
      say("ferrule: selfcheck win#%u ambient-prime done \u2014 starting counted resims\n", s_window_no);
      s_warming = false;
      s_pass = 0;
    }
    arm_reload();
  } else if (s_pass == 1) {
    if (s_fault) {
      s_r1[s_span / 2].ram ^= 1u;
      say("ferrule: selfcheck win#%u fault injected idx=%u\n", s_window_no, s_span / 2);
    }
    arm_reload();
  } else if (s_pass == 2) {
    arm_reload();
  } else {
    verdict();
  }
}

// xorshift32; a 0 result is replaced.
uint32_t mash_next() {
  uint32_t x = s_mash_rng;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  s_mash_rng = x;
  return x ? x : 0xA5A5A5A5u;
}

// Picks the next mash word. The generator is called in a fixed order, so one seed gives one
// sequence of words; adding or moving a draw changes everything after it.
void mash_draw() {
  uint16_t word;
  if (mash_next() % 100u < s_mash_rate) {
    // One to three picks follow. They may land on the same button, so k == 2 can still press fewer
    // than three.
    const uint32_t k = mash_next() % 3u;
    uint16_t press = sc_mash_bits[mash_next() % 12u];
    if (k >= 1)
      press |= sc_mash_bits[mash_next() % 12u];
    if (k == 2)
      press |= sc_mash_bits[mash_next() % 12u];
    if (mash_next() % 100u < 8u)
      press |= kStart;
    // Inverted to active low: cross alone, 0x4000, becomes 0xBFFF.
    word = (uint16_t)~press;
    // The hold counts further boundaries after the one of the draw, so a press of 1 to 3 lasts two
    // to four boundaries, and the idle word below, with 0 to 2, lasts one to three.
    s_mash_hold_left = mash_next() % 3u + 1u;
  } else {
    word = 0xFFFF;
    s_mash_hold_left = mash_next() % 3u;
  }
  if (word != s_mash_word)
    ++s_mash_edges;
  s_mash_word = word;
}

} // namespace

extern "C" {

// Leaves the phase at kOff, and with it the other entry points idle, unless the switch is on and
// the HLE scheduler runs. The scheduler is required because a reload resumes the guest through it.
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc) {
  if (!psx_env_on(PSX_ENV_RB_SELFCHECK))
    return;
  if (!psx_hle_scheduler_enabled()) {
    say("ferrule: selfcheck disabled \u2014 requires the HLE scheduler (rewind longjmp)\n");
    return;
  }
  s_cpu = cpu;
  s_bios_checksum = bios_checksum;
  s_entry_pc = entry_pc;
  s_interval = clamp(env_number(PSX_ENV_RB_SELFCHECK_INTERVAL, 600), 120, 1000000);
  s_span = clamp(env_number(PSX_ENV_RB_SELFCHECK_SPAN, 32), 4, (long)kMaxSpan);
  s_fault = (int)env_number(PSX_ENV_RB_SELFCHECK_FAULT, 0);
  s_prime = clamp(env_number(PSX_ENV_RB_SELFCHECK_PRIME, 1), 0, 4);
  s_mash = (int)env_number(PSX_ENV_RB_SELFCHECK_MASH, 0);
  s_mash_rate = clamp(env_number(PSX_ENV_RB_SELFCHECK_MASH_RATE, 75), 1, 100);
  const char *seed = psx_env(PSX_ENV_RB_SELFCHECK_MASH_SEED);
  s_mash_rng = seed && *seed ? (uint32_t)std::strtoul(seed, nullptr, 10) : 0xC0FFEEu;
  // Xorshift cannot leave a state of 0, so a seed that is 0 or does not parse is replaced by 1.
  if (s_mash_rng == 0)
    s_mash_rng = 1;
  s_mash_word = 0xFFFF;
  s_mash_hold_left = 0;
  s_mash_latched = false;
  s_mash_edges = 0;
  s_phase = kWaiting;
  s_next_window = kFirstWindow;
  if (g_idle_skip_enabled) {
    g_idle_skip_enabled = 0;
    say("ferrule: selfcheck \u2014 idle_skip forced off\n");
  }
  say("ferrule: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", s_interval, s_span,
      s_fault, s_prime, s_mash, s_mash_rate, s_mash_rng);
}

int psx_selfcheck_enabled(void) { return s_phase != kOff; }
// True from the recording on, not just during replays. psx_selfcheck_replay_input is the narrower
// test that starts at the reload, and psx_selfcheck_defer_present the wider one that starts while
// the snapshot is still awaited.
int psx_selfcheck_resim_active(void) { return s_phase >= kRecording; }
int psx_selfcheck_input_locked(void) { return s_phase >= kRecording; }
int psx_selfcheck_replay_input(void) { return s_phase >= kReloadArmed; }
int psx_selfcheck_defer_present(void) { return s_phase >= kSnapArmed; }

// Input is accepted while the snapshot is still awaited because the pads of that frame may arrive
// before the snapshot is taken. A second report for a port in the same frame replaces the first.
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog) {
  if ((s_phase != kSnapArmed && s_phase != kRecording) || port < 0 || port >= kPorts)
    return;
  s_staged[port] = StagedPad{buttons, {lx, ly, rx, ry}, (uint8_t)(analog ? 1 : 0), 1};
}

// Returns 0 and leaves the buttons untouched when mashing is off or while a reload or replay is
// under way, where the input has to come from the recording.
int psx_selfcheck_mash_override(uint16_t *buttons) {
  if (!s_mash || s_phase == kOff || s_phase == kReloadArmed || s_phase == kReplaying || !buttons)
    return 0;
  // The first call after a new boundary uses up one unit of hold or draws a new word; further
  // calls in that frame return the latched word.
  if (!s_mash_latched || s_mash_latched_boundary != s_boundary) {
    s_mash_latched = true;
    s_mash_latched_boundary = s_boundary;
    if (s_mash_hold_left > 0)
      --s_mash_hold_left;
    else
      mash_draw();
  }
  *buttons = s_mash_word;
  return 1;
}

// Drives the phases once per frame boundary. Netplay is checked first and switches the self-check
// off for good until the next init, releasing the blob and the overlay freeze on the way out.
void psx_selfcheck_finish_frame(int multitap_off) {
  if (s_phase == kOff)
    return;
  if (netplay_active()) {
    say("ferrule: selfcheck off (netplay active)\n");
    free_blob();
    overlay_loader_set_load_freeze(0);
    s_phase = kOff;
    return;
  }
  if (s_phase == kReplaying)
    psx_scheduler_top_level_resume_clear();
  ++s_boundary;
  switch (s_phase) {
  case kWaiting:
    // When a condition fails, the window stays due and opens at the first later boundary that
    // meets them all.
    if (s_boundary >= s_next_window && !multitap_off && fntrace_is_game_started() && !gpu_display_is_depth24() &&
        !savestate_pending()) {
      ++s_window_no;
      std::memset(s_staged, 0, sizeof s_staged);
      // Overlay loading stays frozen for the whole window; verdict, abort_window and the netplay
      // exit each lift it, and any new way out of a window has to do the same.
      overlay_loader_set_load_freeze(1);
      s_digest_failures_at_open = netplay_digest_buffer_failures();
      s_phase = kSnapArmed;
      s_arm_deadline = s_boundary + kArmBoundaries;
    }
    break;
  case kSnapArmed:
    // While waiting, earlier input is thrown away at each boundary, so the first recorded frame
    // holds just the pads reported since the last one. Armed at boundary 900, the deadline is 910
    // and the abort comes at 911.
    std::memset(s_staged, 0, sizeof s_staged);
    if (s_boundary > s_arm_deadline)
      abort_window("no BB-edge save opportunity");
    break;
  case kRecording: {
    // A snapshot taken at boundary 905 makes 906 frame 1, stored at index 0. With a span of 32,
    // boundary 937 fills index 31 and arms the reload.
    const uint32_t n = s_boundary - s_snap_boundary;
    if (savestate_pending()) {
      abort_window("user savestate during record");
      break;
    }
    if (n >= 1 && n <= s_span) {
      SelfcheckFrameRecord &r = s_rec[n - 1];
      std::memcpy(r.pads, s_staged, sizeof r.pads);
      frame_record(&r);
    }
    // Cleared after the copy, so a port that falls silent in the next frame is recorded as absent
    // rather than with old input.
    std::memset(s_staged, 0, sizeof s_staged);
    if (digests_failed()) {
      abort_window("digest buffer failed");
      break;
    }
    if (n >= s_span) {
      s_pass = 0;
      s_prime_left = s_prime;
      s_warming = s_prime != 0;
      arm_reload();
    }
    break;
  }
  case kReloadArmed:
    if (s_boundary > s_arm_deadline)
      abort_window("no BB-edge load opportunity");
    break;
  case kReplaying:
    if (savestate_pending()) {
      abort_window("user savestate during replay");
      break;
    }
    replay_frame();
    break;
  default:
    break;
  }
}

// The safe-point hook. It takes the snapshot when one is armed; with a null cpu or active netplay
// it does nothing and the window stays armed. A reload that is waiting for the present is left to
// psx_selfcheck_flush_load.
void psx_selfcheck_poll(CPUState *cpu, uint32_t pc) {
  if (s_phase == kSnapArmed) {
    if (cpu && !netplay_active())
      take_snapshot(cpu, pc);
    return;
  }
  if (s_phase != kReloadArmed || s_load_after_present)
    return;
  if (!s_blob) {
    abort_window("no snap blob");
    return;
  }
  if (!cpu) {
    abort_window("load with null cpu");
    return;
  }
  sc_do_load(cpu, "poll");
}

// Performs the reload that arm_reload requested, using the cpu handed to psx_selfcheck_init. When
// the load succeeds, the call does not return to its caller.
void psx_selfcheck_flush_load(void) {
  if (s_phase != kReloadArmed || !s_load_after_present || netplay_active())
    return;
  if (!s_cpu) {
    abort_window("load with null cpu");
    return;
  }
  if (!s_blob) {
    abort_window("no snap blob");
    return;
  }
  sc_do_load(s_cpu, "present");
}

// The acquire load pairs with the release store in sc_do_load, which lets a thread other than the
// emulation thread read the total.
uint64_t psx_selfcheck_frames_rewound(void) { return __atomic_load_n(&s_frames_rewound, __ATOMIC_ACQUIRE); }

void psx_selfcheck_test_status(SelfcheckTestStatus *out) {
  out->phase = s_phase;
  out->warming = s_warming ? 1 : 0;
  out->pass = s_pass;
  out->replay_idx = s_replay_idx;
  out->boundary = s_boundary;
  out->window_no = s_window_no;
}

// Returns to kOff and restarts the counters. Settings such as the interval and span keep their
// values until psx_selfcheck_init reads them again.
void psx_selfcheck_test_reset(void) {
  free_blob();
  s_phase = kOff;
  s_boundary = s_window_no = s_windows_pass = s_windows_fail = 0;
  s_next_window = kFirstWindow;
  s_cpu = nullptr;
  s_load_after_present = s_warming = false;
  s_pass = s_replay_idx = 0;
  s_mash = 0;
  __atomic_store_n(&s_frames_rewound, 0, __ATOMIC_RELEASE);
}

} // extern "C"
