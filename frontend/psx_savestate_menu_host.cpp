// The save-state menu's host half: the pause loop that owns the main thread while the menu is
// open (keys, the gamepad, the repeat of a held direction), saving and loading the selected
// slot, the messages after a save or load, and the resets presentation, audio and pacing need
// after a snapshot was loaded.
#include "frontend/psx_savestate_menu.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/env_switches.h"
#include "core/psx_cycles.h"
#include "core/snapshot/savestate.h"
#include "debug/freeze_heartbeat.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_input.h"
#include "frontend/host_game_menu.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_sdl_audio.h"
#include "gpu/gpu_readout.h"
#include "gpu/mdec.h"
#include "mods/mod_runtime.h"
#include "render/render_backends.h"

namespace {

// Runs a nested loop while savestate_menu_open is set; each pass drains events, polls the pad,
// presents and sleeps. Keys and pad meet in choose, savestate_menu_submit and close_menu, which
// change the shared open flag and slot and hand the same state to the menu image. A save or load
// is only requested here: its outcome comes back through psx_frontend_on_savestate_notify, and
// psx_frontend_on_savestate_loaded resets what depended on the time and picture before the load.
constexpr int kSlots = SAVESTATE_SLOTS;
constexpr uint32_t kGuardMinMs = 90, kGuardMaxMs = 700; // the guest's pads held released after a load
constexpr uint32_t kRepeatMs = 160;                     // a held direction steps again after this
constexpr unsigned kPassSleepMs = 8;
constexpr int16_t kStickStep = 16000;                   // left stick past this steps like the d-pad
constexpr int kPostLoadProbeVblanks = 300;

// The 32-bit value wraps after about 49.7 days; an unsigned difference such as now - last_step_ms
// stays right across the wrap.
uint32_t host_now(void *) { return (uint32_t)SDL_GetTicks(); }
void host_sleep(void *, unsigned ms) { SDL_Delay(ms); }
SavestateMenuClock s_clock{host_now, host_sleep, nullptr};

// Edge and repeat state of the pad between passes.
int prev_toggle, prev_load, prev_save, prev_cancel;
// The direction last stepped: -1, 0 for none, or 1.
int held_dir;
uint32_t last_step_ms;

int s_post_load_probe_enabled = -1;

uint32_t now_ms() { return s_clock.now_ms(s_clock.ctx); }

// Armed at 1000, the guard runs until 1090 at least and 1700 at most. The time is widened before
// the addition so the sum cannot wrap.
void arm_input_guard() {
  const uint32_t now = now_ms();
  g_savestate_input_guard_min_until = (uint64_t)now + kGuardMinMs;
  g_savestate_input_guard_max_until = (uint64_t)now + kGuardMaxMs;
}

void choose(int slot) {
  savestate_menu_slot = slot;
  psx_savestate_menu_set_state(savestate_menu_open, slot);
}

// The remainder of a negative number is negative in C++, hence the second one: from slot 0, -1
// becomes kSlots - 1, and a step past the last slot gives 0.
void step(int d) { choose(((savestate_menu_slot + d) % kSlots + kSlots) % kSlots); }

void close_menu() {
  savestate_menu_open = 0;
  psx_savestate_menu_set_state(0, savestate_menu_slot);
  host_osd_push("Save states closed", 800);
}

bool netplay_peer() { return psx_netplay_active() && !psx_netplay_is_host(); }

void on_key_down(const SDL_KeyboardEvent &k) {
  const SDL_Keycode key = k.key;
  if (savestate_menu_open_key != 0 && (SDL_Keycode)savestate_menu_open_key == key)
    return; // the key that opened the menu, until it is released
  // Keys give indexes, not the numbers shown: 1 selects index 0 and 9 index 8, and the switch
  // below continues the row with 0, minus and equals as 9, 10 and 11.
  if (key >= SDLK_1 && key <= SDLK_9) {
    choose((int)(key - SDLK_1));
    return;
  }
  switch (key) {
  case SDLK_0:
    choose(9);
    return;
  case SDLK_MINUS:
    choose(10);
    return;
  case SDLK_EQUALS:
    choose(11);
    return;
  default:
    break;
  }
  // Tested after the slot keys and before the navigation keys, so a menu hotkey bound to L closes
  // the menu and does not load.
  if (host_keymap_match_event(HOST_ACTION_SAVE_STATE_MENU, (int)key, (int)k.scancode, (int)k.mod) ||
      key == SDLK_ESCAPE || key == SDLK_BACKSPACE) {
    close_menu();
    return;
  }
  switch (key) {
  case SDLK_LEFT:
  case SDLK_UP:
    step(-1);
    break;
  case SDLK_RIGHT:
  case SDLK_DOWN:
    step(+1);
    break;
  case SDLK_RETURN:
  case SDLK_KP_ENTER:
  case SDLK_SPACE:
    // Shift turns each of these three keys from load into save.
    savestate_menu_submit((k.mod & SDL_KMOD_SHIFT) ? 1 : 0);
    break;
  case SDLK_L:
    savestate_menu_submit(0);
    break;
  case SDLK_S:
    savestate_menu_submit(1);
    break;
  default:
    break;
  }
}

void drain_events() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
    case SDL_EVENT_QUIT:
      host_quit_offline();
    case SDL_EVENT_KEY_UP:
      // Once the opening key comes up it counts as an ordinary key again, so a new press can close
      // the menu.
      if (savestate_menu_open_key != 0 && (SDL_Keycode)savestate_menu_open_key == ev.key.key)
        savestate_menu_open_key = 0;
      break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      // The sign is tested before the cast because SDL_JoystickID is unsigned and -1 would become
      // a large id. The player is closed only when its own device went, while the refresh below
      // follows every removal.
      if (g_players.gamepad && g_players.joystick_id >= 0 && (SDL_JoystickID)g_players.joystick_id == ev.gdevice.which)
        close_player();
      refresh_player_devices();
      break;
    case SDL_EVENT_GAMEPAD_ADDED:
      refresh_player_devices();
      break;
    case SDL_EVENT_KEY_DOWN:
      // An earlier event in the same drain may have closed the menu, so the flag is tested for
      // each key.
      if (!ev.key.repeat && savestate_menu_open)
        on_key_down(ev.key);
      break;
    default:
      break;
    }
  }
}

