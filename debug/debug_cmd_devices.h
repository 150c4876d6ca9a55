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

/* What the device commands read of the host above the machine: its load-acceleration switches
 * and counters, the audio output's figures, the load-transition ring and the game controllers.
 * Start-up gives it (app/services_fill.cpp); until then, or for an entry left null, the commands
 * answer as for a host without them (switches off, counters 0, no device, an empty ring). */
typedef struct DebugLoadTransition {
  uint32_t frame, host_ms;
  uint16_t load_run;
  uint8_t read, load, turbo;
} DebugLoadTransition;
typedef struct DebugHostState {
  int *turbo_loads_enabled;
  const uint64_t *turbo_loads_frames;
  int *turbo_audio_sink_enabled;
  const int *turbo_audio_sink_active;
  const uint64_t *turbo_audio_sink_frames;
  int (*audio_out_stats)(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                         double *correction, int *legacy, int *host_rate);
  uint64_t (*load_transition_total)(void);
  int (*load_transition_get)(uint64_t seq, DebugLoadTransition *out);
  int (*gamepad_open)(int player);
  int (*joystick_count)(void);
  int (*builtin_mapping_status)(void);
} DebugHostState;
void debug_server_set_host(const DebugHostState *host);
extern const DebugHostState *g_debug_host; /* null until set */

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
