/* The memory bus: guest RAM, scratchpad, BIOS ROM and the routing of every guest access to a
 * memory or a device register. Compiles as C and C++. */
#ifndef FERRULE_CORE_MEMORY_H
#define FERRULE_CORE_MEMORY_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt controller registers, kept here and decoded by the bus (meaning: core/interrupts). */
extern uint32_t i_stat;
extern uint32_t i_mask;

/* Diagnostic counters, only incremented; read without locks (PSX_RELAXED_LOAD). */
extern uint64_t g_guest_store_count; /* every guest store */
extern uint64_t g_mmio_access_count; /* every I/O access */

uint8_t *memory_get_ram_ptr(void);
uint8_t *memory_get_scratchpad_ptr(void);
/* Zeroes RAM bytes 0-15; called when the game is found to have started. */
void memory_clear_low_boot_scratch(void);

/* Guest loads (zero-extended) and stores; callers pass aligned addresses. */
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif
#endif
