/* Netplay session state. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_NETPLAY_H
#define FERRULE_FRONTEND_PSX_NETPLAY_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_active(void); /* nonzero while a netplay session runs */
int psx_netplay_is_resimulating(void); /* nonzero while netplay replays frames after a rollback */
/* The netplay snapshot poll at the block-end safe point. */
void psx_netplay_poll_snap(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
#endif
