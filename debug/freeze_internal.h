/* State the freeze heartbeat's files share: the beat ring, the backend, the emulation thread and
 * the kind of the dump being written. Only debug/freeze_*.cpp include it. */
#ifndef FERRULE_DEBUG_FREEZE_INTERNAL_H
#define FERRULE_DEBUG_FREEZE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "debug/freeze_heartbeat.h"
#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

extern char g_freeze_backend[FREEZE_BACKEND_SIZE];
extern plat_thread_ref g_freeze_main_thread;  /* id 0 until an emulation thread is known */
extern uint32_t g_freeze_last_wedge_kind;     /* the kind of the dump being written */
extern size_t g_freeze_name_room;             /* room for a dump's file name (128) */

/* The held beats: their count, and the i-th oldest. */
int freeze_ring_count(void);
const FreezeBeat *freeze_ring_oldest(int i);
/* One beat in the ring's line form, indented four spaces, without separator; its length, or 0
 * when it does not fit size with the terminator. */
size_t freeze_beat_format(char *buf, size_t size, const FreezeBeat *b);
/* A sample from the test source when one is set, else the live values. */
void freeze_sample_take(FreezeSample *out);
/* The dump writer's part of freeze_heartbeat_test_reset. */
void freeze_dump_test_reset(void);
/* The counters the dump header and the heartbeat file read from the presentation. */
unsigned freeze_present_slow_count(void);
int freeze_present_vsync_disabled(void);

#ifdef __cplusplus
}
#endif
#endif
