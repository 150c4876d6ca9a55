// The in-game menu: the settings overlay over the last picture, the pause, the reset to the
// power-on snapshot, screenshots and quit.
#include "frontend/host_game_menu.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/psx_cycles.h"
#include "core/snapshot/savestate.h"
#include "debug/freeze_heartbeat.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/host_vblank.h"
#include "frontend/present_shot.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_savestate_menu.h"
#include "launcher/lattice_runtime_ui.h"

namespace {

// Runs the settings overlay and the pause as loops inside the VBlank step. Key handlers set
// request flags; host_game_menu_step takes them and stays in a loop that polls SDL events and
// presents the held picture until the player leaves. The overlay works through callbacks that turn
// a row of s_items into its index and read or change the live setting. A reset hands the stored
// power-on snapshot to the save-state loader, and a screenshot is requested by name and its
// outcome noticed in a later step. The static state has no lock, so the calls must stay on one
// thread.
constexpr int kW = 640, kH = 480;
constexpr unsigned kPassMs = 16;
constexpr uint64_t kGuardMs = 250;  // the keys that closed a loop do not reach the pad

// The two asked flags wait for the next step. s_paused is the condition of pause_loop, and
// menu_loop clears it too, so closing the overlay also ends a pause.
bool s_open_asked, s_pause_asked, s_paused;
// The overlay's ARGB pixels. Presenters get a pointer to this array, not a copy, and s_panel_shown
// tells whether its content may be shown.
uint32_t s_panel[kW * kH];
bool s_panel_shown;
LatticeRuntimeUi *s_ui;
// Empty means that no snapshot was given, and then a reset is refused.
std::vector<uint8_t> s_power_on;
bool s_reset_pending;
bool s_shot_waiting;
// The shot counter as it stood before the request; a different value later means the shot has
// ended, well or badly.
uint32_t s_shot_seq;
char s_shot_name[64];

// The order must match the rows of s_items, because index_of uses a row's position as its Item.
// The rows from kKeyMenu on are for reading: is_enabled compares against that value, so a new
// working item belongs before it.
enum Item {
  kResume,
  kReset,
  kShot,
  kQuit,
  kFullscreen,
  kReadout,
  kVolume,
  kKeyMenu,
  kKeyPause,
  kKeyReset,
  kKeyShot,
  kKeyQuit,
  kKeyStates,
  kKeyTurbo,
  kKeyDisc,
  kItems
};

// The keys section shows the chords config.ini gives; labels made when the overlay opens.
char s_key_text[kItems][32];
// s_items holds the addresses of these pointers, so make_key_labels can set them after the table
// is built.
const char *s_key_label[kItems];

constexpr const char *kKeysHelp = "Set in config.ini, section [KeyMap]";

// Rows stand in the order of Item. A key row is a choice with one option, the chord's label, so
// its value stays 0.
LatticeRuntimeUiItem s_items[kItems] = {
    {"game.resume", "Game", "Resume", "Back to the game (Escape)", LATTICE_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"game.reset", "Game", "Reset", "The disc starts again from the BIOS", LATTICE_RUNTIME_UI_ACTION, 0, 0, 0, nullptr,
     0, nullptr},
    {"game.screenshot", "Game", "Screenshot", "A PNG of the picture in screenshots/", LATTICE_RUNTIME_UI_ACTION, 0, 0,
     0, nullptr, 0, nullptr},
    {"game.quit", "Game", "Quit", "End the run; the memory cards are saved", LATTICE_RUNTIME_UI_ACTION, 0, 0, 0,
     nullptr, 0, nullptr},
    {"display.fullscreen", "Display", "Fullscreen", "Alt+Enter or Ctrl+F too", LATTICE_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.readout", "Display", "Frame rate readout", "F too", LATTICE_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0,
     nullptr},
    {"sound.volume", "Sound", "Volume", "Left and right change it by 5", LATTICE_RUNTIME_UI_RANGE, 0, 100, 5, nullptr,
     0, nullptr},
    {"keys.menu", "Keys", "This menu", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyMenu], 1, nullptr},
    {"keys.pause", "Keys", "Pause", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyPause], 1, nullptr},
    {"keys.reset", "Keys", "Reset", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyReset], 1, nullptr},
    {"keys.screenshot", "Keys", "Screenshot", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyShot], 1,
     nullptr},
    {"keys.quit", "Keys", "Quit", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyQuit], 1, nullptr},
    {"keys.states", "Keys", "Save states", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyStates], 1,
     nullptr},
    {"keys.turbo", "Keys", "Fast forward, held", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyTurbo],
     1, nullptr},
    {"keys.disc", "Keys", "Disc out and in", kKeysHelp, LATTICE_RUNTIME_UI_CHOICE, 0, 0, 1, &s_key_label[kKeyDisc], 1,
     nullptr},
};

