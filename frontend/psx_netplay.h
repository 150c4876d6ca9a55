/* Netplay session state. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_NETPLAY_H
#define FERRULE_FRONTEND_PSX_NETPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_active(void); /* nonzero while a netplay session runs */
int psx_netplay_is_resimulating(void); /* nonzero while netplay replays frames after a rollback */

#ifdef __cplusplus
}
#endif
#endif
