/*
 * Answers the next-event queries and takes the advances of the machine's devices from one shared
 * script, so a test decides the cycle at which each event falls due. The test calls reset, writes
 * absolute cycles into state(), then runs the scheduler. Queries turn those cycles into distances
 * from psx_cycle_count; advances append to the log and drop an event the counter has reached. The
 * device records and board rows at the end lead to these same functions.
 */
#include "tests/core/fake_devices.h"

#include <limits>

#include "cdrom/cdrom.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/device.h"
#include "core/dma/dma.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/sio/sio.h"
#include "core/services.h"
#include "core/timers/timers.h"
#include "debug/debug_server.h"
#include "debug/selfcheck.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/lockstep.h"

namespace fake {

static State s_state;

State &state() { return s_state; }

void reset() {
  // State{} leaves the event cycles at 0, which distance would report as already due, so the loop
  // and dma_irq_at below must move them to "none".
  s_state = State{};
  for (auto &e : s_state.event_at)
    e = std::numeric_limits<uint64_t>::max();
  s_state.dma_irq_at = std::numeric_limits<uint64_t>::max();
  // The defaults go in first; copied later, they would wipe out the three overrides below.
  psx_services = psx_services_default;
  // Reads the flag at each call, so a test may change netplay after reset.
  psx_services.psx_netplay_active = [] { return s_state.netplay; };
  // Both resync services share one counter, so a test sees their total and not which one ran.
  psx_services.dirty_ram_ld_delay_discard = [] { ++s_state.resync_calls; };
  psx_services.dirty_ram_irq_ambient_resync_after_restore = [] { ++s_state.resync_calls; };
}

uint32_t distance(uint64_t at) {
  if (at == std::numeric_limits<uint64_t>::max())
    return 0xFFFFFFFFu;
  uint64_t now = psx_cycle_count;
  // An event at 150 with the counter at 100 gives 50; one at or behind the counter gives 0, due
  // now.
  return at > now ? (uint32_t)(at - now) : 0u;
}

// Logs an advance; a device whose event cycle has been reached has handled it (one-shot events).
static void log(const char *what, uint32_t n, int dev = -1) {
  s_state.log.push_back({what, n, psx_cycle_count});
  // With an event at 100, an advance logged at 99 keeps it and one logged at 100 clears it, after
  // which distance answers 0xFFFFFFFF.
  if (dev >= 0 && s_state.event_at[dev] <= psx_cycle_count)
    s_state.event_at[dev] = std::numeric_limits<uint64_t>::max();
}

}  // namespace fake

using fake::s_state;

extern "C" {
// reset leaves these globals and psx_cycle_count alone, so a test that changes them must restore
// them itself.
uint32_t i_stat;
uint32_t i_mask;
uint64_t g_guest_store_count;
uint64_t g_mmio_access_count;
int32_t g_psx_call_bail;
int32_t g_dma_exec_depth;
int32_t g_ram_read_watch_active;

uint32_t sio_cycles_to_irq(uint32_t) { return fake::distance(s_state.event_at[fake::Sio]); }
void sio_advance(uint32_t n) {
  fake::log("sio_advance", n, fake::Sio);
  // Runs after the log entry, so calls the hook makes are logged behind the sio_advance that
  // caused them.
  if (s_state.on_sio_advance)
    s_state.on_sio_advance();
}
uint32_t cdrom_cycles_to_irq(uint32_t) { return fake::distance(s_state.event_at[fake::Cdrom]); }
void cdrom_advance(uint32_t n) { fake::log("cdrom_advance", n, fake::Cdrom); }
uint32_t dma_cycles_to_internal_event(void) { return fake::distance(s_state.event_at[fake::Dma]); }
// Scripted apart from event_at[Dma]: dma_advance does not clear dma_irq_at, which keeps answering
// 0 once passed until the test moves it.
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return fake::distance(s_state.dma_irq_at); }
void dma_advance(uint32_t n) { fake::log("dma_advance", n, fake::Dma); }
uint32_t timers_cycles_to_irq(uint32_t) { return fake::distance(s_state.event_at[fake::Timers]); }
void timers_advance(uint32_t n) { fake::log("timers_advance", n, fake::Timers); }
uint32_t interrupts_cycles_to_vblank(void) { return fake::distance(s_state.event_at[fake::Irq]); }
void interrupts_advance_cycles(uint32_t n) { fake::log("interrupts_advance_cycles", n, fake::Irq); }
void interrupts_service_scheduled_events(void) {
  // Passes no device, so servicing leaves the VBlank event pending; only interrupts_advance_cycles
  // clears it.
  if (s_state.log_service)
    fake::log("service", 0);
}
uint32_t psx_spu_sample_event_cycles_to_next(void) { return fake::distance(s_state.event_at[fake::Spu]); }
void psx_spu_sample_event_service(void) { fake::log("spu_service", 0, fake::Spu); }
uint32_t psx_get_in_exception(void) { return (uint32_t)s_state.in_exception; }
int psx_selfcheck_enabled(void) { return s_state.selfcheck; }
}

// The machine's records over the scripted devices, with the product's catch-up and idle-skip
// answers: next events with every interrupt counted, the VBlank whatever the mask, the SPU
// events only when their line is enabled.
namespace {
uint32_t all(uint32_t (*f)(uint32_t)) { return f(0xFFFFFFFFu); }
}  // namespace

extern "C" {
const PsxDevice sio_device = {.name = "sio", .advance = sio_advance,
                              .next_event = [] { return all(sio_cycles_to_irq); }, .next_irq = sio_cycles_to_irq};
const PsxDevice cdrom_device = {.name = "cdrom", .advance = cdrom_advance,
                                .next_event = [] { return all(cdrom_cycles_to_irq); }, .next_irq = cdrom_cycles_to_irq};
const PsxDevice dma_device = {.name = "dma", .advance = dma_advance, .next_event = dma_cycles_to_internal_event,
                              .next_irq = dma_cycles_to_deliverable_irq};
const PsxDevice timers_device = {.name = "timers", .advance = timers_advance,
                                 .next_event = [] { return all(timers_cycles_to_irq); },
                                 .next_irq = timers_cycles_to_irq};
const PsxDevice irq_device = {.name = "irq", .advance = interrupts_advance_cycles,
                              .next_event = interrupts_cycles_to_vblank,
                              .next_irq = [](uint32_t) { return interrupts_cycles_to_vblank(); },
                              .service = interrupts_service_scheduled_events};
// The advance drops its cycle count, so the log shows spu_service with 0. For next_irq, mask 0x200
// gives the real distance and 0x1FF gives 0xFFFFFFFF.
const PsxDevice spu_events_device = {
    .name = "spu_events", .advance = [](uint32_t) { psx_spu_sample_event_service(); },
    .next_event = psx_spu_sample_event_cycles_to_next,
    .next_irq = [](uint32_t mask) { return (mask & (1u << 9)) ? psx_spu_sample_event_cycles_to_next() : 0xFFFFFFFFu; }};
const PsxDevice gpu_device = {.name = "gpu"};
const PsxDevice mdec_device = {.name = "mdec"};
const PsxDevice spu_device = {.name = "spu"};

// The machine's board over them, in the product's slot order.
const PsxBoardRow psx_board_rows[] = {
    {.device = &sio_device},    {.device = &cdrom_device},      {.device = &dma_device},
    {.device = &timers_device}, {.device = &irq_device},        {.device = &spu_events_device},
    {.device = &gpu_device},    {.device = &mdec_device},       {.device = &spu_device},
};
// Written by hand, not derived from the array: adding or removing a row means changing this too.
const uint32_t psx_board_row_count = 9;
}