// The row's distance from the table's start: &s_items[6] gives 6, kVolume. Null gives -1, which
// matches no case in the switches.
int index_of(const LatticeRuntimeUiItem *item) { return item ? (int)(item - s_items) : -1; }

bool fullscreen() { return sdl_window && (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN); }

// The path itself is not used. What counts is whether slot 0 has one, since a reset goes through
// the save-state loader; host_reset_request reports a missing path as save states being off.
bool reset_possible() {
  char path[1024];
  return !s_power_on.empty() && savestate_slot_path(0, path, sizeof path) != 0;
}

int get_value(void *, const LatticeRuntimeUiItem *item, int *out) {
  switch (index_of(item)) {
    case kFullscreen: *out = fullscreen() ? 1 : 0; return 1;
    case kReadout: *out = host_fps_readout_on(); return 1;
    case kVolume: *out = host_volume_get(); return 1;
    default: *out = 0; return 1;
  }
}

int set_value(void *, const LatticeRuntimeUiItem *item, int value) {
  switch (index_of(item)) {
    case kFullscreen:
      // Without a window there is nothing to switch, and 0 tells the overlay that the value was
      // not taken.
      if (!sdl_window) return 0;
      SDL_SetWindowFullscreen(sdl_window, value != 0);
      return 1;
    case kReadout:
      // The readout can only be toggled, so it is compared first: asking for on while it is on
      // must not turn it off.
      if ((value != 0) != (host_fps_readout_on() != 0)) host_fps_readout_toggle();
      return 1;
    case kVolume: host_volume_set(value); return 1;
    default: return 0;
  }
}

int activate(void *, const LatticeRuntimeUiItem *item) {
  const int i = index_of(item);
  if (i == kQuit) host_quit_offline();
  // The overlay closes before the request is made, so menu_loop ends after this event and the
  // guest can run on to the load or to the frame to be captured. Resume needs nothing more than
  // this closing.
  lattice_runtime_ui_close(s_ui);
  if (i == kReset) host_reset_request();
  if (i == kShot) host_screenshot_request();
  return 1;
}

int is_enabled(void *, const LatticeRuntimeUiItem *item) {
  const int i = index_of(item);
  if (i == kReset) return reset_possible() ? 1 : 0;
  return i < kKeyMenu ? 1 : 0;  // the keys are a list to read
}

void make_key_labels() {
  const struct {
    int item, action;
  } keys[] = {{kKeyMenu, HOST_ACTION_MENU},   {kKeyPause, HOST_ACTION_PAUSE_DIMMED}, {kKeyReset, HOST_ACTION_RESET},
              {kKeyShot, HOST_ACTION_SCREENSHOT}, {kKeyQuit, HOST_ACTION_QUIT},   {kKeyStates, HOST_ACTION_SAVE_STATE_MENU},
              {kKeyTurbo, HOST_ACTION_TURBO}};
  for (const auto &k : keys) {
    host_keymap_label(k.action, s_key_text[k.item], sizeof s_key_text[k.item]);
    // An action without a key gives an empty label, which would leave the row blank.
    if (!s_key_text[k.item][0]) std::snprintf(s_key_text[k.item], sizeof s_key_text[k.item], "(unbound)");
    s_key_label[k.item] = s_key_text[k.item];
  }
  // This chord is fixed text here and is not asked from the keymap.
  std::snprintf(s_key_text[kKeyDisc], sizeof s_key_text[kKeyDisc], "CTRL+C");
  s_key_label[kKeyDisc] = s_key_text[kKeyDisc];
}

