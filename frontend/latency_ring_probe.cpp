// The post-load probe: for the VBlanks after a snapshot load it logs what the machine did in each
// (counters as differences since the VBlank before) and tracks stalls, VBlanks in which the GPU
// received no command, with the program counters seen while stalled.
#include "frontend/latency_ring.h"

#include <cstdio>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/vsync_query_hle.h"
#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_fiber.h"
#include "core/diag_context.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "debug/debug_server.h"
#include "frontend/frame_pacing.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_shards.h"
#include "render/gl_renderer.h"

namespace {

// post_load_probe_start clears one shared record, s_probe, and reads the machine's counters as a
// baseline. Each later post_load_probe_on_vblank reads them again and reports the differences on
// stderr, and the new reading then replaces the baseline. The same call decides from the GPU
// command count whether the VBlank was stalled, gathers program counters while it was, and prints
// and clears them once commands return. The VBlank that brings the remaining count to zero prints
// the totals, and further calls do nothing until another start.
constexpr int kPcSlots = 8;      // distinct pcs a stall table keeps
constexpr int kEveryLine = 32;   // the first VBlanks each get a line
constexpr int kLineStride = 15;  // later only every 15th, and the last

// The machine's counters the probe reports as differences.
struct Counters {
  // A difference of zero here is what makes a VBlank count as stalled.
  uint64_t gp0;
  uint64_t vb_raise, vb_deliver, vb_ack;
  uint64_t dirty_blocks, dirty_insns, dirty_pumps;
  uint64_t stores;
  uint64_t chk[6]; // interrupt-check path: entries, SR filter, nothing pending, checks, evaluations, deliveries
  uint64_t ci[6];  // call-unit skips: unit, suppressed, none, SR, delivered, entered
  uint64_t idle_n, idle_cycles;
  uint64_t hz_n, hz_cycles;
  uint64_t cycles;
  // In host ticks, which mean nothing until divided by psx_host_perf_frequency.
  uint64_t host; // performance counter
};

// Entries 0 to used - 1 are valid, in the order first seen. An all-zero table is an empty one, so
// assigning PcTable{} clears it.
struct PcTable {
  uint32_t pc[kPcSlots];
  uint32_t count[kPcSlots];
  int used;
};

struct Probe {
  // At zero post_load_probe_on_vblank returns at once, so this field also tells whether a probe is
  // running.
  int left;     // VBlanks still to probe
  int n;        // VBlanks probed
  Counters prev;
  bool stalled;
  // Stalled VBlanks in a row, back to 0 when a stall ends.
  int stall_run;
  PcTable stall_pcs, live_pcs;
  // Sums over the whole run, printed only on the DONE line.
  uint64_t swap_tot, skip_tot, dirty_tot, gp0_tot;
};
Probe s_probe;

void read_counters(Counters *c) {
  c->gp0 = gpu_get_gp0_count();
  c->vb_raise = g_vblank_raise_count;
  c->vb_deliver = g_vblank_deliver_count;
  c->vb_ack = g_vblank_ack_count;
  c->dirty_blocks = g_dirty_ram_blocks_run;
  c->dirty_insns = g_dirty_ram_insns_run;
  c->dirty_pumps = g_dirty_pump_count;
  c->stores = g_guest_store_count;
  psx_interrupt_check_path_diag(&c->chk[0], &c->chk[1], &c->chk[2], &c->chk[3], &c->chk[4], &c->chk[5]);
  overlay_loader_get_ci_skip_diag(&c->ci[0], &c->ci[1], &c->ci[2], &c->ci[3], &c->ci[4], &c->ci[5]);
  c->idle_n = g_idle_skip_count;
  c->idle_cycles = g_idle_skip_cycles;
  psx_vsync_query_hle_horizon_totals(&c->hz_n, &c->hz_cycles);
  c->cycles = psx_cycle_count;
  c->host = psx_host_perf_counter();
}

// Counts one sighting of pc by a linear search. Once all 8 slots are taken a new pc is dropped,
// while those already listed go on counting.
void note_pc(PcTable *t, uint32_t pc) {
  for (int i = 0; i < t->used; ++i) {
    if (t->pc[i] == pc) {
      // Stops at the maximum, since wrapping to 0 would make the most frequent pc look unseen.
      if (t->count[i] != UINT32_MAX)
        ++t->count[i];
      return;
    }
  }
  if (t->used < kPcSlots) {
    t->pc[t->used] = pc;
    t->count[t->used++] = 1;
  }
}

void print_table(const char *name, const PcTable &t, const char *tag) {
  std::fprintf(stderr, "post_load_probe %s (%s):", name, tag);
  for (int i = 0; i < t.used; ++i)
    std::fprintf(stderr, " 0x%08X\xC3\x97%u", t.pc[i], t.count[i]);
  std::fputc('\n', stderr);
}

void print_tables(const char *tag) {
  print_table("stall_pcs", s_probe.stall_pcs, tag);
  print_table("live_pcs", s_probe.live_pcs, tag);
}

// A word of guest RAM at a gp-relative offset; 0 when gp does not point into RAM.
int32_t gp_word(uint32_t gp, uint32_t offset) {
  const uint32_t addr = gp + offset;
  // Dropping the top three bits maps the cached and uncached views of RAM to one offset: gp
  // 0x800B0000 plus 0x9F8 gives 0x000B09F8.
  const uint32_t phys = addr & 0x1FFFFFFFu;
  // The limit is the 2 MB of RAM. With the alignment test the last word accepted starts at
  // 0x1FFFFC, so the four-byte copy stays inside.
  if (phys >= 0x200000u || (addr & 3u))
    return 0;
  const uint8_t *ram = memory_get_ram_ptr();
  if (!ram)
    return 0;
  int32_t v;
  std::memcpy(&v, ram + phys, sizeof v);
  return v;
}

} // namespace

