// Netplay: the configuration record, pad normalisation, the Start-button diagnostics, the soft
// exit and the session operations. No transport is built in, so no session ever starts.
#include "frontend/psx_netplay.h"

#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/psx_run.h"
#include "core/env_switches.h"
#include "core/sio/sio.h"
#include "debug/crash_trace.h"
#include "frontend/frame_pacing.h"
#include "frontend/psx_netplay_session.h"
#include "frontend/startup_hooks.h"

extern "C" {

// Fills and adjusts a netplay configuration, cleans up pad samples, prints Start-button traces and
// routes session calls. Some operations go through one table of function pointers, the offline
// table until another is installed; the rest, the tick scheduler included, give fixed answers or
// do nothing. The Start traces share cached switches and line counters that can be reset together.
// Soft exit shuts down the session in force, then ends the process or asks for the lobby,
// depending on the flag below.
int g_netplay_from_lobby;
int g_netplay_vsync_forced_off;
char g_np_diag_arch[32] = "off";

} // extern "C"

namespace {

// strtol's reading: leading blanks and a sign, stops at the first non-digit, no digits gives 0.
int read_int(const char *v) { return (int)std::strtol(v, nullptr, 10); }
uint32_t read_uint(const char *v) { return (uint32_t)std::strtoul(v, nullptr, 10); }

// Cuts at 63 characters and always terminates, so a longer address loses its tail; the array
// reference makes the compiler reject a field of another size. v must not be null.
void copy_field(char (&dst)[64], const char *v) {
  std::snprintf(dst, sizeof dst, "%.63s", v);
}

// The Start diagnostics: each on only when its value is exactly "1"; read once, -1 = not read.
struct StartSwitch {
  PsxEnvSwitch sw;
  const char *message; // written once when found on; null for none
  int cached;
};

// Indexed by the enum below, so the rows and the enum names must stay in the same order.
StartSwitch s_switches[] = {
    {PSX_ENV_START_BISECT,
     "ferrule: start-bisect ON (PSX_START_BISECT=1 \xE2\x80\x94 every SDL/cap/stage/sio Start sample; hold "
     "Start 1s offline + online; compare streams)",
     -1},
    {PSX_ENV_START_BISECT_NO_GC_UPDATE_IN_ADMIT, "ferrule: start-bisect NO GameControllerUpdate in admit spin", -1},
    {PSX_ENV_START_BISECT_NO_TIPHOLD_CAPTURE, "ferrule: start-bisect NO TipHold capture refresh", -1},
    {PSX_ENV_START_BISECT_NO_CATCHUP, "ferrule: start-bisect NO catch-up budget", -1},
    {PSX_ENV_START_BISECT_NO_REPLAY_PRODUCE, "ferrule: start-bisect NO Replay tip produce", -1},
    {PSX_ENV_START_BISECT_SPIN, nullptr, -1},
    {PSX_ENV_START_CONSUMER,
     "ferrule: start-consumer ON (PSX_START_CONSUMER=1 \xE2\x80\x94 per-sim Start bit at SIO apply; hold "
     "Start offline + online; compare game-visible timelines)",
     -1},
};
enum { SW_BISECT, SW_NO_GC, SW_NO_TIPHOLD, SW_NO_CATCHUP, SW_NO_REPLAY, SW_SPIN, SW_CONSUMER };

uint32_t s_bisect_lines;
uint32_t s_consumer_lines;
int s_consumer_frame;
int s_consumer_have_last;
uint32_t s_consumer_last_sim;
int s_consumer_last_start;

// Callback for an environment reset. Every switch goes back to unread, so the next query reads it
// again and may print its message again. The last tick and last Start state need no clearing,
// because s_consumer_have_last at 0 keeps them from being compared.
void forget_switches() {
  for (StartSwitch &s : s_switches)
    s.cached = -1;
  s_bisect_lines = s_consumer_lines = 0;
  s_consumer_frame = s_consumer_have_last = 0;
}

int start_switch(int which) {
  StartSwitch &s = s_switches[which];
  if (s.cached < 0) {
    psx_env_on_reset(forget_switches);
    const char *v = psx_env(s.sw);
    s.cached = v && std::strcmp(v, "1") == 0;
    if (s.cached && s.message) {
      std::fprintf(stderr, "%s\n", s.message);
      std::fflush(stderr);
    }
  }
  return s.cached;
}

const char *tri(int v) { return v < 0 ? "na" : v ? "1" : "0"; }

} // namespace