LatticeRuntimeUi *ui() {
  // Made at first use and kept for later openings, until host_game_menu_reset_state destroys it.
  if (!s_ui) {
    LatticeRuntimeUiDesc d{};
    d.title = "ferrule";
    d.subtitle = "Paused";
    d.items = s_items;
    d.item_count = kItems;
    d.get_value = get_value;
    d.set_value = set_value;
    d.activate = activate;
    d.is_enabled = is_enabled;
    d.platform = "psx";
    s_ui = lattice_runtime_ui_create(&d);
  }
  return s_ui;
}

void guard_input() {
  const uint64_t now = SDL_GetTicks();
  // Both bounds get the same time, so the pad stays released for exactly that span, whether or not
  // a key is still held. Closing at tick 10000 holds the pad until 10250. With a later maximum,
  // input_guard_holds would go on waiting for the keys to be let go.
  g_savestate_input_guard_min_until = now + kGuardMs;
  g_savestate_input_guard_max_until = now + kGuardMs;
}

// The overlay's action of a key, or -1.
int ui_action(const SDL_KeyboardEvent &k) {
  // The configured menu chord is tried first, so it wins when it is bound to one of the fixed keys
  // below.
  if (host_keymap_match_event(HOST_ACTION_MENU, (int)k.key, (int)k.scancode, (int)k.mod)) return LATTICE_RUNTIME_UI_MENU;
  switch (k.key) {
    case SDLK_BACKSPACE: return LATTICE_RUNTIME_UI_BACK;
    case SDLK_UP: return LATTICE_RUNTIME_UI_UP;
    case SDLK_DOWN: return LATTICE_RUNTIME_UI_DOWN;
    case SDLK_LEFT: return LATTICE_RUNTIME_UI_LEFT;
    case SDLK_RIGHT: return LATTICE_RUNTIME_UI_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return LATTICE_RUNTIME_UI_ACCEPT;
    default: return -1;
  }
}

int pad_action(uint8_t button) {
  switch (button) {
    case SDL_GAMEPAD_BUTTON_START: return LATTICE_RUNTIME_UI_MENU;
    // East and South are positions on the pad, whatever letters are printed on the buttons.
    case SDL_GAMEPAD_BUTTON_EAST: return LATTICE_RUNTIME_UI_BACK;
    case SDL_GAMEPAD_BUTTON_SOUTH: return LATTICE_RUNTIME_UI_ACCEPT;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return LATTICE_RUNTIME_UI_UP;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return LATTICE_RUNTIME_UI_DOWN;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return LATTICE_RUNTIME_UI_LEFT;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return LATTICE_RUNTIME_UI_RIGHT;
    default: return -1;
  }
}

// The events every loop answers the same way; false for the rest.
bool common_event(const SDL_Event &e) {
  switch (e.type) {
    case SDL_EVENT_QUIT: host_quit_offline();
    // The loops drain the event queue while the guest stands still, so a pad plugged in or pulled
    // out then has to be handled here.
    case SDL_EVENT_GAMEPAD_ADDED: refresh_player_devices(); return true;
    case SDL_EVENT_GAMEPAD_REMOVED: refresh_player_devices(); return true;
    case SDL_EVENT_KEY_DOWN:
      if (!e.key.repeat && host_keymap_match_event(HOST_ACTION_QUIT, (int)e.key.key, (int)e.key.scancode, (int)e.key.mod))
        host_quit_offline();
      // Other key presses are left to the calling loop, which gives them its own meaning.
      return false;
    default: return false;
  }
}

void present_held() {
  // One pass of a standing loop. The picture is presented again so that the overlay or note shows,
  // the heartbeat stands in for the progress the guest is not making, and the sleep keeps the loop
  // near 60 passes a second.
  rewind_pause_present();
  starvation_watchdog_heartbeat();
  psx_host_sleep_ms(kPassMs);
}

