/* Lockstep record and replay checkers. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_LOCKSTEP_H
#define FERRULE_RAMCODE_LOCKSTEP_H

#include <stdint.h>

#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mode, the bus hooks and the exception note the core calls: core/ramcode_hooks.h. */
#ifdef __cplusplus
}
#endif
#endif
