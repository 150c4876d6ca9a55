/* Lockstep record and replay checkers. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_LOCKSTEP_H
#define FERRULE_RAMCODE_LOCKSTEP_H

#include <stdint.h>

#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mode and the record pause: core/ramcode_hooks.h. The bus hooks (width in bytes), which the
 * core calls through core/services.h: record, or in replay return the recorded load and check the
 * store; and the note that an interrupt exception is being taken. */
uint32_t ls_read_hook(uint32_t address, int width, uint32_t value);
void ls_write_hook(uint32_t address, int width, uint32_t value);
void ls_note_exception_entry(void);
#ifdef __cplusplus
}
#endif
#endif
