/* Neighbour services that start-up calls and whose owners have not declared them yet; each line
 * goes when its owner's header declares it (and the stand-in behind it when its owner builds it).
 * Compiles as C and C++. */
#ifndef FERRULE_APP_STUBS_PENDING_DECLS_H
#define FERRULE_APP_STUBS_PENDING_DECLS_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"

#ifdef __cplusplus
extern "C" {
#endif


#ifdef __cplusplus
}
#endif
#endif
