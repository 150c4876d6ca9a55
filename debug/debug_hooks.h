/* Event hooks of the debug server that the machine core and the RAM-code interpreter call. None
 * of them records anything in this system. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_HOOKS_H
#define FERRULE_DEBUG_DEBUG_HOOKS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);
void debug_server_log_thread_event(uint32_t event, CPUState *cpu, uint32_t tcb_a, uint32_t tcb_b, uint32_t pc);
void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, int width);
void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, int width);
void debug_server_trace_write_check(uint32_t ram_offset, uint32_t old_value, uint32_t new_value, int width);
void debug_server_log_sio_write(uint32_t reg, uint32_t value, int width);
void debug_server_wait_if_paused(void);
/* Recorders of the probe trace, the cycle watch and the function tracer: no caller. */
void debug_server_log_probe(CPUState *cpu, uint32_t pc);
void debug_server_cyc_observe(uint32_t pc, uint64_t cycles);
void debug_server_log_call_entry_cpu(CPUState *cpu, uint32_t addr);

#ifdef __cplusplus
}
#endif
#endif
