/* The primitive executor: turns a complete drawing command (02h, 20h-9Fh) in gp0_cmd_buf into
 * renderer calls. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_PRIMITIVES_H
#define FERRULE_GPU_GPU_PRIMITIVES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Executes g_gpu.gp0_cmd_buf (already counted and recorded by the command processor). */
void gp0_execute_primitive(void);

/* Texture correction: the flag, and the counters calls, corrected triangles, correction disabled,
 * no source address and missing depth (each out address may be null). */
/* Perspective-correct texturing on or off; precise geometry tracking follows (with geometry
 * correction and precise NCLIP, which need it too). */
void gpu_texture_correction_set(int32_t on);
void gpu_pgxp_rederive_enable(void);
int32_t gpu_texture_correction_enabled(void);
void gpu_texture_correction_stats(uint64_t *calls, uint64_t *corrected, uint64_t *disabled, uint64_t *no_source,
                                  uint64_t *missing_depth);

/* The backdrop case's once-per-frame video test: its frame (-1 none) and answer. */
extern int32_t s_ws_fmv_frame_cache;
extern int32_t s_ws_fmv_cached;

#ifdef __cplusplus
}
#endif
#endif
