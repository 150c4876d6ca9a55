/* What the debug server's command handlers use: the table row, the reply writer, the request
 * value parsers and escaping, the file-name rule, the thread-trace entry text and the phase
 * sampler's stores. Handlers run on the emulation thread inside debug_server_poll.
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_SERVER_CMD_H
#define FERRULE_DEBUG_DEBUG_SERVER_CMD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_REQUEST_MAX 8191u        /* characters of a request line */
#define DEBUG_REPLY_MAX   0x4000000u   /* a reply never passes 64 MiB */

/* One row of the command table: the name and its handler (request id, request line). */
typedef void (*DebugCommandFn)(int id, const char *line);
typedef struct DebugCommand {
  const char *name;
  DebugCommandFn handler;
} DebugCommand;

/* The table, ended by a row whose name is null (debug/debug_server.cpp). */
extern const DebugCommand s_commands[];
/* The handler of name, or null. */
DebugCommandFn debug_server_find_command(const char *name);
/* The rows of every command table in search order, at most max of them into out (may be null);
 * returns how many there are. */
size_t debug_server_command_list(const DebugCommand **out, size_t max);

/* ---- the reply writer (only while a command runs) ---------------------------------------- */
/* Appends text and a newline to the reply. */
void debug_server_send_line(const char *text);
/* The same for a printf text. */
void debug_server_send_fmt(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* The failure envelope {"id":N,"ok":false,"error":"text"}. */
void debug_server_send_error(int id, const char *text);
/* Marks the running request answered now (quit: its reply goes out before the process ends). */
void debug_server_answer_now(void);

/* ---- request values ------------------------------------------------------------------------ */
/* The value of "key" (first occurrence anywhere), C base-0 notation, saturating to 32 bits. */
int json_get_int(const char *line, const char *key, int def);
/* The value of "key" into buf; null (buf untouched) when the key is absent. A bare token of
 * digits only becomes "0x..." text. */
char *json_get_str(const char *line, const char *key, char *buf, size_t size);
/* A guest address in the handlers' convention: 1 with *out set when "key" is present. */
int debug_get_addr(const char *line, const char *key, uint32_t *out);
/* 1 when v lies in lo ... hi; otherwise answers the request with "<key> out of range (lo..hi)"
 * and returns 0, so a handler checks a number it takes with
 *   if (!debug_arg_in_range(id, "n", n, 1, 4096)) return; */
int debug_arg_in_range(int id, const char *key, long long v, long long lo, long long hi);
/* Escapes in into out (1024 bytes) for a JSON string; null gives "". */
void json_escape_string(char *out, const char *in);
/* [ "0x%08X", ... ] into buf at *pos, stopping within 16 bytes of the end; ] is always written. */
void append_word_array(char *buf, size_t size, size_t *pos, const uint32_t *values, size_t count);

/* ---- files the commands write ----------------------------------------------------------------
 * A request's path is a bare name in the working folder: letters, digits, '.', '_' and '-', not
 * starting with '.'. The file is written to a temporary and renamed into place. */
int debug_file_name_ok(const char *name);
/* 1 when written; 0 for a refused name or a failed write (the command answers its own
 * open-failure text). */
int debug_write_file(const char *name, const void *data, size_t len);

/* ---- thread-trace entries (the thread_trace command and the freeze dumps) ------------------- */
typedef struct ThreadTraceEntry {
  uint64_t seq;
  uint32_t kind;
  uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc;
  uint32_t ra, sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc;
  uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3;
  uint32_t saved_sp, saved_ra, saved_pc, saved_sr;
  uint32_t task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
  uint8_t in_exc;
} ThreadTraceEntry;
const char *thread_kind_name(uint32_t kind);
/* Appends e as a JSON object at pos within size (a comma first unless first); the new position. */
size_t append_thread_entry(char *buf, size_t pos, size_t size, const ThreadTraceEntry *e, int first);

/* ---- the phase sampler (filled once a millisecond, read by the profile commands) ------------ */
#define PHASE_BUCKETS  64
#define PHASE_HOT_SLOTS 4096
#define PHASE_HOT_PROBES 16
typedef struct PhaseBucket {
  uint64_t second;  /* the second since boot it belongs to */
  uint32_t samples, interp, native, statik, gpu, exc;
} PhaseBucket;
typedef struct PhaseHotSlot {
  uint32_t addr;    /* 0: empty */
  uint64_t count;
} PhaseHotSlot;
typedef struct PhaseHotSet {
  PhaseHotSlot slot[PHASE_HOT_SLOTS];
  uint64_t total;
  uint64_t dropped;
} PhaseHotSet;
typedef struct PhaseSamplerState {
  PhaseBucket bucket[PHASE_BUCKETS];  /* (seconds since boot) & 63 */
  uint64_t samples, interp_samples;
  PhaseHotSet native_set, static_set;
} PhaseSamplerState;
extern PhaseSamplerState g_phase_sampler;
/* Counts addr in set: raised where it is held, else taken by the first empty of its 16 probe
 * slots, else dropped. */
void phase_hot_count(PhaseHotSet *set, uint32_t addr);

/* ---- test seams --------------------------------------------------------------------------- */
/* How long the io thread waits for the emulation thread before the busy reply (30000 ms), in
 * waits of at most 1000 ms. */
void debug_server_set_busy_timeout_ms(uint32_t ms);

#ifdef __cplusplus
}
#endif
#endif