extern "C" {

// ---- configuration -----------------------------------------------------------------------

void psx_netplay_config_defaults(NetplayConfig *cfg) {
  if (!cfg)
    return;
  // Zero is the default for every field not set below: disabled, slot 0, mode 0, transport 0, no
  // peer.
  std::memset(cfg, 0, sizeof *cfg);
  cfg->slots = 2;
  cfg->input_player = -1;
  cfg->delay = 2;
  cfg->prediction = 4;
  cfg->session_id = 1;
  copy_field(cfg->bind, "0.0.0.0:7777");
}

// Overlays the environment on what cfg already holds: an unset variable leaves its field alone, so
// a fresh record has to go through psx_netplay_config_defaults first.
void psx_netplay_apply_env(NetplayConfig *cfg) {
  if (!cfg)
    return;
  // Only the first character counts: "0" and "01" change nothing, "no" enables. The test can
  // switch the field on but never off.
  if (const char *v = psx_env_text(PSX_ENV_NETPLAY); v && v[0] != '0')
    cfg->enabled = 1;
  const struct {
    PsxEnvSwitch sw;
    int *field;
  } ints[] = {{PSX_ENV_NET_SLOT, &cfg->slot},
              {PSX_ENV_NET_SLOTS, &cfg->slots},
              {PSX_ENV_NET_INPUT_PLAYER, &cfg->input_player},
              {PSX_ENV_NET_DELAY, &cfg->delay},
              {PSX_ENV_NET_PREDICTION, &cfg->prediction}};
  for (const auto &i : ints)
    if (const char *v = psx_env_text(i.sw))
      *i.field = read_int(v);
  if (const char *v = psx_env_text(PSX_ENV_NET_SESSION_ID))
    cfg->session_id = read_uint(v);
  if (const char *v = psx_env_text(PSX_ENV_NET_BIND))
    copy_field(cfg->bind, v);
  if (const char *v = psx_env_text(PSX_ENV_NET_PEER))
    copy_field(cfg->peer, v);
  // An exact match is needed: "Ice" or any other word keeps the transport already set, and no word
  // brings it back to 0.
  if (const char *v = psx_env(PSX_ENV_NET_TRANSPORT)) {
    if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE"))
      cfg->transport = 1;
    else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN"))
      cfg->transport = 2;
  }
  if (const char *v = psx_env_text(PSX_ENV_NET_FORCE_TURN); v && v[0] != '0')
    cfg->force_turn = 1;
  if (const char *v = psx_env(PSX_ENV_NET_MODE)) {
    if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb"))
      cfg->mode = 1;
    else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync"))
      cfg->mode = 0;
  }
}

// ---- pads --------------------------------------------------------------------------------

void psx_netplay_normalize_pad(NetplayLocalPad *pad) {
  if (!pad)
    return;
  pad->valid = 1;
  uint8_t *sticks[] = {&pad->lx, &pad->ly, &pad->rx, &pad->ry};
  // The rest zone is 128 plus or minus 23. On an analog pad 151 becomes 128 while 152 stays; on a
  // pad without analog all four bytes become 128, whatever they held.
  for (uint8_t *s : sticks)
    if ((*s >= 105 && *s <= 151) || !pad->analog)
      *s = 0x80;
}

int psx_netplay_release_pads(void) { return sio_netplay_canonicalize_session_pads(1); }

// ---- Start-button diagnostics ----------------------------------------------------------------

int psx_start_bisect_enabled(void) { return start_switch(SW_BISECT); }
int psx_start_bisect_no_gc_update_in_admit(void) { return start_switch(SW_NO_GC); }
int psx_start_bisect_no_tiphold_capture(void) { return start_switch(SW_NO_TIPHOLD); }
int psx_start_bisect_no_catchup(void) { return start_switch(SW_NO_CATCHUP); }
int psx_start_bisect_no_replay_produce(void) { return start_switch(SW_NO_REPLAY); }
int psx_start_bisect_spin_log(void) { return start_switch(SW_SPIN); }

void psx_start_bisect_log(const char *path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim) {
  if (!start_switch(SW_BISECT))
    return;
  // The four sampled states print na when negative, while the last three have no unknown state: -1
  // prints na for sdl but 1 for latch. The time is cut to 32 bits, so it wraps after about 49
  // days' worth of milliseconds.
  std::fprintf(stderr,
               "ferrule: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s "
               "latch=%d tip_hold=%d resim=%d\n",
               ++s_bisect_lines, "offline", path ? path : "?", (uint32_t)psx_host_mono_ms(), sim, tri(sdl),
               tri(cap), tri(deb), tri(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
  std::fflush(stderr);
}

int psx_start_consumer_enabled(void) { return start_switch(SW_CONSUMER); }

int psx_start_consumer_offline_frame(void) {
  return start_switch(SW_CONSUMER) ? ++s_consumer_frame : 0;
}

void psx_start_consumer_note(int ignore, uint32_t sim, uint16_t buttons) {
  if (!start_switch(SW_CONSUMER) || ignore)
    return;
  // The word is active-low and Start is bit 3: 0xFFF7 gives 1, 0xFFFF gives 0.
  int start = (buttons & 0x8) == 0;
  const char *edge = start ? "\xE2\x86\x93" : "\xE2\x86\x91"; // down arrow pressed, up arrow released
  // The first sample has nothing to compare with, so it shows no edge. A repeat of the same tick
  // and state is dropped, while a change within one tick still prints. Released at 10, again at
  // 10, pressed at 11, held at 12 gives a dash, no line, the down arrow, a dash.
  if (!s_consumer_have_last)
    edge = "-";
  else if (sim == s_consumer_last_sim && start == s_consumer_last_start)
    return;
  else if (start == s_consumer_last_start)
    edge = "-";
  std::fprintf(stderr,
               "ferrule: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
               "resim=%d\n",
               ++s_consumer_lines, "offline", sim, 0, start, edge, (unsigned)buttons,
               (uint32_t)psx_host_mono_ms(), 0);
  std::fflush(stderr);
  s_consumer_have_last = 1;
  s_consumer_last_sim = sim;
  s_consumer_last_start = start;
}

// ---- soft exit ---------------------------------------------------------------------------------

void netplay_soft_exit(const char *reason) {
  psx_crash_trace_set_exit_origin(reason);
  if (g_netplay_vsync_forced_off) {
    // Cleared before the interval is asked for, so a second soft exit does not apply the mode
    // again.
    g_netplay_vsync_forced_off = 0;
    present_apply_mode(present_effective_swap_interval());
  }
  psx_netplay_shutdown();
  // Without a lobby the process ends here and the call never returns; with one it does return, so
  // a caller needs a path for that case.
  if (!g_netplay_from_lobby) {
    shutdown_runtime();
    std::exit(0);
  }
  std::printf("ferrule: netplay ended (%s) \xE2\x80\x94 returning to lobby\n", reason ? reason : "");
  std::fflush(stdout);
  psx_request_return_to_lobby();
}

} // extern "C"

// ---- the offline session -------------------------------------------------------------------

namespace {

int off_zero() { return 0; }
int off_start(const NetplayConfig *) { return -1; }
// Leaves the three outputs untouched, so a caller should read them only after a nonzero result.
int off_desync(uint32_t *, uint32_t *, uint32_t *) { return 0; }
int off_disconnected(uint32_t) { return 0; }
uint32_t off_tick() { return 0; }
int off_admit() { return 1; }
uint32_t off_liveness() { return 1500; }
void off_wait_info(char *text, size_t size, uint32_t *sim, int *lead) {
  if (text && size)
    std::snprintf(text, size, "%s", "off");
  if (sim)
    *sim = 0;
  if (lead)
    *lead = 0;
}
void off_nothing() {}
void off_stage(const NetplayLocalPad *) {}
void off_wait(uint32_t) {}
uint64_t sdl_now_ms() { return SDL_GetTicks(); }
void host_sleep(uint32_t ms) { psx_host_sleep_ms(ms); }

// The operations below call these pointers with no null check, so any table needs a function in
// each entry they use. The designators must follow the order of the struct's members, or C++
// rejects them.
const NetplaySession kOffline = {
    .active = off_zero,
    .start = off_start,
    .is_running = off_zero,
    .in_load_barrier = off_zero,
    .consume_load_apply_failed = off_zero,
    .needs_local_sample = off_zero,
    .input_desync = off_desync,
    .peer_disconnected = off_disconnected,
    .sim_tick = off_tick,
    .input_player = off_zero,
    .poll_admit = off_admit,
    .running_liveness_timeout_ms = off_liveness,
    .admit_wait_info = off_wait_info,
    .shutdown = off_nothing,
    .stage_local = off_stage,
    .touch_peer_liveness = off_nothing,
    .pump = off_nothing,
    .wait_recv = off_wait,
    .now_ms = sdl_now_ms,
    .sleep_ms = host_sleep,
};

// Never null: it starts at the offline table and the setter turns null back into it, which lets
// the operations skip a test.
const NetplaySession *s_session = &kOffline;

} // namespace

extern "C" {

const NetplaySession *psx_netplay_offline_session(void) { return &kOffline; }
// Keeps the pointer, not a copy, so the table must live as long as it is in force. Nothing is
// started or shut down here; shut the old session down before the switch, since
// psx_netplay_shutdown reaches only the table in force.
void psx_netplay_set_session(const NetplaySession *session) { s_session = session ? session : &kOffline; }
const NetplaySession *psx_netplay_session(void) { return s_session; }

// ---- session operations: the session in force --------------------------------------------------

int psx_netplay_active(void) { return s_session->active(); }
// Fixed answer that does not look at the session, as with the other functions here that return a
// constant; an installed table cannot change it.
int psx_netplay_is_resimulating(void) { return 0; }
void psx_netplay_poll_snap(CPUState *, uint32_t) {}
int psx_netplay_start(const NetplayConfig *cfg) { return s_session->start(cfg); }
int psx_netplay_is_running(void) { return s_session->is_running(); }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_in_load_barrier(void) { return s_session->in_load_barrier(); }
int psx_netplay_consume_load_apply_failed(void) { return s_session->consume_load_apply_failed(); }
int psx_netplay_needs_local_sample(void) { return s_session->needs_local_sample(); }
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local, uint32_t *remote) {
  return s_session->input_desync(tick, local, remote);
}
int psx_netplay_peer_disconnected(uint32_t timeout_ms) { return s_session->peer_disconnected(timeout_ms); }
int psx_netplay_cd_bisect_active(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return s_session->sim_tick(); }
int psx_netplay_input_player(void) { return s_session->input_player(); }
int psx_netplay_catchup_budget(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_poll_admit(void) { return s_session->poll_admit(); }
int psx_netplay_input_delay(void) { return 2; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return s_session->running_liveness_timeout_ms(); }
const char *psx_netplay_transport_name(void) { return "none"; }

// All bits set means no button held in an active-low word, and the word is written even though the
// result is 0.
int psx_netplay_live_pad_buttons(uint16_t *word) {
  if (word)
    *word = 0xFFFF;
  return 0;
}

void psx_netplay_admit_wait_info(char *text, size_t size, uint32_t *sim, int *lead) {
  s_session->admit_wait_info(text, size, sim, lead);
}

// Writes the text and the zeroes even though it returns 0, so the result does not tell whether the
// outputs were filled. Null outputs are skipped.
int psx_netplay_diag_snapshot(char *text, size_t size, uint32_t *a, uint32_t *b) {
  if (text && size)
    std::snprintf(text, size, "%s", g_np_diag_arch);
  if (a)
    *a = 0;
  if (b)
    *b = 0;
  return 0;
}

void psx_netplay_shutdown(void) { s_session->shutdown(); }
void psx_netplay_cold_reset(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_bind_cpu(CPUState *) {}
void psx_netplay_stage_local(const NetplayLocalPad *pad) { s_session->stage_local(pad); }
void psx_netplay_pad_trace_dev(int, uint16_t, int) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) { s_session->touch_peer_liveness(); }
void psx_netplay_pump(void) { s_session->pump(); }
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_wait_recv(uint32_t ms) { s_session->wait_recv(ms); }
void psx_netplay_diag_tick(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}

// ---- the tick scheduler ------------------------------------------------------------------------

uint32_t np_sched_wire_for_sim(uint32_t sim) { return sim; }
int np_sched_real_delay_enabled(void) { return 1; }
int np_sched_pre_admit(void) { return 0; }
// Gives the same verdict for every miss. why is optional and receives a string literal, which
// lasts for the whole run and must not be freed.
int np_sched_on_remote_miss(uint32_t, int, int, int, int, const char **why) {
  if (why)
    *why = "stub";
  return 1;
}
// Stays empty even after np_sched_set_admit_stall, which drops its tag; never null, so it can be
// printed directly.
const char *np_sched_admit_stall_tag(void) { return ""; }
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(uint32_t) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(const char *) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(uint32_t) {}
void np_sched_note_episode_boundary(uint32_t) {}
void np_sched_arm_absurd_invent_catchup(void) {}

} // extern "C"
