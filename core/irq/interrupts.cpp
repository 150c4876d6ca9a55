// Interrupt controller and the core's own scheduled event: interrupt lines into I_STAT, CAUSE.IP2,
// the VBlank every vblank_cycles with its hold during memory-card transfers, handed to the devices
// that take it (the GPU's display timing), and the host's mid-frame audio pump.
#include "core/irq/interrupts.h"

#include <algorithm>
#include <cstdlib>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/device.h"
#include "core/dma/dma.h"
#include "core/bus/memory.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "core/timers/video_clock.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

extern "C" {
uint32_t vblank_cycles = PSX_VIDEO_NTSC_FIELD_CYCLES;
int32_t dispatch_count;
uint64_t g_vblank_raise_count;
void (*g_midframe_audio_pump)(void);
}

namespace {

constexpr uint32_t kEvSourceVblank = 16; // event-ring source of the VBlank schedule
constexpr uint32_t kCardHoldFrames = 10; // a card transfer holds a due VBlank while it progressed within this

uint32_t *s_cause_ptr;
uint32_t s_cycles_since_vblank;
int32_t s_last_sio_seq_seen;
uint64_t s_last_sio_progress_cycle;

void note_sio_progress() {
  const int32_t seq = (int32_t)sio_get_seq();
  if (seq != s_last_sio_seq_seen) {
    s_last_sio_seq_seen = seq;
    s_last_sio_progress_cycle = psx_get_cycle_count();
  }
}

// A due VBlank waits while a card transfer is still making progress.
bool vblank_held_for_card() {
  if (!sio_card_protocol_active())
    return false;
  const uint64_t now = psx_get_cycle_count();
  const uint64_t quiet = now > s_last_sio_progress_cycle ? now - s_last_sio_progress_cycle : 0;
  return quiet < (uint64_t)kCardHoldFrames * vblank_cycles;
}

void service_vblank() {
  note_sio_progress();
  if (psx_get_in_exception())
    return; // raised at the first service after the handler
  while (s_cycles_since_vblank >= vblank_cycles) {
    if (vblank_held_for_card())
      return;
    s_cycles_since_vblank -= vblank_cycles;
    psx_video_next_field(); // the next field's length in vblank_cycles
    psx_device_event_changed(irq_event_bit); // also when raised outside a catch-up
    dispatch_count = 0;
    const uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(EV_DEQ, (int)kEvSourceVblank, (uint32_t)now);
    event_ring_record_aux(EV_ENQ, (int)kEvSourceVblank, (uint32_t)(now + vblank_cycles));
    i_stat |= 1u << PSX_IRQ_VBLANK;
    psx_irq_refresh_cause_ip2();
    device_trace_note(PSX_IRQ_VBLANK, 0);
    PSX_RELAXED_ADD(g_vblank_raise_count, 1u);
    event_ring_record(EV_ISTAT_RAISE, PSX_IRQ_VBLANK);
    psx_devices_vblank();
    if (g_midframe_audio_pump)
      g_midframe_audio_pump();
  }
}

uint8_t byte_of(uint64_t v, int i) { return (uint8_t)(v >> (8 * i)); }

} // namespace

extern "C" {

void interrupts_init(void) {
  i_stat = 0;
  i_mask = 0;
  s_cycles_since_vblank = 0;
  psx_video_clock_reset(); // the first field's length in vblank_cycles
  psx_device_event_changed(irq_event_bit);
  dispatch_count = 0;
  g_psx_dispatch_depth = 0;
  PSX_RELAXED_STORE(g_vblank_raise_count, 0u);
  psx_interrupt_delivery_reset();
  s_last_sio_seq_seen = (int32_t)sio_get_seq();
  s_last_sio_progress_cycle = psx_get_cycle_count();
}

void interrupts_resync_after_restore(void) {
  interrupts_apply_video_state();
  dispatch_count = 0;
  g_ls_suppress_record = 0;
  psx_interrupt_delivery_resync_after_restore();
  s_last_sio_seq_seen = (int32_t)sio_get_seq();
  s_last_sio_progress_cycle = psx_get_cycle_count();
  psx_devices_drop_present();
}

void psx_irq_raise(uint32_t line, uint32_t source) {
  if (line > 31)
    return;
  i_stat |= 1u << line;
  psx_irq_refresh_cause_ip2();
  device_trace_note(line, source);
}

void psx_irq_refresh_cause_ip2(void) {
  if (!s_cause_ptr)
    return;
  if (i_stat & i_mask & PSX_IRQ_LINES_MASK)
    *s_cause_ptr |= PSX_CAUSE_IP2;
  else
    *s_cause_ptr &= ~PSX_CAUSE_IP2;
}

void psx_irq_set_cause_ptr(uint32_t *cause) {
  s_cause_ptr = cause;
  psx_irq_refresh_cause_ip2();
}

void psx_set_midframe_audio_pump(void (*pump)(void)) {
  g_midframe_audio_pump = pump;
  psx_device_events_changed(); // the SPU sample events run only with a pump
}


uint32_t interrupts_cycles_to_vblank(void) {
  return s_cycles_since_vblank < vblank_cycles ? vblank_cycles - s_cycles_since_vblank : 0;
}

void interrupts_advance_cycles(uint32_t n) {
  s_cycles_since_vblank += n;
  service_vblank();
}

void interrupts_service_scheduled_events(void) { service_vblank(); }
void interrupts_note_sio_progress(void) { note_sio_progress(); }
uint32_t interrupts_get_cycles_since_vblank(void) { return s_cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) {
  s_cycles_since_vblank = cycles;
  psx_device_event_changed(irq_event_bit);
}

uint32_t cycles_to_next_event(void) {
  const uint32_t mask = i_mask;
  uint32_t d = (mask & 1u) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
  d = std::min(d, timers_cycles_to_irq(mask));
  if (const PsxDevice *cdrom = psx_device_named("cdrom"); cdrom && cdrom->next_irq)
    d = std::min(d, cdrom->next_irq(mask));
  d = std::min(d, dma_cycles_to_irq(mask));
  d = std::min(d, sio_cycles_to_irq(mask));
  return d;
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t h = seed;
  for (int i = 0; i < 4; ++i)
    h = (h ^ byte_of(s_cycles_since_vblank, i)) * kPrime;
  for (int i = 0; i < 8; ++i)
    h = (h ^ byte_of(s_last_sio_progress_cycle, i)) * kPrime;
  h = (h ^ (uint8_t)psx_get_in_exception()) * kPrime;
  return h;
}

void interrupts_cosim_dump(uint32_t *cycles_since_vblank, uint32_t *in_exception) {
  if (cycles_since_vblank)
    *cycles_since_vblank = s_cycles_since_vblank;
  if (in_exception)
    *in_exception = psx_get_in_exception();
}

} // extern "C"
