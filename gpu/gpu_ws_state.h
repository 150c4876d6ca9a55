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
/* A drawing command (20h-7Fh) of the command buffer joins the census (gpu_ws_diag.cpp). */
void ws_census_record(const uint32_t *words, uint8_t op);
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

/* The netplay local viewport (gpu_ws_native.cpp): requested by the host, and the local player's
 * half (1 right, 0 left). Its geometry: 1 when it applies; out pointers may be null and are
 * written also when it does not. Its VRAM x (0 when it does not apply), and the local half as the
 * wide target when the drawing area meets it. */
extern int32_t ws_local_viewport_cfg, ws_local_viewport_slot;
int32_t ws_local_viewport_layout(int32_t *base_x, int32_t *half_w, int32_t *wide_w, int32_t *margin);
int32_t ws_disp_x(void);
int32_t ws_local_viewport_draw_target(int32_t *x);
/* Native-wide presentation: the margin of a widening frame in mode 2 (0 otherwise); the display
 * as the wide target when the drawing area meets it; the HUD shift of an element at x, w (and of a
 * triangle's extent, applied); the stretch of a full-width backdrop quad, in place. */
int32_t ws_nw_offset(void);
/* x is one of the remembered framebuffer bases (the first four). */
int32_t ws_nw_fb_base_listed(uint32_t x);
int32_t ws_display_viewport_draw_target(int32_t *x);
int32_t ws_nw_hud_shift(int32_t x, int32_t w);
void ws_nw_hud_shift_vertices(int32_t xs[3]);
void ws_nw_backdrop_stretch_quad(int32_t xs[4], const int32_t ys[4]);

/* The automatic UI squash (gpu_ws_squash.cpp): the pre-pass list of the last ordering table, its
 * reject counters (opcode, not_axis, excluded, degenerate, too_big, cap, rank), the elements
 * dropped for their rank, the kept rank (FFFFh none), the dense flag and the transform counters;
 * the ordering-table rank of the command ring (FFFFh none). */
typedef struct WsUiEntry {
  uint32_t key;    /* grouping key, never 0 */
  int32_t x, w, y, h; /* box; x relative to ws_disp_x() */
  int32_t anchor;  /* absolute x the element is squeezed toward */
  int32_t root;    /* the entry's index when collected */
  uint32_t src;    /* guest address of the command & 1FFFFCh */
  uint16_t rank;
  int32_t y2, h2;
  uint8_t op;
} WsUiEntry;
typedef struct WsUiRankDrop {
  int32_t x, w, y, h;
  uint16_t rank;
  uint8_t op;
} WsUiRankDrop;
typedef struct WsUiGroupItem {
  uint32_t key;
  int32_t x, w, y, h, anchor, root;
} WsUiGroupItem;
extern WsUiEntry ws_ui_prepass[2048];
extern uint32_t ws_ui_prepass_count;
extern uint32_t ws_ui_reject[7];
extern WsUiRankDrop ws_ui_rankdrop[8];
extern uint32_t ws_ui_rankdrop_count;
extern uint16_t ws_ui_prepass_rank;
extern int32_t ws_auto_ui_dense;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
extern uint16_t gp0_ot_rank;
/* Squeezes of the current command: a rectangle (1 when done), a textured quad's four x, a
 * fixed-size square sprite (the new size, 0 unchanged). */
int32_t ws_auto_ui_transform_rect(int32_t *x, int32_t y, int32_t *w, int32_t h);
void ws_auto_ui_transform_quad(int32_t xs[4], const int32_t ys[4]);
int32_t ws_sprt_fixed_transform(int32_t *x, int32_t y, uint32_t size);
/* The four points are the corners of an upright rectangle of positive size, in any order. */
int32_t ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);
/* Groups and anchors items (dense: each alone at the centre); the thirds rule of one extent. */
void ws_ui_group_assign(WsUiGroupItem *items, uint64_t count, int32_t disp_w, int32_t dense);
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t disp_w);
/* Leaves the packet at address out of the squash for this frame and the next two. */
void gpu_ws_exclude_auto_ui_primitive(uint32_t address);

/* Background streaming (gpu_ws_bg2d.cpp): the refill switch, the frame of the last refill check,
 * the columns of the last refill and the count of stage clears. */
extern int32_t g_zol6_freshfix;
extern uint32_t g_zol6_refill_frame;
extern int32_t g_zol6_refill_cols;
extern int32_t g_zol6_void_generation;

#ifdef __cplusplus
}
#endif
#endif
