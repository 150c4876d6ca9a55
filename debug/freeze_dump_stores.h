/* The debug server's stores as the freeze dumps show them: one JSON array per store, each
 * writer (file, cap), a null file writing nothing and an absent or empty store printing [].
 * The writers are debug/debug_freeze_stores.cpp. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_FREEZE_DUMP_STORES_H
#define FERRULE_DEBUG_FREEZE_DUMP_STORES_H

#include <stdint.h>

#include "debug/freeze_heartbeat.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The all-writes ring and the write trace (write traces and watchpoints). */
void debug_server_freeze_dump_wtrace_all_json(FreezeDumpFile *f, uint32_t cap);
void debug_server_freeze_dump_wtrace_json(FreezeDumpFile *f, uint32_t cap);
/* The frame history (session and frame commands). */
void debug_server_freeze_dump_frame_history_json(FreezeDumpFile *f, uint32_t cap);
/* The BIOS thread trace (the transport's store). */
void debug_server_freeze_dump_thread_trace_json(FreezeDumpFile *f, uint32_t cap);
/* The restore trace and the function-entry ring (CPU, BIOS and dispatch traces). */
void debug_server_freeze_dump_restore_trace_json(FreezeDumpFile *f, uint32_t cap);
void debug_server_freeze_dump_fn_entry_json(FreezeDumpFile *f, uint32_t cap);

/* The transport's reply-sending time in ms and its dropped clients (always 0). */
uint64_t debug_server_get_tcp_stall_ms(void);
int debug_server_get_tcp_drops(void);

/* The windows the writers show, over a ring of `slots` records of which `counter` were made.
 * A ring with a head (the next slot): n = the smallest of counter, slots and cap, starting at
 * slot counter - n while counter < slots, else at (head - n) mod slots; returns n and the first
 * slot. A ring whose slot is the record number mod slots passes head = counter mod slots. */
uint64_t freeze_dump_ring_window(uint64_t counter, uint64_t slots, uint64_t head, uint32_t cap, uint64_t *first_slot);
/* Numbered records (each slot keeps its own number, shown only when it matches): the numbers
 * from max(counter - slots, 0), raised to counter - cap when cap < counter, up to counter - 1;
 * returns how many and the first number. */
uint64_t freeze_dump_numbered_window(uint64_t counter, uint64_t slots, uint32_t cap, uint64_t *first_number);

#ifdef __cplusplus
}
#endif
#endif