void menu_loop() {
  LatticeRuntimeUi *u = ui();
  // Done at each opening, before the overlay reads its rows, so the labels follow the present key
  // map.
  make_key_labels();
  lattice_runtime_ui_open(u);
  freeze_heartbeat_hold(1);
  while (lattice_runtime_ui_is_open(u)) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (common_event(e)) continue;
      int action = -1;
      bool repeat = false;
      if (e.type == SDL_EVENT_KEY_DOWN) {
        action = ui_action(e.key);
        repeat = e.key.repeat;
      } else if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        action = pad_action(e.gbutton.button);
      }
      // Presses alone are passed on, with key repeats marked as such; releases and unmapped keys
      // are dropped.
      if (action >= 0) lattice_runtime_ui_handle_input(u, action, 1, repeat ? 1 : 0);
    }
    // An event just handled may have closed the overlay; leaving here avoids presenting it once
    // more.
    if (!lattice_runtime_ui_is_open(u)) break;
    // The fill is opaque and done on each pass, so nothing of the last drawing remains where the
    // overlay draws nothing.
    for (uint32_t &p : s_panel) p = 0xFF0B0E14u;
    // The last argument is the row length in bytes, 640 * 4 = 2560.
    lattice_runtime_ui_render_argb8888(u, s_panel, kW, kH, kW * 4);
    // Set after the drawing, so presenters do not pick up an unfilled panel at the first pass.
    s_panel_shown = true;
    present_held();
  }
  s_panel_shown = false;
  s_paused = false;  // the overlay's Resume, and its closing, resume the game
  freeze_heartbeat_hold(0);
  guard_input();
}

void pause_loop() {
  char note[96], key[32];
  host_keymap_label(HOST_ACTION_PAUSE_DIMMED, key, sizeof key);
  // The label is empty when the key is unbound, and the note then names P.
  std::snprintf(note, sizeof note, "Paused (%s resumes)", key[0] ? key : "P");
  freeze_heartbeat_hold(1);
  while (s_paused) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // Gamepad buttons do not end the pause, and repeats are skipped so that holding the pause
      // key does not resume at once.
      if (common_event(e) || e.type != SDL_EVENT_KEY_DOWN || e.key.repeat) continue;
      const int k = (int)e.key.key, s = (int)e.key.scancode, m = (int)e.key.mod;
      if (host_keymap_match_event(HOST_ACTION_PAUSE, k, s, m) || host_keymap_match_event(HOST_ACTION_PAUSE_DIMMED, k, s, m))
        s_paused = false;
      else if (host_keymap_match_event(HOST_ACTION_MENU, k, s, m))
        s_open_asked = true;
    }
    if (s_open_asked) {
      // Cleared before the loop runs, or host_game_menu_step would open the overlay a second time.
      s_open_asked = false;
      menu_loop();  // its closing resumes the game
      break;
    }
    // The note is pushed again on each pass and lasts 200 ms against a pass of about 16 ms, so it
    // stays up without a gap. On the pass that ends the pause s_paused is already false, and
    // "Resumed" goes out once for 800 ms.
    host_osd_push(s_paused ? note : "Resumed", s_paused ? 200 : 800);
    present_held();
  }
  s_paused = false;
  freeze_heartbeat_hold(0);
  guard_input();
}

void shot_note() {
  // An unchanged counter means that the request is still waiting for its frame.
  if (!s_shot_waiting || present_shot_seq() == s_shot_seq) return;
  s_shot_waiting = false;
  char text[96];
  if (present_shot_ok())
    std::snprintf(text, sizeof text, "Screenshot saved: screenshots/%s", s_shot_name);
  else
    std::snprintf(text, sizeof text, "Screenshot failed (the terminal says why)");
  host_osd_push(text, 2500);
}

}  // namespace