void poll_pad(uint32_t now) {
  // Without a gamepad these stay 0, which also clears the edge state and the held direction below.
  int prev = 0, next = 0, load = 0, save = 0, cancel = 0;
  if (SDL_Gamepad *g = g_players.gamepad) {
    const int16_t lx = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX);
    prev = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_DPAD_UP) ||
           lx < -kStickStep;
    next = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) ||
           SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_DPAD_DOWN) || lx > kStickStep;
    load = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_SOUTH);
    save = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_WEST);
    cancel = SDL_GetGamepadButton(g, SDL_GAMEPAD_BUTTON_EAST);
  }
  // The chord that opened the menu counts once it has been released; a new press closes it.
  const int toggle = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) ? 1 : 0;
  bool chord_cancel = false;
  // With the opening chord still down, passes are ignored until one sees it released; from then on
  // a change from up to down closes the menu.
  if (savestate_menu_ignore_toggle_release) {
    if (!toggle)
      savestate_menu_ignore_toggle_release = 0;
  } else {
    chord_cancel = toggle && !prev_toggle;
  }
  prev_toggle = toggle;

  if (load && !prev_load)
    savestate_menu_submit(0);
  // Save and cancel test the flag again because an accepted load just above closes the menu.
  if (save && !prev_save && savestate_menu_open)
    savestate_menu_submit(1);
  if (((cancel && !prev_cancel) || chord_cancel) && savestate_menu_open)
    close_menu();
  // Stored before the early return, so the pass that closes the menu still records which buttons
  // are down.
  prev_load = load;
  prev_save = save;
  prev_cancel = cancel;

  if (!savestate_menu_open)
    return;
  // When both directions are held, next wins.
  const int d = next ? 1 : (prev ? -1 : 0);
  if (d == 0) {
    held_dir = 0;
    return;
  }
  // A new direction steps at once and a held one every 160 ms: pressed at 1000, it steps again on
  // the first pass at 1160 or later. Release sets held_dir to 0, so a quick second press does not
  // wait.
  if (d != held_dir || now - last_step_ms >= kRepeatMs) {
    step(d);
    held_dir = d;
    last_step_ms = now;
  }
}

void forget_probe_switch() { s_post_load_probe_enabled = -1; }

void post_load_probe_arm() {
  // The switch is read once and kept; the reset hook, registered a single time, puts back -1 so
  // that the next load reads it again.
  if (s_post_load_probe_enabled < 0) {
    static bool registered;
    if (!registered)
      psx_env_on_reset(forget_probe_switch);
    registered = true;
    s_post_load_probe_enabled = psx_env_starts_with(PSX_ENV_POST_LOAD_PROBE, '1') ? 1 : 0;
  }
  if (!s_post_load_probe_enabled) {
    // With the switch off, a count still running from before is ended too.
    post_load_probe_start(0);
    g_plp_cycle_diag = 0;
    return;
  }
  g_plp_cycle_diag = 1;
  post_load_probe_start(kPostLoadProbeVblanks);
  std::fputs("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n",
             stderr);
}

void restage_renderers() {
  gl_renderer_restage_vram_after_savestate();
  vk_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
}

} // namespace

