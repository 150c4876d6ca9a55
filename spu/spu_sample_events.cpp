// The SPU sample events: one every 768 cycles (a 44,100 Hz sample) while SPUCNT enables the SPU
// interrupt and the host has a mid-frame audio pump, each running the pump; as a record of their
// own, after the interrupt controller in the catch-up order.
#include "core/device.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/irq/interrupts.h"
#include "spu/spu.h"

extern "C" {
uint64_t g_spu_sample_event_queries;
uint64_t g_spu_sample_event_services;
uint64_t g_spu_sample_event_boundaries;
uint64_t g_spu_sample_event_rejects;
uint32_t spu_events_event_bit;
}

namespace {

constexpr uint32_t kSpuLine = 1u << PSX_IRQ_SPU;

int8_t s_spu_events = -1; // PSX_SPU_SAMPLE_EVENTS: -1 until read

bool spu_events_on() {
  if (s_spu_events < 0) {
    psx_env_on_reset([] {
      s_spu_events = -1;
      psx_device_event_changed(spu_events_event_bit);
    });
    const char *v = psx_env(PSX_ENV_SPU_SAMPLE_EVENTS);
    s_spu_events = (v && v[0] == '0' && v[1] == '\0') ? 0 : 1;
  }
  return s_spu_events > 0;
}

// Asked at every device service: only SPUCNT, not the whole global state.
bool spu_irq_enabled() { return (spu_get_ctrl() & 0x40u) != 0; } // SPUCNT bit 6: IRQ enable

bool events_due() { return spu_events_on() && g_midframe_audio_pump && spu_irq_enabled(); }

uint32_t events_irq(uint32_t mask) {
  return (mask & kSpuLine) ? psx_spu_sample_event_cycles_to_next() : PSX_NO_EVENT;
}

// The switch is read again at the next question.
void reset() { s_spu_events = -1; }

} // namespace

extern "C" {

uint32_t psx_spu_sample_event_cycles_to_next(void) {
  PSX_RELAXED_ADD(g_spu_sample_event_queries, 1u);
  if (!events_due())
    return 0xFFFFFFFFu;
  return PSX_SPU_SAMPLE_CYCLES - (uint32_t)(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
}

void psx_spu_sample_event_service(void) {
  PSX_RELAXED_ADD(g_spu_sample_event_services, 1u);
  if (!events_due())
    return;
  if (psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES != 0)
    return;
  PSX_RELAXED_ADD(g_spu_sample_event_boundaries, 1u);
  if (PSX_RELAXED_LOAD(psx_cycle_count) != psx_get_cycle_count())
    PSX_RELAXED_ADD(g_spu_sample_event_rejects, 1u);
  g_midframe_audio_pump();
}

__attribute__((flatten)) void psx_spu_sample_event_advance(uint32_t) { psx_spu_sample_event_service(); }

const PsxDevice spu_events_device = {
    .name = "spu_events",
    .advance = psx_spu_sample_event_advance,
    .next_event = psx_spu_sample_event_cycles_to_next,
    .next_irq = events_irq,
    .reset = reset,
    .event_kept = 1,
    .event_bit = &spu_events_event_bit,
};

} // extern "C"
