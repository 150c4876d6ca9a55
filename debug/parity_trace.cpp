// The parity trace.
#include "debug/parity_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/env_switches.h"
#include "core/psx_abi.h"
#include "debug/device_trace.h"
#include "debug/diag_ring.h"
#include "debug/diag_frame.h"
#include "debug/fntrace.h"

namespace {

// Records thread activity and the last writers of watched words until a trigger address is
// reached. parity_trace_note_write stamps a Writer for a watched word, and parity_trace_record
// copies the stamps with the words' current values into s_ring; reads of watched words go to
// s_reads under a sequence of their own. update_bus_hook derives the bus hook from the armed flag,
// the freeze and the watch count, so it has to run after a change to one of them. A freeze stops
// all recording and ends only with parity_trace_reset.
struct Writer {
  uint32_t pc;
  uint64_t cycle;
  uint32_t frame;
  uint32_t tcb;
};

ParityRecord s_ring[PARITY_TRACE_SIZE];
// Records taken since the reset. The low 17 bits pick the slot, so number 131072 overwrites slot
// 0, and the ring size must stay a power of two.
uint64_t s_seq;
ParityRecord s_reads[PARITY_TRACE_SIZE];
uint64_t s_reads_seq;

bool s_frozen;
uint32_t s_tcb;        // watched thread control block; 0 = any thread
uint32_t s_trigger;    // 0 = none
uint32_t s_epc_off = 0x88;
uint32_t s_state_off = 0;
uint32_t s_watch[PARITY_WATCH_MAX];
int s_watch_count;
Writer s_writer[PARITY_WATCH_MAX];
// Updated by parity_trace_record, since a write report brings no reader to look the thread up; 0
// before the first update.
uint32_t s_last_current_tcb;

bool overlaps(uint32_t a, uint32_t end, uint32_t watch) {
  uint32_t w = watch & 0x1FFFFFFFu;
  // A byte write at 0x8006D9AF touches the word watched at 0x8006D9AC; one at 0x8006D9B0 does not.
  return a < w + 4 && w < end;
}

// The bus reports RAM writes only while a write can change a writer record.
void update_bus_hook() { memory_set_diag_hook(BUS_DIAG_PARITY_WRITES, g_parity_trace_armed && !s_frozen && s_watch_count > 0); }

uint32_t env_number(PsxEnvSwitch s, uint32_t fallback) {
  const char *v = psx_env(s);
  if (!v || !v[0]) return fallback;
  // Base 0 takes 0x as hex, a leading 0 as octal and the rest as decimal. Text without a number
  // gives 0, which turns the thread filter or the trigger off.
  return (uint32_t)std::strtoul(v, nullptr, 0);
}

}  // namespace

extern "C" {

int32_t g_parity_trace_armed;

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t *watch, int n) {
  s_trigger = trigger;
  s_epc_off = epc_off;
  s_tcb = tcb;
  s_state_off = state_off;
  s_watch_count = n < 0 ? 0 : n > PARITY_WATCH_MAX ? PARITY_WATCH_MAX : n;
  // Slots past n, or all of them without an array, become 0, and a 0 slot is never read or
  // matched.
  for (int i = 0; i < PARITY_WATCH_MAX; ++i) s_watch[i] = (watch && i < n) ? watch[i] : 0;
  std::memset(s_writer, 0, sizeof s_writer);
  s_reads_seq = 0;
  update_bus_hook();
}

void parity_trace_arm(int on) {
  g_parity_trace_armed = on != 0;
  fntrace_need(FNTRACE_NEED_PARITY, on != 0);
  update_bus_hook();
}

void parity_trace_reset(void) {
  // Slots past a counter were not written since the last reset and are zero already.
  uint64_t used = s_seq < PARITY_TRACE_SIZE ? s_seq : PARITY_TRACE_SIZE;
  std::memset(s_ring, 0, (size_t)used * sizeof s_ring[0]);
  used = s_reads_seq < PARITY_TRACE_SIZE ? s_reads_seq : PARITY_TRACE_SIZE;
  std::memset(s_reads, 0, (size_t)used * sizeof s_reads[0]);
  s_seq = 0;
  s_reads_seq = 0;
  s_frozen = false;
  std::memset(s_writer, 0, sizeof s_writer);
  s_last_current_tcb = 0;
  update_bus_hook();
}

int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }

const char *parity_kind_str(uint32_t kind) {
  static const char *const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadFn reader, void *ctx) {
  if (!g_parity_trace_armed || s_frozen || !reader) return;
  uint32_t cur = 0;
  // The word at 0x108 points to the word that holds the current thread's control block; a null
  // pointer leaves the thread at 0.
  uint32_t p = reader(ctx, 0x108);
  if (p) cur = reader(ctx, p);
  // Stored ahead of the filter, so a writer stamp can name a thread that is not watched.
  s_last_current_tcb = cur;
  if (s_tcb && (p == 0 || cur != s_tcb)) return;

  ParityRecord &r = s_ring[s_seq & (PARITY_TRACE_SIZE - 1)];
  r.seq = s_seq;
  r.frame = parity_host_frame();
  r.kind = (uint32_t)kind;
  r.cycle = parity_host_cycle();
  r.cur_tcb = cur;
  r.pc = pc;
  r.ra = ra;
  r.sp = sp;
  r.target = target;
  r.epc = s_tcb ? reader(ctx, s_tcb + s_epc_off) : 0;
  r.state = s_tcb ? reader(ctx, s_tcb + s_state_off) : 0;
  for (int i = 0; i < PARITY_WATCH_MAX; ++i) {
    r.w[i] = (i < s_watch_count && s_watch[i]) ? reader(ctx, s_watch[i]) : 0;
    r.wwpc[i] = s_writer[i].pc;
    r.wwcy[i] = s_writer[i].cycle;
    r.wwf[i] = s_writer[i].frame;
    r.wwt[i] = s_writer[i].tcb;
  }
  ++s_seq;
  // Tested after the record is counted: the triggering record stays in the ring as the newest,
  // with its own kind replaced.
  if (s_trigger && target == s_trigger) {
    s_frozen = true;
    r.kind = PARITY_TRIGGER;
    update_bus_hook();
  }
}

void parity_trace_note_write(uint32_t addr, uint32_t len, uint32_t pc) {
  if (__builtin_expect(!g_parity_trace_armed, 1) || s_frozen || s_watch_count == 0) return;
  uint32_t a = addr & 0x1FFFFFFFu;
  uint32_t end = a + (len ? len : 1);
  for (int i = 0; i < s_watch_count; ++i) {
    // No early exit, as one write can touch several watched words.
    if (!s_watch[i] || !overlaps(a, end, s_watch[i])) continue;
    s_writer[i] = Writer{pc, parity_host_cycle(), parity_host_frame(), s_last_current_tcb};
  }
}

uint32_t parity_trace_get(ParityRecord *out, uint32_t count) { return diag_ring_copy_last(out, count, s_ring, s_seq); }

void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc) {
  if (!g_parity_trace_armed || s_frozen || s_watch_count == 0) return;
  uint32_t a = addr & 0x1FFFFFFFu;
  int slot = -1;
  // Only the first matching slot is used, so a word watched twice logs its reads under the lower
  // slot.
  for (int i = 0; i < s_watch_count && slot < 0; ++i)
    if (s_watch[i] && overlaps(a, a + 4, s_watch[i])) slot = i;
  if (slot < 0) return;
  ParityRecord &r = s_reads[s_reads_seq & (PARITY_TRACE_SIZE - 1)];
  std::memset(&r, 0, sizeof r);
  r.seq = s_reads_seq;
  r.frame = parity_host_frame();
  // Reads reuse the record type: kind is fixed, epc carries the address read and target its value.
  r.kind = PARITY_DISPATCH;
  r.cycle = parity_host_cycle();
  r.pc = pc;
  r.epc = addr;
  r.target = value;
  r.w[slot] = value;
  r.wwpc[slot] = s_writer[slot].pc;
  r.wwcy[slot] = s_writer[slot].cycle;
  r.wwf[slot] = s_writer[slot].frame;
  r.wwt[slot] = s_writer[slot].tcb;
  ++s_reads_seq;
}

uint64_t parity_trace_reads_total(void) { return s_reads_seq; }
uint32_t parity_trace_reads_get(ParityRecord *out, uint32_t count) {
  return diag_ring_copy_last(out, count, s_reads, s_reads_seq);
}

uint32_t parity_host_frame(void) { return diag_frame32(); }
uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }

void parity_trace_arm_from_env(void) {
  bool parity = psx_env_on(PSX_ENV_PARITY_TRACE);
  if (parity) {
    uint32_t tcb = env_number(PSX_ENV_PARITY_TCB, 0xA000E35Cu);
    uint32_t trigger = env_number(PSX_ENV_PARITY_TRIGGER, 0x800CD3F8u);
    uint32_t list[PARITY_WATCH_MAX] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                       0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    int count = PARITY_WATCH_MAX;
    const char *w = psx_env(PSX_ENV_PARITY_WATCH);
    if (w && w[0]) {
      count = 0;
      const char *p = w;
      // Empty pieces are skipped and text past the sixth address is ignored;
      // "0x80010000,,0x80010004" gives two.
      while (*p && count < PARITY_WATCH_MAX) {
        const char *comma = std::strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : std::strlen(p);
        if (len > 0) {
          char piece[64];
          size_t n = len < sizeof piece - 1 ? len : sizeof piece - 1;
          std::memcpy(piece, p, n);
          piece[n] = '\0';
          list[count++] = (uint32_t)std::strtoul(piece, nullptr, 0);
        }
        if (!comma) break;
        p = comma + 1;
      }
    }
    // Configured before arming, so nothing is recorded under other settings. Defaults left in list
    // past count are not copied.
    parity_trace_config(tcb, trigger, 0x88, 0, list, count);
    parity_trace_arm(1);
    std::printf("ferrule: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    std::fflush(stdout);
  }
  if (parity || psx_env_on(PSX_ENV_DEVTRACE)) {
    device_trace_arm(1);
    std::printf("ferrule: device-event trace ARMED\n");
    std::fflush(stdout);
  }
}
}