extern "C" {

void host_menu_request_open(void) { s_open_asked = true; }

void host_pause_request(void) { s_pause_asked = true; }

void host_reset_request(void) {
  if (psx_netplay_active()) {
    host_osd_push("No reset during netplay", 2000);
    return;
  }
  if (s_power_on.empty()) {
    host_osd_push("Reset is not available in this run", 2500);
    return;
  }
  // A reason from savestate_unavailable comes first. The snapshot is known to be present here, so
  // with an empty reason reset_possible can fail only for want of a slot path, which is what the
  // fallback text says.
  if (const char *off = savestate_unavailable(); off[0] || !reset_possible()) {
    char text[96];
    std::snprintf(text, sizeof text, "No reset: %s", off[0] ? off : "save states are off in this run");
    host_osd_push(text, 2500);
    return;
  }
  if (!savestate_request_load_blob_protocol(s_power_on.data(), s_power_on.size())) {
    host_osd_push("Reset refused (the terminal says why)", 2500);
    return;
  }
  // Set only once the loader has taken the request, so that a refused reset does not make
  // host_game_menu_take_reset claim some later load.
  s_reset_pending = true;
}

void host_screenshot_request(void) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  static char last[32];
  static int same;
  // Counts shots within one second, as the stamp is no finer than that. Three in the same second
  // are named ferrule-STAMP.png, ferrule-STAMP-2.png and ferrule-STAMP-3.png.
  same = std::strcmp(stamp, last) == 0 ? same + 1 : 0;
  std::snprintf(last, sizeof last, "%s", stamp);
  if (same)
    std::snprintf(s_shot_name, sizeof s_shot_name, "ferrule-%s-%d.png", stamp, same + 1);
  else
    std::snprintf(s_shot_name, sizeof s_shot_name, "ferrule-%s.png", stamp);
  // Read before the request, so that a shot finished at once would still show as a changed
  // counter.
  const uint32_t seq = present_shot_seq();
  if (!present_shot_request_name(s_shot_name)) {
    host_osd_push(g_vk_active ? "Screenshots are not available with the Vulkan renderer"
                              : "Screenshot refused (the terminal says why)",
                  2500);
    return;
  }
  s_shot_seq = seq;
  s_shot_waiting = true;
}

void host_game_menu_step(void) {
  if ((s_open_asked || s_pause_asked) && psx_netplay_active()) {
    // Both requests are dropped, not kept: standing still would hold up the other side, and they
    // must not fire when netplay ends.
    s_open_asked = s_pause_asked = false;
    host_osd_push("Not during netplay", 1500);
  }
  if (s_open_asked) {
    s_open_asked = false;
    menu_loop();
  }
  if (s_pause_asked) {
    s_pause_asked = false;
    // pause_loop runs while this is set, so it has to come first. When both requests are waiting
    // the overlay runs before the pause.
    s_paused = true;
    pause_loop();
  }
  shot_note();
}

int host_modal_overlay_image(const uint32_t **pixels, int *width, int *height) {
  // The save-state menu comes before the settings panel when both have an image.
  if (psx_savestate_menu_overlay_image(pixels, width, height)) return 1;
  if (!s_panel_shown) return 0;
  if (pixels) *pixels = s_panel;
  if (width) *width = kW;
  if (height) *height = kH;
  return 1;
}

int host_game_menu_open(void) { return s_panel_shown ? 1 : 0; }

void host_game_menu_set_power_on(const uint8_t *snapshot, uint64_t size) {
  // The bytes are copied, so the caller may free its buffer. Null or a zero size takes the
  // snapshot away.
  if (snapshot && size)
    s_power_on.assign(snapshot, snapshot + size);
  else
    s_power_on.clear();
}

int host_game_menu_take_reset(void) {
  const bool was = s_reset_pending;
  // Reading clears the flag, so one reset is reported once.
  s_reset_pending = false;
  return was ? 1 : 0;
}

void host_game_menu_reset_state(void) {
  s_open_asked = s_pause_asked = s_paused = s_panel_shown = false;
  s_reset_pending = s_shot_waiting = false;
  s_power_on.clear();
  if (s_ui) {
    lattice_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
  }
}

}  // extern "C"
