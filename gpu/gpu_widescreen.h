/* The widescreen engine: the site lists of game code and the widening hooks that the MIPS
 * interpreter applies to RAM code. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_WIDESCREEN_H
#define FERRULE_GPU_GPU_WIDESCREEN_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The GTE projected n vertices. */
void psx_ws_note_gte_project(uint32_t n);

/* The hooks translated code calls at its sites (compare results, bounds, angles, the backdrop x,
 * the sprite tag) are declared in core/psx_abi.h. */

/* Site lists: 1 when pc & 0x1FFFFFFF is listed (the signed-x-bound list also matches the word). */
int32_t psx_ws_is_cull_bias_site(uint32_t pc);
int32_t psx_ws_is_cull_slti_site(uint32_t pc);
int32_t psx_ws_is_cull_range_site(uint32_t pc);
int32_t psx_ws_is_cull_slti_lower_site(uint32_t pc);
int32_t psx_ws_is_cull_negsub_site(uint32_t pc);
int32_t psx_ws_is_cull_vxrange_site(uint32_t pc);
int32_t psx_ws_is_cull_depth_site(uint32_t pc);
int32_t psx_ws_is_cull_plane_nx_site(uint32_t pc);
int32_t psx_ws_is_cull_xclip_load_site(uint32_t pc);
int32_t psx_ws_is_backdrop_site(uint32_t pc);

/* Aspect cone and angles: the cull result to use (0 keeps), whether a point lies in the widened
 * cone, and a q12 angle widened for the current margin or a given one. */
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t game_result, uint32_t object, int32_t x, int32_t y, int32_t z);
int32_t psx_ws_aspect_cone_contains(int32_t x, int32_t y, int32_t z, int32_t fx, int32_t fy, int32_t fz,
                                    int32_t cosine_threshold, int32_t margin);
int32_t psx_ws_angle_widen(int32_t angle_q12);
int32_t psx_ws_widen_angle_q12(int32_t angle_q12, int32_t margin);

/* Margins and widened comparisons. */
int32_t psx_ws_cull_sltiu(int32_t a, uint32_t b);
int32_t psx_ws_cull_bltz(int32_t a);
int32_t psx_ws_auto_cull_on(void);
int32_t psx_ws_is_cull_w_imm(int32_t value);
uint32_t psx_ws_cull_keep_result(uint32_t game_result, int32_t keep);
/* Screen-cull recognisers over instruction words: a compare against a screen width and one
 * against a height; the BLTZ at index i opening a screen test. */
int32_t psx_ws_func_has_screen_cull(const uint32_t *words, int32_t n);
int32_t psx_ws_cull_bltz_at(const uint32_t *words, int32_t n, int32_t i);

/* Backdrops. */
int32_t psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_value(int32_t value, int32_t is_upper, int32_t extent);
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t k, int32_t wc, int32_t o, int32_t fin, int32_t ext,
                               int32_t cam, int32_t cnt, uint32_t base, uint32_t dl);
extern int32_t g_ws_bd_from_interp; /* the last backdrop bound came from the interpreter */
extern uint32_t g_ws_backdrop_lo;   /* guest range of the backdrop's packet window */
extern uint32_t g_ws_backdrop_hi;
/* The primitive being drawn in native-wide mode: 1 stretch as backdrop, 2 textured edge, 0 leave. */
int32_t psx_ws_prim_in_backdrop(void);

/* The engine's state start-up sets and reports: native-wide rendering, the sprite anchor address
 * (0: no sprite tags), HUD sprite squashing, and whether the engine has engaged (at game entry). */
extern int32_t g_ws_native_wide;
extern uint32_t g_ws_anchor_addr;
extern int32_t g_ws_hud_sprt;
extern int32_t g_ws_engaged;

/* Configuration from game.toml's [widescreen], set once by start-up in this order. Arrays are a
 * pointer and a count; none is kept. */
