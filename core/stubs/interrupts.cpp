// Stand-in for core/interrupts (interrupt controller and safe point) until it is built: no VBlank,
// no SPU sample events, no delivery.
#include "core/interrupts.h"

#include "core/memory.h"

extern "C" {
void psx_irq_raise(uint32_t line, uint32_t) { i_stat |= 1u << (line & 31); }
uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFFu; }
void interrupts_advance_cycles(uint32_t) {}
void interrupts_service_scheduled_events(void) {}
uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFFu; }
void psx_spu_sample_event_service(void) {}
uint32_t psx_get_in_exception(void) { return 0; }
void psx_check_interrupts_at(CPUState *, uint32_t) {}
void psx_rfe_mark_escape(void) {}
void psx_restore_state_escape(void) {}
}