extern "C" {

void post_load_probe_start(int vblanks) {
  // Runs even for a count of zero or less, which therefore cancels a probe in progress.
  s_probe = Probe{};
  if (vblanks <= 0)
    return;
  s_probe.left = vblanks;
  // Without this baseline the first VBlank would report the counters' whole totals since power-on
  // as its own.
  read_counters(&s_probe.prev);
  gl_renderer_present_probe_reset();
}

int post_load_probe_left(void) { return s_probe.left; }

// Call once per VBlank. Both arguments are only printed, as turbo and reached.
void post_load_probe_on_vblank(int accelerated, int presented) {
  Probe &p = s_probe;
  if (p.left <= 0)
    return;
  // Numbering starts at 1. Both counts move before anything else, so left is already 0 while the
  // last VBlank is handled.
  const int n = ++p.n;
  --p.left;

  Counters now;
  // Read before any printing, so the host time spent on this VBlank's output falls into the next
  // one's host_ms.
  read_counters(&now);
  const Counters &was = p.prev;
  uint64_t skips = 0, swaps = 0, marks = 0;
  int32_t forced = 0;
  // These values are added to the totals as they come, with no earlier reading subtracted, unlike
  // the counters above.
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  GpuDisplayInfo fb{};
  gpu_get_display_info(&fb);
  const int rect_dirty = gl_renderer_present_rect_dirty((int)fb.display_x, (int)fb.display_y, (int)fb.width,
                                                        (int)fb.height);
  CdromDebugSnapshot cd{};
  cdrom_debug_snapshot(&cd);
  const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
  const uint32_t func = g_debug_current_func_addr;
  const CPUState *cpu = debug_cpu_ptr;
  const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0, gp = cpu ? cpu->gpr[28] : 0;
  const uint32_t sr = cpu ? cpu->cop0[12] : 0, cause = cpu ? cpu->cop0[13] : 0;
  const uint32_t tcb = cpu ? psx_sched_current_tcb(const_cast<CPUState *>(cpu)) : 0;
  const int unit = overlay_loader_call_unit_depth(), disp = g_psx_dispatch_depth;
  uint32_t in_exc = 0;
  uint64_t cooldown = 0;
  psx_get_freeze_diag(nullptr, nullptr, &in_exc, &cooldown, nullptr, nullptr);
  // Unsigned subtraction, right even if the counter wrapped in between.
  const uint64_t gp0 = now.gp0 - was.gp0;
  p.swap_tot += swaps, p.skip_tot += skips, p.dirty_tot += marks, p.gp0_tot += gp0;

  // With command counts 500, 500, 500, 620 after a baseline of 500, three VBlanks are stalled and
  // the fourth prints STALL_END with 3.
  if (gp0 == 0) {
    p.stalled = true;
    ++p.stall_run;
    // The resume address stands in when no interrupt-check pc is known. The current function goes
    // into the same table, so one stalled VBlank makes two entries there and one in live_pcs.
    note_pc(&p.stall_pcs, irq_pc ? irq_pc : resume);
    note_pc(&p.stall_pcs, func);
    note_pc(&p.live_pcs, live);
  } else if (p.stalled) {
    // The addresses on this line belong to the VBlank in which commands returned; those seen
    // during the stall are in the tables printed next.
    std::fprintf(stderr,
                 "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                 "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                 n, p.stall_run, irq_pc, resume, func, live, ra, unit, disp);
    print_tables("end");
    p.stalled = false;
    p.stall_run = 0;
    p.stall_pcs = PcTable{};
    p.live_pcs = PcTable{};
  }

  const bool last = p.left == 0;
  if (n <= kEveryLine || n % kLineStride == 0 || last) {
    const auto d = [](uint64_t a, uint64_t b) { return (unsigned long long)(a - b); };
    const uint64_t f = psx_host_perf_frequency();
    // For example 166,667 ticks at 10,000,000 per second give 16.67 ms. A frequency of 0 prints
    // 0.00 instead of dividing by it.
    const double host_ms = f ? (double)(now.host - was.host) * 1000.0 / (double)f : 0.0;
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
        "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
        "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
        "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
        "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
        "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
        "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
        "hz(n=%llu cyc=%llu)\n",
        n, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, unit, disp, accelerated,
        presented, (unsigned long long)swaps, (unsigned long long)skips, (unsigned long long)marks, (int)forced,
        rect_dirty, fb.width, fb.height, fb.display_x, fb.display_y, (int)fb.disabled, (int)fb.depth24,
        (unsigned long long)gp0, cd.pending_active, cd.pending_cmd, cd.pending_delay, cd.reading, cd.read_delay,
        cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(),
        (int)in_exc, (int)cooldown, i_stat, i_mask, d(now.vb_raise, was.vb_raise), d(now.vb_deliver, was.vb_deliver),
        d(now.vb_ack, was.vb_ack), tcb, gp_word(gp, 0x9F8), gp_word(gp, 0xA48), d(now.dirty_blocks, was.dirty_blocks),
        d(now.dirty_insns, was.dirty_insns), d(now.dirty_pumps, was.dirty_pumps), d(now.stores, was.stores), sr,
        (int)(sr & 1u), (int)((sr >> 10) & 1u), cause, d(now.cycles, was.cycles), host_ms, d(now.chk[0], was.chk[0]),
        d(now.chk[1], was.chk[1]), d(now.chk[2], was.chk[2]), d(now.chk[3], was.chk[3]), d(now.chk[4], was.chk[4]),
        d(now.chk[5], was.chk[5]), d(now.ci[0], was.ci[0]), d(now.ci[1], was.ci[1]), d(now.ci[2], was.ci[2]),
        d(now.ci[3], was.ci[3]), d(now.ci[4], was.ci[4]), d(now.ci[5], was.ci[5]), 0ull, 0ull, 0u, 0ull,
        d(now.idle_n, was.idle_n), d(now.idle_cycles, was.idle_cycles), d(now.hz_n, was.hz_n),
        d(now.hz_cycles, was.hz_cycles));
  }
  // Done for unprinted VBlanks too, so a line covers one VBlank and not the 15 since the last
  // line. It must follow the printing: was refers to p.prev, and an earlier copy would turn the
  // differences into zeros.
  p.prev = now;

  if (last) {
    // A stall still open here gets no STALL_END line, so its tables would otherwise be lost.
    if (p.stalled)
      print_tables("done-still-stalled");
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", p.n,
                 (unsigned long long)p.swap_tot, (unsigned long long)p.skip_tot, (unsigned long long)p.dirty_tot,
                 (unsigned long long)p.gp0_tot);
  }
}

} // extern "C"
