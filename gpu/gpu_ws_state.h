/* The widescreen engine's state shared between its own files (configuration and margins, aspect
 * cone, sprite tags) and read by the primitive executor between guest instructions. Frames are
 * the low 32 bits of the host frame counter; an age is the unsigned difference now - stamp.
 * Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_WS_STATE_H
#define FERRULE_GPU_GPU_WS_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mode and aspect (gpu_ws_configure). ws_mode itself is declared in gpu/gpu_widescreen.h. */
extern int32_t ws_cfg_num, ws_cfg_den; /* configured target aspect, 4:3 until configured */
extern int32_t ws_xnum, ws_xden;       /* projection X ratio; 1:1 means no projection widening */
extern uint32_t ws_anchor_addr;        /* guest address of the sprite anchor half-word; 0 no tags */
extern int32_t ws_hud_sprt;            /* squash untagged HUD sprites by screen third */

/* Single settings read by the GPU and the renderers. */
extern int32_t ws_full_2d, ws_gte_game_mode_cfg, ws_precise_nclip_cfg, ws_auto_ui_squash;
extern int32_t ws_auto_cull_on_cfg, ws_auto_backdrop_on_cfg;
extern int32_t ws_cull_guard_pixels, ws_activation_guard_pixels, ws_margin_override;
extern int32_t ws_nw_hud_corners, ws_nw_hud_tag_rects, ws_nw_backdrop, ws_nw_flat_backdrop;
extern int32_t ws_nw_phase_backdrop, ws_nw_textured_edges, g_ws_tex_edge_pct;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;

/* Frame stamps (initially -1000, so no age is small at start-up) and per-frame counts. */
extern uint32_t ws_last_tag_stamp;
extern uint32_t ws_gte_frame, ws_gte_count, ws_gte_prev_verts, ws_last_gte_stamp;
extern uint32_t ws_last_world3d_stamp, ws_sust_world3d_stamp;
extern uint32_t ws_last_3d_stamp;
extern uint32_t ws_ovh_frame, ws_ovh_count, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;

/* Aspect-cone and angle statistics (zeroed by their setters). */
extern uint64_t ws_aspect_cone_calls, ws_aspect_cone_43_identity, ws_aspect_cone_vanilla_keep,
    ws_aspect_cone_visible_keep, ws_aspect_cone_guard_keep, ws_aspect_cone_hysteresis_keep,
    ws_aspect_cone_outside_reject, ws_aspect_cone_queue_reject;
extern uint32_t ws_aspect_cone_queue_highwater[3];
extern uint64_t ws_angle_calls, ws_angle_43_identity;
extern int32_t ws_angle_max_vanilla, ws_angle_max_widened;

/* Backdrop hooks: the diagnostic margin (negative whole row, positive widen columns, 0 off), the
 * diagnostic primitive filter (mode 0 off, 1-8), its match counters, and the frame's GP0 source
 * range. The ring's entry back (0 the newest): 0 when there is none. */
extern int32_t g_ws_bd_margin;
extern int32_t g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
extern uint64_t s_dbg_match_n, s_dbg_match_tagged;
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
int32_t ws_backdrop_ring_entry(uint32_t back, uint32_t *frame, uint32_t *pc, int32_t *k, int32_t *o, int32_t *fin);

/* The current frame. */
uint32_t ws_now(void);
/* The widening margin in GPU pixels per side (0: no widening this frame). */
int32_t psx_ws_x_margin(void);
/* Whether the current GP0 command came from a tagged sprite packet (gpu_ws_tags.cpp). */
int32_t psx_ws_prim_is_tagged(void);
/* 1 and *anchor = the tag's anchor when projection widening squeezes this frame and the current
 * command is tagged; else 0. */
int32_t ws_tagged_anchor(int32_t *anchor);
/* Phase bookkeeping of one GP0 opcode: a new frame restarts it, a Gouraud polygon ends it. */
void ws_bg_phase_note(uint32_t opcode);
/* Overhang counting of one untagged polygon by its smallest and largest raw vertex x. */
void ws_note_overhang(int32_t min_x, int32_t max_x);
/* Tells the interpreter that site lists or automatic hooks changed (its per-address answers are
 * stale), and whether any is set at all. */
void ws_sites_changed(void);
/* Whether aspect-cone or angle sites are configured (gpu_ws_cone.cpp). */
int32_t ws_cone_lists_any(void);
/* Clears the aspect cone's per-object state, latch and statistics (gpu_ws_cone.cpp). */
void ws_cone_reset(void);

/* Stand-ins of the engine's neighbours not built yet (gpu/stubs/gpu_widescreen.cpp): the netplay
 * local viewport's geometry (0: it does not apply; out pointers may be null) and the native-wide
 * margin of a widening frame in mode 2. */
int32_t ws_local_viewport_layout(int32_t *base_x, int32_t *half_w, int32_t *wide_w, int32_t *margin);
int32_t ws_nw_offset(void);

#ifdef __cplusplus
}
#endif
#endif
