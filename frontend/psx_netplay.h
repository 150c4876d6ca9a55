/* Netplay: the configuration record, pad normalisation, the Start-button diagnostics and the
 * session, rollback and scheduler operations. No transport is built in: no session ever starts,
 * so every session query answers "none". Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_NETPLAY_H
#define FERRULE_FRONTEND_PSX_NETPLAY_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration start-up fills: defaults, then the environment, then the command line. */
typedef struct NetplayConfig {
  int enabled;       /* request a session */
  int slot;          /* this peer's seat */
  int slots;         /* number of seats */
  int input_player;  /* which player's input this peer drives, -1 = its own seat */
  int delay;         /* input delay in ticks */
  int prediction;    /* prediction window */
  int force_turn;    /* relayed connectivity only */
  int transport;     /* 0 none, 1 ICE, 2 LAN */
  int mode;          /* 0 delay-based lockstep, 1 rollback */
  uint32_t session_id;
  char bind[64];     /* local address:port */
  char peer[64];     /* remote address:port */
} NetplayConfig;

/* One peer's input for one tick. */
typedef struct NetplayLocalPad {
  uint16_t buttons; /* active low, 0xFFFF = nothing pressed */
  uint8_t lx, ly, rx, ry; /* 0x80 = centre */
  uint8_t analog;   /* 1 in analog mode */
  uint8_t valid;    /* 1 once filled */
} NetplayLocalPad;

/* ---- frontend/psx_netplay.cpp: configuration, pads, diagnostics ------------------------ */
void psx_netplay_config_defaults(NetplayConfig *cfg);
void psx_netplay_apply_env(NetplayConfig *cfg);
void psx_netplay_normalize_pad(NetplayLocalPad *pad);
int psx_netplay_release_pads(void);

int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
int psx_start_consumer_enabled(void);
int psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int ignore, uint32_t sim, uint16_t buttons);

/* Host-side session flags. */
extern int g_netplay_from_lobby;        /* ending the session returns to the lobby */
extern int g_netplay_vsync_forced_off;  /* vsync was switched off for the session */
extern char g_np_diag_arch[32];         /* the session's diagnostic text */
/* Ends the session: back to the lobby, or the process ends with status 0. */
void netplay_soft_exit(const char *reason);

/* ---- frontend/psx_netplay_barrier.cpp: the tick barrier -------------------------------- */
/* Waits until the session admits the next tick; word is a pad word to stage, or -1 to sample
 * the local devices. Entered only while a session runs. */
void netplay_barrier_admit(int word);
/* Its timing counters (PSX_NETPLAY_TIMING), read by the frame-rate line. */
extern int s_np_timing_enabled;
extern uint64_t s_np_last_admit_end, s_np_guest_ticks, s_np_admit_ticks, s_np_timing_frames;