void gpu_ws_set_auto_ui_squash(int32_t on);
void gpu_ws_set_full_2d(int32_t on);
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_set_gte_game_mode(int32_t on);
void gpu_ws_set_precise_nclip(int32_t on);
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int32_t n);
void gpu_ws_set_non_gameplay_state_gate(uint32_t addr, const uint32_t *values, int32_t n);
void gpu_ws_set_nw_hud_corners(int32_t on);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
void gpu_ws_set_nw_backdrop(int32_t on);
void gpu_ws_set_nw_flat_backdrop(int32_t on);
void gpu_ws_set_nw_phase_backdrop(int32_t on);
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t scale_pct);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *addrs, const uint32_t *expected, int32_t n);
void gpu_ws_set_clear_reveal(int32_t on);
void gpu_ws_set_cull_guard_pixels(int32_t pixels);
void gpu_ws_set_activation_guard_pixels(int32_t pixels);
void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int32_t bias_count, const uint32_t *slti, int32_t slti_count,
                                    const uint32_t *range, int32_t range_count);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t *addrs, int32_t n);
void gpu_ws_set_negsub_cull_sites(const uint32_t *addrs, int32_t n);
void gpu_ws_set_vxrange_cull_sites(const uint32_t *addrs, int32_t n);
void gpu_ws_set_depth_cull_sites(const uint32_t *addrs, int32_t n);
void gpu_ws_set_plane_nx_sites(const uint32_t *addrs, int32_t n);
void gpu_ws_set_xclip_load_sites(const uint32_t *addrs, int32_t n);
void gpu_ws_set_cull_keep_sites(const uint32_t *addrs, const uint32_t *expected, const uint32_t *results, int32_t n);
void gpu_ws_set_angle_sites(const uint32_t *addrs, const uint32_t *expected, int32_t n);
void gpu_ws_set_aspect_cone(const uint32_t *addrs, const uint32_t *expected, const int32_t *cosine_thresholds,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *y_regs,
                            const uint32_t *z_regs, const uint32_t *queue_guard, int32_t n, uint32_t forward_addr,
                            uint32_t object_type_offset, int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t *count_addrs3, const uint32_t *capacities3, const uint32_t *type_masks3);
void gpu_ws_set_auto_hooks(int32_t auto_cull, int32_t auto_backdrop);
void gpu_ws_set_cull_imms(const int32_t *w, int32_t nw, const int32_t *h, int32_t nh);
void psx_ws_set_backdrop_sites(const uint32_t *addrs, int32_t n);
/* Diagnostics: a margin replacing every computed one (-1 restores them); no tag exemption of the
 * HUD shift (returns the flag). The flat-backdrop option the OpenGL renderer reads. */
void gpu_ws_set_margin_override(int32_t pixels);
int32_t gpu_ws_set_nw_hud_tag_rects(int32_t on);
int32_t gpu_ws_nw_flat_backdrop_enabled(void);
/* Background streaming: parent-layer scroll links (returns the flag); the refill switch (returns
 * it), its state, the columns of the last refill, and a comparison of the rings with the tile map
 * (tiles compared; *bad the mismatches). */
int32_t gpu_ws_bg2d_set_parent_links(int32_t flag);
int32_t gpu_ws_zol6_set_freshfix(int32_t on);
int32_t gpu_ws_zol6_freshfix_get(void);
int32_t gpu_ws_zol6_refill_cols(void);
int32_t gpu_ws_zol6_validate(int32_t *bad);

/* Around a DMA linked-list walk of an ordering table: a walk starts / ends or is abandoned (the
 * rank becomes none); the whole list at start is inspected before it is walked (nothing in guest
 * memory changes); the rank is set when a walk resumes from a snapshot; each node is notified as
 * it is sent or found empty (words 0: the rank advances). */
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_prepass_linked_list(uint32_t start);
void gpu_ws_restore_linked_list_rank(uint16_t rank);
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t words);

/* The GPU's questions: the mode (0 off, 1 projection widening, 2 native wide), the clear-reveal
 * option, and the native-wide render target's resync after the drawing area changed. */
extern int32_t ws_mode;
extern int32_t ws_clear_reveal;
void ws_nw_sync_target(void);

