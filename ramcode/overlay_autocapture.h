/* Periodic autocapture: once per VBlank, samples code newly loaded into RAM and asks the code
 * provider for shards of it. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_AUTOCAPTURE_H
#define FERRULE_RAMCODE_OVERLAY_AUTOCAPTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/* One VBlank's capture step. */
void overlay_autocapture_tick(void);

#ifdef __cplusplus
}
#endif
#endif
