/* Boot-timing marks: with PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING) on, each mark prints the
 * time since the previous mark and since the first one to stderr. Compiles as C and C++. */
#ifndef FERRULE_LAUNCHER_BOOT_TIMING_H
#define FERRULE_LAUNCHER_BOOT_TIMING_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_boot_timing_mark(const char *label);

#ifdef __cplusplus
}
#endif
#endif
