/* The debug server's device commands, by the file that holds them: CD-ROM, sound and audio
 * (debug/debug_cmd_cdrom_audio.cpp); the controller port, memory cards and injected input
 * (debug/debug_cmd_pad.cpp); interrupts, timers, DMA, the GTE and the hardware traces
 * (debug/debug_cmd_hw.cpp). Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_CMD_DEVICES_H
#define FERRULE_DEBUG_DEBUG_CMD_DEVICES_H

#include <stdint.h>

#include "debug/debug_server_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The command tables, each ended by a row whose name is null. */
extern const DebugCommand g_debug_cdrom_audio_commands[];
extern const DebugCommand g_debug_pad_commands[];
extern const DebugCommand g_debug_hw_commands[];

/* Injected controller input, for a host that applies it. The pad word for one pad sample, or -1
 * for none; each call consumes one sample. */
int32_t debug_server_get_input_override(void);
/* 1 with the four stick bytes (lx, ly, rx, ry in memory order) stored when a stick override is
 * set; else 0 and out unchanged. */
int debug_server_get_axis_override(uint32_t *out);
int debug_server_turbo_enabled(void);

/* Test appender of the control-register trace (nothing in the product records into it). */
void debug_test_append_sio_ctrl_reg(uint32_t byte_seq, uint32_t value);

/* The server's start: the event-callback walk ring allocated and its counters reset. */
void debug_pad_stores_init(void);

#ifdef __cplusplus
}
#endif
#endif