/* ---- session operations (no session in this build) ------------------------------------ */
int psx_netplay_active(void);          /* nonzero while a session runs */
int psx_netplay_is_resimulating(void); /* nonzero while frames are replayed after a rollback */
/* The snapshot poll at the block-end safe point. */
void psx_netplay_poll_snap(CPUState *cpu, uint32_t pc);
int psx_netplay_start(const NetplayConfig *cfg);
int psx_netplay_is_running(void);
int psx_netplay_is_host(void);
int psx_netplay_in_load_barrier(void);
int psx_netplay_consume_load_apply_failed(void);
int psx_netplay_needs_local_sample(void);
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local, uint32_t *remote);
int psx_netplay_peer_disconnected(uint32_t timeout_ms);
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_input_player(void);
int psx_netplay_catchup_budget(void);
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
int psx_netplay_ice_failed(void);
int psx_netplay_remote_lead(void);
uint32_t psx_netplay_resolved_through(void);
uint32_t psx_netplay_hash_confirm_through(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_local_slot(void);
int psx_netplay_poll_admit(void);
int psx_netplay_input_delay(void);
uint32_t psx_netplay_running_liveness_timeout_ms(void);
const char *psx_netplay_transport_name(void);
int psx_netplay_live_pad_buttons(uint16_t *word);
void psx_netplay_admit_wait_info(char *text, size_t size, uint32_t *sim, int *lead);
int psx_netplay_diag_snapshot(char *text, size_t size, uint32_t *a, uint32_t *b);
void psx_netplay_shutdown(void);
void psx_netplay_cold_reset(void);
void psx_netplay_bind_guest_saves(void);
void psx_netplay_bind_cpu(CPUState *cpu);
void psx_netplay_stage_local(const NetplayLocalPad *pad);
void psx_netplay_pad_trace_dev(int player, uint16_t buttons, int analog);
void psx_netplay_on_rb_snap_loaded(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);
void psx_netplay_cd_bisect_arm(void);
void psx_netplay_touch_peer_liveness(void);
void psx_netplay_pump(void);
void psx_netplay_finish_frame(void);
void psx_netplay_catchup_consume_frame(void);
void psx_netplay_wait_recv(uint32_t ms);
void psx_netplay_diag_tick(void);
void psx_netplay_timesync_on_episode_boundary(void);

/* ---- frontend/psx_netplay_rb.cpp: rollback (never active) ------------------------------- */
int psx_netplay_rb_top_level_resume_active(void);
int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *pc);
int psx_netplay_rb_begin_rewind(void);
int psx_netplay_rb_tip_extend(void);
int psx_netplay_rb_rewind_suppressed(void);
int psx_netplay_rb_fmv_defer_rewind(void);
int psx_netplay_rb_fmv_media_active(void);
int psx_netplay_rb_lockstep_no_invent(void);
int psx_netplay_rb_fmv_settle_active(void);
int psx_netplay_rb_fmv_desync_hold(void);
int psx_netplay_rb_post_fmv_heal_eligible(void);
int psx_netplay_rb_fmv_episode_unsafe(void);
int psx_netplay_rb_media_kf_probe_match(void);
int psx_netplay_rb_media_kf_on_ready(void);
int psx_netplay_rb_media_kf_busy(void);
int psx_netplay_rb_take_promote_sweep(void);
int psx_netplay_rb_fmv_unlock_grace_active(void);
int psx_netplay_rb_boot_dig0_gate(void);
int psx_netplay_rb_active(void);
int psx_netplay_rb_is_resimulating(void);
int psx_netplay_rb_tip_holding(void);
uint32_t psx_netplay_rb_episode_target(void);
int psx_netplay_rb_tip_hold_invent_slack(void);
int psx_netplay_rb_tip_hold_rereplay_pending(void);
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
int psx_netplay_rb_tip_runway(void);
int psx_netplay_rb_ignore_peer_frame_commit(void);
int psx_netplay_rb_abort_resim_core_mismatch(void);
int psx_netplay_rb_load_pending(void);
int psx_netplay_rb_baseline_fork_cap(void);
int psx_netplay_rb_try_admit(void);
uint32_t psx_netplay_rb_confirmed_frontier(void);
uint32_t psx_netplay_rb_confirmed_remaining(void);
uint32_t psx_netplay_rb_episode_count(void);
uint32_t psx_netplay_rb_take_replay_ticks(void);
uint64_t psx_netplay_rb_replay_ticks_total(void);
int psx_netplay_rb_phase(void);
uint32_t psx_netplay_rb_snap_count(void);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
uint32_t psx_netplay_rb_rtt_estimate_ms(void);
void psx_netplay_rb_bind(void);
void psx_netplay_rb_start(void);
void psx_netplay_rb_shutdown(void);
void psx_netplay_rb_cold_reset(void);
void psx_netplay_rb_poll(void);
void psx_netplay_rb_flush_resume(void);
void psx_netplay_rb_request_snap(void);
void psx_netplay_rb_clear_fmv_desync_hold(void);
void psx_netplay_rb_request_post_fmv_heal_kf(void);
void psx_netplay_rb_poll_replay_stall(void);
void psx_netplay_rb_pump(void);
void psx_netplay_rb_boot_dig0_note_local(void);
void psx_netplay_rb_boot_dig0_note_peer(void);
void psx_netplay_rb_tip_hold_block_quiet(void);
void psx_netplay_rb_finish_frame(void);
void psx_netplay_rb_ownership_step(void);
/* Copies src to dst with pc 0 (both must be given). */
void psx_netplay_rb_cpu_for_present_digest(CPUState *dst, const CPUState *src);

/* ---- the tick scheduler (no callers in this build) -------------------------------------- */
uint32_t np_sched_wire_for_sim(uint32_t sim);
int np_sched_real_delay_enabled(void);
int np_sched_pre_admit(void);
int np_sched_on_remote_miss(uint32_t sim, int a, int b, int c, int d, const char **why);
const char *np_sched_admit_stall_tag(void);
void np_sched_bind(void);
void np_sched_reset_session(void);
void np_sched_sync_delay_from_session(void);
void np_sched_note_remote_hit(uint32_t sim);
void np_sched_post_admit(void);
void np_sched_set_admit_stall(const char *tag);
void np_sched_clear_admit_stall(void);
void np_sched_note_mispredict(uint32_t sim);
void np_sched_note_episode_boundary(uint32_t sim);
void np_sched_arm_absurd_invent_catchup(void);

#ifdef __cplusplus
}
#endif
#endif
