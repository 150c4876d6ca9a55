// Stand-in for gpu/gpu_widescreen (the widescreen engine) until it is built: mode 0, no site lists, every hook returns its input.
#include "gpu/gpu_widescreen.h"

extern "C" {
int32_t g_ws_bd_from_interp;
uint32_t g_ws_backdrop_lo;
uint32_t g_ws_backdrop_hi;

void psx_ws_note_gte_project(uint32_t) {}

int32_t psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_range_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int32_t psx_ws_is_backdrop_site(uint32_t) { return 0; }
int32_t psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int32_t psx_ws_cull_keep_site(uint32_t, uint32_t, int32_t, int32_t *) { return 0; }
int32_t psx_ws_aspect_cone_site(const CPUState *, uint32_t, uint32_t, int32_t, int32_t *) { return 0; }
int32_t psx_ws_angle_site(uint32_t, uint32_t, int32_t *) { return 0; }

int32_t psx_ws_x_margin(void) { return 0; }
int32_t psx_ws_activation_margin(void) { return 0; }
int32_t psx_ws_cull_slti(int32_t a, int32_t b) { return a < b; }
int32_t psx_ws_cull_slti_lower(int32_t a, int32_t b) { return a < (int32_t)(int16_t)b; }
int32_t psx_ws_cull_sltiu(int32_t a, uint32_t b) { return (uint32_t)(int32_t)(int16_t)a < b; }
int32_t psx_ws_cull_vxrange(int32_t a, int32_t b) { return (uint32_t)(uint16_t)a < (uint32_t)(int32_t)(int16_t)b; }
int32_t psx_ws_cull_bltz(int32_t a) { return a < 0; }
int32_t psx_ws_xclip_bound(int32_t bound) { return bound; }
int32_t psx_ws_player_x_bound(int32_t x) { return x; }
int32_t psx_ws_depth_bound(int32_t z) { return z; }
int32_t psx_ws_plane_nx(int32_t nx) { return nx; }
int32_t psx_ws_auto_cull_on(void) { return 0; }
int32_t psx_ws_is_cull_w_imm(int32_t) { return 0; }

int32_t psx_ws_backdrop_preload(void) { return 0; }
int32_t psx_ws_backdrop_value(int32_t value, int32_t, int32_t) { return value; }
int32_t psx_ws_backdrop_x(int32_t x) { return x; }
int32_t psx_ws_prim_in_backdrop(void) { return 0; }
void psx_ws_backdrop_ring_note(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                               uint32_t) {}

void gpu_ws_set_auto_ui_squash(int32_t) {}
void gpu_ws_set_full_2d(int32_t) {}
void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_ws_set_gte_game_mode(int32_t) {}
void gpu_ws_set_precise_nclip(int32_t) {}
void gpu_ws_set_gameplay_state_gate(uint32_t, const uint32_t *, int32_t) {}
void gpu_ws_set_non_gameplay_state_gate(uint32_t, const uint32_t *, int32_t) {}
void gpu_ws_set_nw_hud_corners(int32_t) {}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
void gpu_ws_set_nw_backdrop(int32_t) {}
void gpu_ws_set_nw_flat_backdrop(int32_t) {}
void gpu_ws_set_nw_phase_backdrop(int32_t) {}
void gpu_ws_set_nw_textured_edges(int32_t, int32_t) {}
void gpu_ws_set_signed_x_bound_sites(const uint32_t *, const uint32_t *, int32_t) {}
void gpu_ws_set_clear_reveal(int32_t) {}
void gpu_ws_set_cull_guard_pixels(int32_t) {}
void gpu_ws_set_activation_guard_pixels(int32_t) {}
void gpu_ws_set_explicit_cull_sites(const uint32_t *, int32_t, const uint32_t *, int32_t, const uint32_t *, int32_t) {}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t *, int32_t) {}
void gpu_ws_set_negsub_cull_sites(const uint32_t *, int32_t) {}
void gpu_ws_set_vxrange_cull_sites(const uint32_t *, int32_t) {}
void gpu_ws_set_depth_cull_sites(const uint32_t *, int32_t) {}
void gpu_ws_set_plane_nx_sites(const uint32_t *, int32_t) {}
void gpu_ws_set_xclip_load_sites(const uint32_t *, int32_t) {}
void gpu_ws_set_cull_keep_sites(const uint32_t *, const uint32_t *, const uint32_t *, int32_t) {}
void gpu_ws_set_angle_sites(const uint32_t *, const uint32_t *, int32_t) {}
void gpu_ws_set_aspect_cone(const uint32_t *, const uint32_t *, const int32_t *, const uint32_t *, const uint32_t *,
                            const uint32_t *, const uint32_t *, const uint32_t *, int32_t, uint32_t, uint32_t, int32_t,
                            int32_t, const uint32_t *, const uint32_t *, const uint32_t *) {}
void gpu_ws_set_auto_hooks(int32_t, int32_t) {}
void gpu_ws_set_cull_imms(const int32_t *, int32_t, const int32_t *, int32_t) {}
void psx_ws_set_backdrop_sites(const uint32_t *, int32_t) {}

void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_restore_linked_list_rank(uint16_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}

int32_t ws_mode;
int32_t ws_clear_reveal;
void ws_nw_sync_target(void) {}

int32_t gpu_ws_present_native_43(void) { return ws_mode == 0; }
int32_t ws_native_wide_active(void) { return 0; }
int32_t ws_nw_extra(void) { return 0; }
void gpu_ws_configure(int32_t, int32_t, uint32_t, int32_t, int32_t) {}
}


extern "C" {
int32_t g_ws_native_wide;
uint32_t g_ws_anchor_addr;
int32_t g_ws_hud_sprt;
int32_t g_ws_engaged;
}