extern "C" {

int g_plp_cycle_diag;

void savestate_menu_set_clock(const SavestateMenuClock *clock) {
  // The structure is copied, so the caller's may go away, but ctx must stay valid and both
  // functions must be set.
  s_clock = clock ? *clock : SavestateMenuClock{host_now, host_sleep, nullptr};
}

int savestate_menu_post_load_probe_left(void) { return post_load_probe_left(); }

void savestate_menu_submit(int save) {
  const int slot = savestate_menu_slot;
  int accepted = 0;
  if (save) {
    if (netplay_peer()) {
      host_osd_push("Save states are host-only in netplay", 1500);
      return;
    }
    accepted = psx_netplay_active() ? psx_netplay_request_save(slot) : savestate_request_save(slot);
  } else {
    // An empty slot is refused before the guard is armed, and the menu stays open.
    if (!savestate_slot_exists(slot)) {
      char text[32];
      std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
      host_osd_push(text, 1200);
      return;
    }
    arm_input_guard();
    if (netplay_peer()) {
      host_osd_push("Save states are host-only in netplay", 1500);
      return;
    }
    accepted = psx_netplay_active() ? psx_netplay_request_load(slot) : savestate_request_load(slot);
  }
  // A refusal gets a message only when savestate_unavailable gives a reason; the menu stays open
  // either way.
  if (!accepted && savestate_unavailable()[0]) {
    char text[200];
    std::snprintf(text, sizeof text, "Save states are off: %s", savestate_unavailable());
    host_osd_push(text, 2500);
  }
  // The flag is cleared directly and not through close_menu, which would push its "Save states
  // closed" message.
  if (accepted && savestate_menu_open) {
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, slot);
  }
}

void savestate_menu_host_pause_loop(void) {
  freeze_heartbeat_hold(1);  // the guest stands still on purpose
  while (savestate_menu_open) {
    drain_events();
    poll_pad(now_ms());
    rewind_pause_present();
    starvation_watchdog_heartbeat();
    s_clock.sleep_ms(s_clock.ctx, kPassSleepMs);
  }
  freeze_heartbeat_hold(0);
  // Armed however the menu was closed, so the press that closed it does not reach the guest.
  arm_input_guard();
}

// The clock, the open flag and the cached probe switch are left as they are.
void savestate_menu_host_reset(void) {
  prev_toggle = prev_load = prev_save = prev_cancel = 0;
  held_dir = 0;
  last_step_ms = 0;
  post_load_probe_start(0);
}

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
  char text[32];
  // is_load is tested first so that a save's result does not use up a pending reset, which arrives
  // here as a load.
  if (is_load && host_game_menu_take_reset()) {
    if (ok)
      arm_input_guard();
    host_osd_push(ok ? "Reset" : "Reset failed", 2000);
    return;
  }
  if (!is_load && ok) {
    // Only a good save changes what the slots hold, so only then must the menu image read them
    // again.
    psx_savestate_menu_note_slots_changed();
    std::snprintf(text, sizeof text, "Saved slot %d", slot + 1);
  } else if (!is_load) {
    std::snprintf(text, sizeof text, "Save failed slot %d", slot + 1);
  } else if (ok) {
    arm_input_guard();
    std::snprintf(text, sizeof text, "Loaded slot %d", slot + 1);
  } else {
    std::snprintf(text, sizeof text, "Load failed slot %d", slot + 1);
  }
  host_osd_push(text, 2000);
}

void psx_frontend_on_savestate_loaded(void) {
  mod_runtime_on_savestate_loaded();
  host_present_after_snapshot_load();
  smooth_60_reset();
  s_frame_pacer.deadline = 0;
  host_fps_readout_reset();
  g_audio_cycle_resync = 1;
  // Must come before gpu_display_is_depth24 is read, so that the depth passed on reflects the
  // loaded state.
  gpu_depth24_on_savestate_loaded();
  host_present_d24_after_load(1, gpu_display_is_depth24() ? 1 : 0);
  restage_renderers();
  post_load_probe_arm();
}

void psx_frontend_on_rb_snap_loaded(void) {
  g_audio_cycle_resync = 1;
  gpu_depth24_on_savestate_loaded();
  const bool d24 = gpu_display_is_depth24() != 0;
  const bool mdec = mdec_recently_active(8) != 0;
  // A stream alone passes 1 and 0, 24-bit display or recent MDEC work passes 1 and 1, and with
  // none of them 0 and 0 go in and the presentation reset is skipped. Unlike a full load, this
  // path leaves the pacer, the frame-rate readout and the mods alone.
  if (d24 || mdec || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
    host_present_d24_after_load(1, d24 || mdec ? 1 : 0);
    host_present_after_snapshot_load();
  } else {
    host_present_d24_after_load(0, 0);
  }
  restage_renderers();
  psx_netplay_on_rb_snap_loaded();
}

} // extern "C"
