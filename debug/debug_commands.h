/* The debug server's command handlers, by the file that holds them, and the stores they keep
 * that other diagnostics read. Each handler takes (request id, request line) and answers through
 * the reply writer of debug/debug_server_cmd.h. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_COMMANDS_H
#define FERRULE_DEBUG_DEBUG_COMMANDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- debug/debug_cmd_session.cpp: session, frames, memory and registers ------------------- */
#define FRAME_HISTORY_SIZE 36000
#define FRAME_SNAPSHOT_SLOTS 4
#define FRAME_SNAPSHOT_BYTES 128

/* One recorded frame. */
typedef struct FrameHistoryRecord {
  uint32_t frame;       /* the frame counter when recorded (low 32 bits) */
  int32_t verify;       /* -1 not verified, 0 failed, else passed */
  int32_t diff_count;
  uint32_t gpr[32];
  uint32_t hi, lo, cop0_sr, cop0_cause, cop0_epc, i_stat, i_mask;
  uint16_t disp_x, disp_y, disp_w, disp_h;
  uint8_t disp_disabled;
  uint16_t pad_buttons, sio_stat, sio_ctrl;
  uint32_t dispatch_count;
  uint64_t total_dispatches;
  char last_func[32];
  uint32_t snap_addr[FRAME_SNAPSHOT_SLOTS];
  uint8_t snap_data[FRAME_SNAPSHOT_SLOTS][FRAME_SNAPSHOT_BYTES];
} FrameHistoryRecord;

/* The frame history (null until the server starts; frame n in slot n mod FRAME_HISTORY_SIZE)
 * and the count of frames recorded. */
const FrameHistoryRecord *debug_frame_history(void);
uint64_t debug_frame_history_count(void);

/* One captured display, frame n in entry n & 63. */
#define DISPLAY_RING_SIZE 64
typedef struct DisplayRingEntry {
  uint32_t frame;
  uint16_t width, height;  /* at most 640 x 256 */
  uint8_t depth24;
  uint8_t valid;
  uint16_t *pixels;        /* width x height VRAM-format pixels, rows packed */
  uint16_t *vram;          /* the whole 1024 x 512 VRAM */
} DisplayRingEntry;
extern DisplayRingEntry s_disp_ring[DISPLAY_RING_SIZE];

/* The server's start: the record frame and read watch from the environment, then the frame
 * history allocated and reset with the snapshot slots cleared. */
void debug_session_arm_from_env(void);
void debug_session_reset(void);

void cmd_ping(int id, const char *line);
void cmd_frame(int id, const char *line);
void cmd_quit(int id, const char *line);
void cmd_pause(int id, const char *line);
void cmd_continue(int id, const char *line);
void cmd_step(int id, const char *line);
void cmd_run_to_frame(int id, const char *line);
void cmd_synth_recurse(int id, const char *line);
void cmd_history(int id, const char *line);
void cmd_get_frame(int id, const char *line);
void cmd_frame_range(int id, const char *line);
void cmd_frame_timeseries(int id, const char *line);
void cmd_first_failure(int id, const char *line);
void cmd_set_snapshot(int id, const char *line);
void cmd_get_snapshots(int id, const char *line);
void cmd_read_frame_ram(int id, const char *line);
void cmd_frame_fingerprint(int id, const char *line);
void cmd_record_frame(int id, const char *line);
void cmd_record_frame_dump(int id, const char *line);
void cmd_record_reads_dump(int id, const char *line);
void cmd_get_registers(int id, const char *line);
void cmd_read_ram(int id, const char *line);
void cmd_write_ram(int id, const char *line);
void cmd_mem_words(int id, const char *line);
void cmd_savestate(int id, const char *line);
void cmd_savestate_status(int id, const char *line);

#ifdef __cplusplus
}
#endif
#endif
