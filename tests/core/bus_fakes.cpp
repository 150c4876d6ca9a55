/*
 * Stands in at link time for the devices, debug hooks and services that the bus and interrupt
 * controller call. Most register-level entry points append their name and arguments to one shared
 * log and answer with a value the test has placed in the same state object, while a few only bump
 * a counter or return a fixed idle answer. A test calls reset(), sets the answers through state(),
 * drives the bus, then compares the log or a calls() extract with what it expects. Time comes from
 * that state object too, so the test moves the clock itself.
 */
#include "tests/core/bus_fakes.h"

#include <cstring>

#include "cdrom/cdrom.h"
#include "spu/spu.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/dma/dma.h"
#include "core/snapshot/pst_cursor.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "debug/card_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/device_trace.h"
#include "debug/diag_frame.h"
#include "debug/event_ring.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/mdec.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/lockstep.h"
#include "ramcode/mips_interp.h"
#include "ramcode/overlay_loader.h"

namespace busfake {

// The one state shared by the fakes below, the hooks that reset() installs, and the tests. It is
// replaced by assignment, so a reference obtained from state() stays valid across a reset.
static State s;

State &state() { return s; }

// Arguments a call lacks are recorded as zero, the same default as in Call. An expected entry
// written as {"sio_read", 0x1F801040} therefore compares equal without naming b and c.
static void log(const char *what, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) { s.log.push_back({what, a, b, c}); }

// Returns copies in call order, so the result survives a later clearing of the log. The name must
// match exactly; a prefix finds nothing.
std::vector<Call> calls(const std::string &what) {
  std::vector<Call> out;
  for (const Call &c : s.log)
    if (c.what == what)
      out.push_back(c);
  return out;
}

}  // namespace busfake

using busfake::log;
using busfake::s;