/* Presentation's questions: the GPU wants this frame shown as native 4:3; the game draws natively
 * wide now; the pixels a native-wide picture adds to the display width. And the projection the
 * host applies: aspect num:den, the sprite anchor, HUD squashing and the mode (0, 1, 2 as above). */
int32_t gpu_ws_present_native_43(void);
int32_t ws_native_wide_active(void);
/* This frame is gameplay (state gates, then the 2D and GTE options, then recent sprite tags);
 * precise NCLIP applies now; the display width all widening is based on. */
int32_t ws_game_mode(void);
int32_t gpu_ws_precise_nclip_enabled(void);
int32_t ws_disp_w(void);
int32_t ws_nw_extra(void);
/* The width of the presented picture: the display width plus both native-wide margins, or the
 * local viewport's widened width. */
int32_t ws_nw_present_width(void);
/* The netplay local viewport: switched on (1, the local player's slot) or off (0, 0) by the host;
 * the widened width and VRAM x of the local half while it applies (else 0). */
void gpu_ws_set_netplay_local_viewport(int32_t enable, int32_t slot);
int32_t gpu_ws_netplay_local_viewport_width(void);
int32_t gpu_ws_netplay_local_viewport_base_x(void);
void gpu_ws_configure(int32_t num, int32_t den, uint32_t anchor_addr, int32_t hud_sprt, int32_t mode);

/* ---- diagnostics (gpu_ws_diag.cpp unless said) ------------------------------------------- */
/* The engine's status record, fields in the order gpu_state prints them. */
typedef struct GpuWsDebugInfo {
  int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin;
  int32_t squash[2];
  int32_t mode, nw_extra;
  uint64_t cur_frame;
  uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
  int32_t auto_ui_configured, auto_ui_dense, ot_rank;
  uint64_t auto_ui_candidates, auto_ui_transforms;
  uint64_t cone_calls, cone_identity_43, cone_vanilla_keep, cone_visible_keep, cone_guard_keep,
      cone_hysteresis_keep, cone_outside_reject, cone_queue_reject;
  uint32_t cone_queue_highwater[3];
  uint64_t angle_calls, angle_identity_43;
  int32_t angle_max_vanilla, angle_max_widened;
} GpuWsDebugInfo;
void gpu_ws_get_debug(GpuWsDebugInfo *out);
/* One aspect-cone site's counters (gpu_ws_cone.cpp): 1 for a configured site. */
typedef struct GpuWsConeSiteDebug {
  uint32_t address; /* the site's address | 80000000h */
  uint64_t counters[8];
} GpuWsConeSiteDebug;
int32_t gpu_ws_get_aspect_cone_site_debug(uint32_t address, GpuWsConeSiteDebug *out);
/* The census of drawn primitives (off unless PSX_WS_CENSUS, the debug server or its command turned
 * it on; -1 until the switch is read): on/off (returned), entries ever written, and a CSV of the
 * retained entries of frames from..to written as a new file of that bare name in the diagnostics
 * folder: rows written, 0 without a census (no file), -1 when the name is not a bare file name or
 * the file cannot be created (it never replaces one). */
extern int32_t ws_census_on;
int32_t gpu_ws_census_set(int32_t on);
uint64_t gpu_ws_census_seq(void);
int32_t gpu_ws_census_dump(uint32_t from_frame, uint32_t to_frame, const char *name);
/* JSON fragments (members without braces) of the backdrop ring (gpu_ws_tags.cpp) and of the last
 * UI pre-pass; the length written. */
int32_t psx_ws_backdrop_ring_json(char *buf, int32_t size);
int32_t psx_ws_ui_groups_json(char *buf, int32_t size);
/* Publishes the backdrop filter's match counters of the frame and clears them (gpu_ws_tags.cpp). */
extern uint64_t g_dbg_match_n, g_dbg_match_tagged;
void psx_ws_dbg_gate_frame_snapshot(void);

#ifdef __cplusplus
}
#endif
#endif
