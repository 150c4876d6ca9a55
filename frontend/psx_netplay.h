/* Netplay session state. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_NETPLAY_H
#define FERRULE_FRONTEND_PSX_NETPLAY_H

#include <stdint.h>

#include "core/psx_abi.h"
#include "core/service_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The session queries and the snapshot poll the core calls: core/service_hooks.h. */

#ifdef __cplusplus
}
#endif
#endif
