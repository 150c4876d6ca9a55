/* The widescreen engine. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_WIDESCREEN_H
#define FERRULE_GPU_GPU_WIDESCREEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The GTE projected n vertices. */
void psx_ws_note_gte_project(uint32_t n);

/* Around a DMA linked-list walk of an ordering table: a walk starts / ends or is abandoned (the
 * rank becomes none); the whole list at start is inspected before it is walked (nothing in guest
 * memory changes); the rank is set when a walk resumes from a snapshot; each node is notified as
 * it is sent or found empty (words 0: the rank advances). */
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_restore_linked_list_rank(uint16_t rank);
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words);

#ifdef __cplusplus
}
#endif
#endif