extern "C" {
// Plain storage for this global. psx_get_cycle_count() does not read it but answers from the
// state's cycles, so setting this variable does not move the clock that function reports.
uint64_t psx_cycle_count;
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
int32_t g_psx_dispatch_depth;
int32_t g_dma_exec_depth;
int32_t g_dma_cur_ch;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
int32_t g_ram_read_watch_active;
CPUState *debug_cpu_ptr;
uint64_t s_frame_count;
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;

uint64_t psx_get_cycle_count(void) { return s.cycles; }
// Counted instead of logged, like the written notice below, so that these notices do not appear in
// the device call lists that the routing tables compare exactly.
void psx_devices_mmio_sync(void) { ++s.mmio_syncs; }
void psx_devices_mmio_written(void) { ++s.mmio_written; }

// The answer is cut to 16 bits, so only the low half of the state's sio value can reach the bus.
uint16_t sio_read(uint32_t a) {
  log("sio_read", a);
  return (uint16_t)s.sio;
}
void sio_write(uint32_t a, uint32_t v) { log("sio_write", a, v); }
void sio_tick(int32_t n) { log("sio_tick", (uint32_t)n); }
int sio_card_should_hold_imask_bit7(void) { return s.hold_imask_bit7; }
void sio_card_handoff_on_imask(uint32_t o, uint32_t n) { log("sio_card_handoff_on_imask", o, n); }
int sio_card_protocol_active(void) { return s.card_protocol_active; }
uint32_t sio_get_seq(void) { return s.sio_seq; }
// The largest 32-bit value means that no interrupt is coming. The fake devices thus never shorten
// a wait computed as the minimum over several sources.
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
// What the device records name besides the registers: never reached through the bus.
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_event(void) { return 0xFFFFFFFFu; }
void sio_init(void) {}
int sio_snapshot_walk(PstCursor *, int) { return 0; }
void dma_advance(uint32_t) {}
void dma_init(void) {}
int dma_snapshot_walk(PstCursor *, int) { return 0; }
uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
void timers_advance(uint32_t) {}
uint32_t timers_cycles_to_event(void) { return 0xFFFFFFFFu; }
void timers_init(void) {}
void timers_resync(void) {}
void timers_settle(void) {}
int timers_snapshot_walk(PstCursor *, int) { return 0; }
void cdrom_advance(uint32_t) {}
int spu_snapshot_walk(PstCursor *, int) { return 0; }
int cdrom_snapshot_walk(PstCursor *, int) { return 0; }
void spu_init(void) {}
uint32_t cdrom_cycles_to_event(void) { return 0xFFFFFFFFu; }

// The poll fast-forward is off here: the bus logs nothing.
int32_t g_psx_poll_io_watch;
void psx_poll_skip_io(uint32_t, uint32_t, int, uint32_t) {}
void psx_poll_skip_store(int) {}

// The address is logged as the bus passes it, so the log shows whether a narrow access was aligned
// down to its register. Picking the lane out of the 32-bit answer is left to the caller.
uint32_t dma_read(uint32_t a) {
  log("dma_read", a);
  return s.dma;
}
void dma_write(uint32_t a, uint32_t v) { log("dma_write", a, v); }
void dma_write_masked(uint32_t a, uint32_t v, uint32_t m) { log("dma_write_masked", a, v, m); }
uint32_t dma_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

uint32_t timers_read(uint32_t a) {
  log("timers_read", a);
  return s.timers;
}
void timers_write(uint32_t a, uint32_t v) { log("timers_write", a, v); }
uint32_t timers_read_holds(uint32_t) { return 0; }
uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

uint32_t cdrom_read(uint32_t a) {
  log("cdrom_read", a);
  return s.cdrom;
}
void cdrom_write(uint32_t a, uint32_t v) { log("cdrom_write", a, v); }
uint32_t cdrom_read_holds(uint32_t) { return 0; }
int cdrom_write_idle(uint32_t, uint32_t) { return 0; }
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

uint32_t spu_read(uint32_t a) {
  log("spu_read", a);
  return s.spu;
}
void spu_write(uint32_t a, uint32_t v) { log("spu_write", a, v); }
// A null pointer is ignored. Otherwise the whole structure is cleared first, so every field but
// ctrl reads as value-initialised and no stale caller data survives.
void spu_get_global_state(SpuGlobalState *out) {
  if (!out)
    return;
  *out = SpuGlobalState{};
  out->ctrl = s.spu_ctrl;
}
uint16_t spu_get_ctrl(void) { return s.spu_ctrl; }

uint32_t gpu_read_gpuread(void) {
  log("gpu_read_gpuread");
  return s.gpuread;
}
uint32_t gpu_read_gpustat(void) {
  log("gpu_read_gpustat");
  return s.gpustat;
}
uint32_t gpu_gpustat_holds(void) { return 0; }
void gpu_write_gp0(uint32_t v) { log("gpu_write_gp0", v); }
void gpu_write_gp1(uint32_t v) { log("gpu_write_gp1", v); }
void gpu_set_gp0_source(uint32_t a) { log("gpu_set_gp0_source", a); }
// Keeps the clock value of each tick, so tests can check when a VBlank was raised as well as how
// many there were. It stays out of the log, which lets the VBlank test compare the complete log
// with just the trace and ring events.
void gpu_vblank_tick(void) {
  ++s.vblank_ticks;
  s.vblank_at.push_back(s.cycles);
}
void gpu_vblank_clear_deferred_present(void) { log("gpu_vblank_clear_deferred_present"); }
void gpu_init(void) { log("gpu_init"); }
int32_t gpu_snapshot_walk(struct PstCursor *, int32_t) { return 1; }

uint32_t mdec_read(uint32_t a) {
  log("mdec_read", a);
  return s.mdec;
}
void mdec_write(uint32_t a, uint32_t v) { log("mdec_write", a, v); }
void mdec_init(void) {}
int mdec_snapshot_walk(PstCursor *, int) { return 1; }

// What the board and the records' DMA wiring name: never reached through the bus.
int32_t gpu_vram_snapshot_walk(struct PstCursor *, int32_t) { return 1; }
int spu_ram_walk(PstCursor *, int) { return 1; }
void gpu_vblank_flush_present(void) {}
void gpu_write_gp0_words(const uint32_t *, uint32_t, uint32_t) {}
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_restore_linked_list_rank(uint16_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
int mdec_dma_write_ready(void) { return 0; }
uint32_t mdec_dma_write_words(const uint32_t *, uint32_t) { return 0; }
void mdec_dma_write_word(uint32_t) {}
int mdec_dma_read_ready(void) { return 0; }
uint32_t mdec_dma_read_word(void) { return 0; }
int32_t mdec_dma_read_offset(void) { return 0; }
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
void cdrom_init(const char *) {}
uint32_t cdrom_dma_sector_word_count(void) { return 0; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
int32_t cdrom_get_setloc_lba(void) { return -1; }
void cdrom_debug_snapshot(CdromDebugSnapshot *) {}
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) { return 0; }

int fntrace_is_game_started(void) { return s.game_started; }
void parity_trace_note_write(uint32_t a, uint32_t len, uint32_t pc) { log("parity_trace_note_write", a, len, pc); }
// Returns 0 after logging the offset, value and width. The width is widened from a byte to fit the
// common Call layout.
int card_data_writes_check(uint32_t off, uint32_t v, uint8_t w) {
  log("card_data_writes_check", off, v, w);
  return 0;
}
void debug_server_trace_mmio_read(uint32_t a, uint32_t v, int w) { log("debug_server_trace_mmio_read", a, v, (uint32_t)w); }
void debug_server_trace_mmio_write(uint32_t a, uint32_t v, int w) { log("debug_server_trace_mmio_write", a, v, (uint32_t)w); }
// Call holds three arguments, so the fourth one is dropped here. Expected entries contain the
// offset, the old value and the new value.
void debug_server_trace_write_check(uint32_t off, uint32_t o, uint32_t n, int) { log("debug_server_trace_write_check", off, o, n); }
void debug_server_trace_ram_read_watch(uint32_t off, uint32_t v) { log("debug_server_trace_ram_read_watch", off, v); }
uint32_t device_trace_note(uint32_t line, uint32_t src) {
  log("device_trace_note", line, src);
  return 0;
}
int event_ring_record_aux(int kind, int detail, uint32_t aux) {
  log("event_ring_record_aux", (uint32_t)kind, (uint32_t)detail, aux);
  return 0;
}
int event_ring_record(int kind, int detail) {
  log("event_ring_record", (uint32_t)kind, (uint32_t)detail);
  return 0;
}

// Tests set this answer to run the code under test as if a handler were active, without entering
// one.
uint32_t psx_get_in_exception(void) { return s.in_exception; }
void psx_interrupt_delivery_reset(void) { log("psx_interrupt_delivery_reset"); }
void psx_interrupt_delivery_resync_after_restore(void) { log("psx_interrupt_delivery_resync_after_restore"); }
}

namespace busfake {

// Must run before the memory and interrupt modules are initialised for a test, because it replaces
// the service table they call through. It does not touch those modules' own registers such as
// i_stat and i_mask, so a test that depends on them sets them itself.
void reset() {
  s = State{};
  psx_cycle_count = 0;
  g_debug_last_store_pc = 0;
  g_ls_mode = g_ls_replay_active = g_ls_suppress_record = 0;
  g_ds_recording = 0;
  g_dma_exec_depth = 0;
  // Channel numbers start at zero, so minus one is used for no channel.
  g_dma_cur_ch = -1;
  g_dma_initiator_pc = 0;
  g_ram_read_watch_active = 0;
  debug_cpu_ptr = nullptr;
  g_overlay_flush_pending_cycles = nullptr;
  g_shadow_mmio_watch = 0;
  g_bus_diag_hooks = 0;
  // With no page marked as executed, a store in a new test does not set off the executed-page
  // clean-up left over from an earlier one.
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  // The default table goes in first, and the recording hooks then overwrite single entries. In the
  // other order the defaults would wipe out the hooks; this way an entry changed by a test also
  // returns to its default.
  psx_services = psx_services_default;
  psx_services.ds_note_read = [](uint32_t a, int w) { log("ds_note_read", a, (uint32_t)w); };
  psx_services.ds_note_write = [](uint32_t a, int w) { log("ds_note_write", a, (uint32_t)w); };
  psx_services.ds_note_dma_write = [] { log("ds_note_dma_write"); };
  // In mode 2 the hook answers with the test's replay value in place of the one read. In any other
  // mode it hands back v, so recording an access does not alter its result.
  psx_services.ls_read_hook = [](uint32_t a, int w, uint32_t v) {
    log("ls_read_hook", a, (uint32_t)w, v);
    return g_ls_mode == 2 ? s.ls_replay_value : v;
  };
  psx_services.ls_write_hook = [](uint32_t a, int w, uint32_t v) { log("ls_write_hook", a, (uint32_t)w, v); };
  psx_services.overlay_loader_note_code_write = [] { log("overlay_loader_note_code_write"); };
  psx_services.overlay_loader_active_write_check = [](uint32_t off, int w) {
    log("overlay_loader_active_write_check", off, (uint32_t)w);
  };
  psx_services.overlay_loader_resync_validation_after_restore = [] {
    log("overlay_loader_resync_validation_after_restore");
  };
}

}  // namespace busfake
