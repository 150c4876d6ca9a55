// The launcher's frame loop: the ImGui context with its SDL3 and OpenGL3 back ends, the fonts and
// the style from the theme, the launcher's textures, the routing of events to an armed binding
// capture or to ImGui, the pad polls, one drawn frame and one script step per pass.
#define GL_GLEXT_PROTOTYPES 1
#include "launcher/launcher_imgui.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_boot_timing.h"
#include "platform/platform.h"

// Runs the launcher window from start to exit code. launcher_backend_run calls begin once, frame
// until it returns false, then end. Each frame takes in events, rebuilds the fonts if the display
// scale changed, polls the pads, draws the interface and presents it. Events go either to ImGui
// or, while a binding capture is armed, to the capture routes, which write the binding and disarm
// it. The textures, pad list and theme pointer below are shared globals: begin or frame fills
// them, and the pad list is read once more in end.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
// Refilled by launcher_input_poll in every drawn frame; g_pad_count tells how many entries are
// valid.
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;
const LauncherTheme *g_th = nullptr;

namespace {

// Latin text: printable ASCII, Latin-1 and the punctuation block's dashes, quotes and ellipsis.
constexpr ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
constexpr ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                     0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// These code points lie above 0xFFFF, so ImGui must be built with a 32-bit ImWchar; with 16 bits
// this initialiser would not compile.
constexpr ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
// The D-pad button each of the psx rows 0..3 (up, down, left, right) takes.
constexpr int kExpect[4] = {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN, SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                            SDL_GAMEPAD_BUTTON_DPAD_RIGHT};
const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
// About 61 percent of the full axis travel of 32767, so a light touch or stick drift does not
// count as input.
constexpr int kAxisThreshold = 20000;

// Keeps ImGui's gamepad navigation off until a pad button is pressed while no capture is armed.
bool s_pad_nav_armed = false;

// State of one run, replaced as a whole in begin so that a second run starts afresh. A built_scale
// of 0 means that no fonts have been built yet.
struct Loop {
  std::string fonts[4];  // Latin, Japanese, symbols, emoji
  float built_scale = 0;
  int frames = 0;
  int smoke_limit = 0;
  bool force_scale = false;
  bool first_swap = true;
  int font_builds = 0;
  // ImGui keeps the exclusion lists by pointer until the atlas is cleared.
  ImWchar exclude[3][40] = {};
};
Loop s_loop;

// ---- fonts and style ------------------------------------------------------------------------------

// Every code point outside the zero-terminated inclusive ranges, as ImGui's exclusion list: the
// font then serves only its ranges and the fonts merged after it serve the rest.
void complement(const ImWchar *ranges, ImWchar *out) {
  // Starts at 1 because 0 ends the list. For kRanges the output is 1-0x1F, 0x100-0x200F, 0x2028 to
  // the maximum, then 0. The ranges must be ascending and must not overlap. Eight ranges need at
  // most 19 slots, within the 40 of exclude.
  ImWchar32 next = 1;
  int n = 0;
  for (const ImWchar *r = ranges; r[0]; r += 2) {
    // Adjacent ranges leave no gap: after 0x25FF next is 0x2600, where the following range starts,
    // so nothing is written.
    if (r[0] > next) {
      out[n++] = static_cast<ImWchar>(next);
      out[n++] = static_cast<ImWchar>(r[0] - 1);
    }
    next = static_cast<ImWchar32>(r[1]) + 1;
  }
  // Skipped when the last range already reaches the highest code point, as the closing pair would
  // then be reversed.
  if (next <= IM_UNICODE_CODEPOINT_MAX) {
    out[n++] = static_cast<ImWchar>(next);
    out[n++] = static_cast<ImWchar>(IM_UNICODE_CODEPOINT_MAX);
  }
  out[n] = 0;
}

bool readable(const std::string &path) {
  if (path.empty()) return false;
  FILE *f = plat_fopen_regular(path.c_str());
  if (!f) return false;
  std::fclose(f);
  return true;
}

void add_merged(const std::string &path, float size, const ImWchar *ranges, ImWchar *exclude, bool snap) {
  // A font that cannot be opened is skipped before ImGui sees it; only its glyphs are then
  // lacking.
  if (!readable(path)) return;
  ImFontConfig cfg;
  // Merging adds to the font added last, so a base font must already be in the atlas; apply_scale
  // sees to that.
  cfg.MergeMode = true;
  cfg.PixelSnapH = snap;
  cfg.OversampleH = cfg.OversampleV = 2;
  if (exclude) {
    complement(ranges, exclude);
    // ImGui keeps this pointer, so the caller passes an array in s_loop and not a local one.
    cfg.GlyphExcludeRanges = exclude;
  }
  ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), size, &cfg, ranges);
}

// Rebuilds the whole atlas and style. It must run outside an ImGui frame, since the old fonts are
// gone once it clears the atlas; frame calls it ahead of NewFrame.
void apply_scale(const LauncherTheme &t) {
  ImGuiIO &io = ImGui::GetIO();
  // Comes first because the old fonts still point to the exclusion arrays that are rewritten
  // below.
  io.Fonts->Clear();
  // The display scale does not enter the size.
  const float size = theme_metric(t, kFontSize);
  ImFontConfig latin;
  latin.OversampleH = latin.OversampleV = 2;
  ImFont *font = nullptr;
  if (!s_loop.fonts[0].empty()) {
    complement(kRanges, s_loop.exclude[0]);
    latin.GlyphExcludeRanges = s_loop.exclude[0];
    font = io.Fonts->AddFontFromFileTTF(s_loop.fonts[0].c_str(), size, &latin, kRanges);
  }
  // Falls back to ImGui's built-in font at the same size, so the merges below still have a font to
  // join.
  if (!font) {
    ImFontConfig def;
    def.OversampleH = def.OversampleV = 2;
    def.SizePixels = size;
    io.Fonts->AddFontDefault(&def);
  }
  // The order sets priority: where two fonts hold the same character, the one added earlier
  // supplies it, unless its exclusion list rules that character out.
  add_merged(s_loop.fonts[1], size, io.Fonts->GetGlyphRangesJapanese(), nullptr, false);
  add_merged(s_loop.fonts[2], size, kSymbolRanges, s_loop.exclude[1], true);
  add_merged(s_loop.fonts[3], size, kEmojiRanges, s_loop.exclude[2], true);
  // The renderer back end uploads the atlas pages itself as glyphs are used.

  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  const float pad = theme_metric(t, kPad), gap = theme_metric(t, kGap), wpad = theme_metric(t, kWindowPad);
  style.FontSizeBase = size;
  style.WindowPadding = ImVec2(wpad, wpad);
  style.WindowRounding = style.ChildRounding = theme_metric(t, kWindowRounding);
  style.ChildBorderSize = 1;
  style.FramePadding = style.ItemSpacing = ImVec2(pad, gap);
  style.FrameRounding = style.GrabRounding = theme_metric(t, kFrameRounding);
  style.FrameBorderSize = 1;
  // Several ImGui slots share one theme colour. Slots missing from this table keep the value from
  // StyleColorsDark.
  struct {
    ImGuiCol slot;
    int colour;
  } const kMap[] = {
      {ImGuiCol_Text, kColText},
      {ImGuiCol_TextDisabled, kColTextDim},
      {ImGuiCol_WindowBg, kColBg},
      {ImGuiCol_ChildBg, kColPanel},
      {ImGuiCol_PopupBg, kColPanel},
      {ImGuiCol_ScrollbarBg, kColPanel},
      {ImGuiCol_Border, kColBorder},
      {ImGuiCol_Separator, kColBorder},
      {ImGuiCol_ScrollbarGrab, kColBorder},
      {ImGuiCol_FrameBg, kColControl},
      {ImGuiCol_Button, kColControl},
      {ImGuiCol_FrameBgHovered, kColControlHover},
      {ImGuiCol_FrameBgActive, kColControlHover},
      {ImGuiCol_ButtonHovered, kColControlHover},
      {ImGuiCol_Header, kColControlHover},
      {ImGuiCol_HeaderHovered, kColControlHover},
      {ImGuiCol_ScrollbarGrabHovered, kColControlHover},
      {ImGuiCol_CheckMark, kColAccent},
      {ImGuiCol_ButtonActive, kColAccent},
      {ImGuiCol_HeaderActive, kColAccent},
      {ImGuiCol_TextLink, kColLink},
      {ImGuiCol_NavCursor, kColInfo},
  };
  for (const auto &m : kMap) style.Colors[m.slot] = theme_colour(t, m.colour);
  // Replaces the style as a whole, so repeated rebuilds start from the defaults and do not add up.
  ImGui::GetStyle() = style;
  ++s_loop.font_builds;
}

// ---- textures -------------------------------------------------------------------------------------

LauncherTexture load_img(const char *name) { return launcher_texture_load(asset((std::string("assets/img/") + name).c_str()).c_str()); }

// A 32-bit TGA keeps its own alpha; anything else is keyed on its first pixel's colour.
LauncherTexture load_pad_art(const std::string &path) {
  unsigned char header[18];
  size_t got = 0;
  if (FILE *f = plat_fopen_regular(path.c_str())) {
    got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
  }
  // Byte 16 of the 18-byte TGA header is the bits per pixel. A file that is missing or shorter
  // than the header takes the keyed path.
  if (got == sizeof header && header[16] == 32) return launcher_texture_load(path.c_str());
  return launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_textures(const LauncherModel *m) {
  const LauncherSystemProfile *prof = m->profile;
  g_boxart = launcher_texture_load(
      asset(m->boxart_image && m->boxart_image[0] ? m->boxart_image : "assets/img/boxart.tga").c_str());
  const char *pad = prof && prof->pad_image ? prof->pad_image : "pad.tga";
  g_pad = load_pad_art(asset((std::string("assets/img/") + pad).c_str()));
  if (prof && prof->pad_image_analog) g_pad_analog = load_img(prof->pad_image_analog);
  if (prof && prof->pad_image_digital) g_pad_digital = load_img(prof->pad_image_digital);
  // Null and empty differ here: no profile or a null name loads the default brand mark, while an
  // empty name loads none.
  if (prof && prof->brand_image) {
    if (prof->brand_image[0]) g_brand = load_img(prof->brand_image);
  } else {
    g_brand = load_img("brand_mark.tga");
  }
  if (prof && prof->wordmark_image && prof->wordmark_image[0]) g_wordmark = load_img(prof->wordmark_image);
  // Without transfer pak slots these stay zeroed, which free_textures handles because id 0 is
  // skipped.
  if (m->tpak_slots > 0)
    for (int i = 0; i < 5; ++i) g_cart[i] = load_img(kCartFiles[i]);
  g_verdict_ok = load_img("verdict_ok.tga");
  g_verdict_warn = load_img("verdict_warn.tga");
  g_verdict_bad = load_img("verdict_bad.tga");
  g_verdict_none = load_img("verdict_none.tga");
  g_memcard = load_img("memcard.tga");
}

// Needs the OpenGL context still current. Resetting each texture also drops its old width and
// height.
void free_textures() {
  for (LauncherTexture *t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok,
                             &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark}) {
    launcher_texture_free(t);
    *t = LauncherTexture{};
  }
  for (LauncherTexture &t : g_cart) {
    launcher_texture_free(&t);
    t = LauncherTexture{};
  }
}

// ---- event routing --------------------------------------------------------------------------------

int player_of(const LauncherModel *m) { return std::clamp(m->selected_player, 0, 7); }
bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }
bool assist_pad_capture(const LauncherModel *m) {
  return m->capture_pad && m->host_shortcuts_offered && m->capture_shortcut;
}

// Ends all three kinds of capture, so Escape need not know which are armed.
void cancel_all(LauncherModel *m) {
  launcher_model_cancel_capture(m);
  launcher_model_cancel_hk_capture(m);
  launcher_model_cancel_camera_capture(m);
}

bool key_down(const SDL_Event &e) { return e.type == SDL_EVENT_KEY_DOWN; }
bool escape(const SDL_Event &e) { return key_down(e) && e.key.key == SDLK_ESCAPE; }

// Only key presses count, so releasing a key does not end the capture. Escape leaves the binding
// unchanged.
void camera_rule(LauncherModel *m, const SDL_Event &e) {
  if (!key_down(e)) return;
  if (escape(e)) {
    cancel_all(m);
    return;
  }
  launcher_binds_set_camera(m, m->camera_capture_index, e.key.scancode);
  launcher_model_cancel_camera_capture(m);
}

void finish_pad_capture(LauncherModel *m) {
  // While all buttons are being mapped in turn, a finished row leads on to the next one instead of
  // disarming the capture.
  if (m->map_all_active) launcher_model_map_all_advance(m);
  else launcher_model_cancel_capture(m);
}

void bind_pad_button(LauncherModel *m, int button) {
  // The 1 marks a button, with direction 0. Axis bindings pass 2 with a direction of -1 or 1.
  launcher_binds_set_pad_button(m, player_of(m) + 1, m->capture_button, 1, button, 0);
  finish_pad_capture(m);
}

// Packs the input into one number: button b is b + 1, an axis is 100 + 2 * axis plus 1 when
// positive, and a chord is 1000 plus its button mask. Button 3 gives 4, axis 2 pushed positive
// gives 105, and buttons 4 and 9 together give 1000 + 16 + 512 = 1528.
void route_assist_pad(LauncherModel *m, const SDL_Event &e) {
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int b = e.gbutton.button;
    uint32_t mask = launcher_input_gamepad_button_mask(e.gbutton.which);
    // Adds the event's own button in case the polled mask does not show it yet.
    if (b >= 0 && b < 32) mask |= 1u << b;
    if (std::popcount(mask) >= 2) {
      launcher_model_set_captured_pad(m, 1000 + static_cast<int>(mask));
      launcher_model_cancel_capture(m);
    } else if (std::strcmp(settings_pad_button_label(b), "select") != 0) {
      // A lone button is taken at once unless its label is "select". That one keeps the capture
      // waiting, so it can be held as the start of a chord.
      launcher_model_set_captured_pad(m, b + 1);
      launcher_model_cancel_capture(m);
    }
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && std::abs(e.gaxis.value) >= kAxisThreshold) {
    launcher_model_set_captured_pad(m, 100 + 2 * e.gaxis.axis + (e.gaxis.value > 0 ? 1 : 0));
    launcher_model_cancel_capture(m);
  }
}

void route_player_pad(LauncherModel *m, const SDL_Event &e) {
  const bool psx = is_psx(m);
  const int p = player_of(m);
  // Releases are let in as well because one may bring the pad to rest, which the wait below looks
  // for.
  const bool button = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP;
  const bool axis = e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
  if (!button && !axis) return;
  const SDL_JoystickID which = button ? e.gbutton.which : e.gaxis.which;
  // A psx player is bound only from the pad assigned to them, and not at all without one. Other
  // systems accept any pad.
  if (psx && (m->gamepad_id[p] == 0 || static_cast<SDL_JoystickID>(m->gamepad_id[p]) != which)) return;
  // Nothing is bound until the pad is at rest, so a button or stick still held does not fill this
  // row. The event that ends the wait is itself dropped.
  if (m->capture_wait_rest) {
    if (launcher_input_gamepad_at_rest(which)) m->capture_wait_rest = false;
    return;
  }
  const int row = m->capture_button;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    const int b = e.gbutton.button;
    if (psx) {
      // Rows 0 to 3 accept only their own D-pad button: row 2 needs 13, which is left. All other
      // rows refuse 11 to 14.
      if (row >= 0 && row <= 3 ? b != row + 11 : b >= 11 && b <= 14) return;
    }
    bind_pad_button(m, b);
  } else if (axis) {
    const int v = e.gaxis.value;
    if (std::abs(v) < kAxisThreshold) return;
    // Axes 0 to 3 are the two sticks, which only rows 16 to 23 accept. The triggers, axes 4 and 5,
    // pass this test in any row.
    if (psx && (row < 16 || row > 23) && e.gaxis.axis <= 3) return;
    launcher_binds_set_pad_button(m, p + 1, row, 2, e.gaxis.axis, v < 0 ? -1 : 1);
    finish_pad_capture(m);
  }
}

// The kind passed on is 2 for a button, 3 for a positive and 4 for a negative axis; a key uses 1
// in route_key_or_mouse. Other events, and smaller axis movements, leave the capture armed.
void route_field_pad(LauncherModel *m, const SDL_Event &e) {
  const int p = player_of(m) + 1;
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    launcher_binds_set_field(m, p, m->capture_button, m->capture_slot, 2, e.gbutton.button);
  } else if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && (e.gaxis.value > kAxisThreshold || e.gaxis.value < -kAxisThreshold)) {
    launcher_binds_set_field(m, p, m->capture_button, m->capture_slot, e.gaxis.value > 0 ? 3 : 4, e.gaxis.axis);
  } else {
    return;
  }
  launcher_model_cancel_capture(m);
}

void route_key_or_mouse(LauncherModel *m, const SDL_Event &e) {
  const int slots = m->profile ? m->profile->key_slots : 0;
  const int p = player_of(m) + 1, row = m->capture_button;
  if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
    if (slots > 1 && m->capture_mouse_ok && e.button.button >= 1 && e.button.button <= 5) {
      // Mouse buttons are stored above the SDL scancodes, which stay below 512: the left button,
      // 1, becomes 513.
      launcher_binds_set_button_slot(m, p, row, m->capture_slot, 512 + e.button.button);
      launcher_model_cancel_capture(m);
    }
    return;
  }
  if (!key_down(e)) return;
  const int s = e.key.scancode;
  // The order matters: a host shortcut is taken before any player binding. Without a profile slots
  // is 0, so the key goes to the single-slot call at the end.
  if (m->host_shortcuts_offered && m->capture_shortcut) launcher_model_set_captured_key(m, s);
  else if (slots > 1 && is_psx(m)) launcher_binds_set_button_slot(m, p, row, m->capture_slot, s);
  else if (slots > 1) launcher_binds_set_field(m, p, row, m->capture_slot, 1, s);
  else launcher_binds_set_button(m, p, row, s);
  launcher_model_cancel_capture(m);
}

// The D-pad rows of a psx player capture also take a direction already held, without a new press.
void poll_dpad(LauncherModel *m) {
  if (!m->capture_armed || !m->capture_pad || assist_pad_capture(m)) return;
  const int p = player_of(m);
  const uint32_t pad = static_cast<uint32_t>(m->gamepad_id[p]);
  // Checked on each pass as well as on events, so the wait also ends when a pad at rest sends
  // nothing more.
  if (m->capture_wait_rest && pad && launcher_input_gamepad_at_rest(pad)) m->capture_wait_rest = false;
  const int row = m->capture_button;
  if (!m->capture_armed || !m->capture_pad || m->capture_wait_rest || row < 0 || row > 3 || !is_psx(m) || !pad)
    return;
  // The shift is done before the &. For row 1 the button is 12, so a mask of 0x1000 yields 1 and
  // binds it.
  if (launcher_input_gamepad_button_mask(pad) >> kExpect[row] & 1u) bind_pad_button(m, kExpect[row]);
}

}  // namespace

namespace launcher_loop {

// Decides who gets an event. Input taken during a capture is not passed to ImGui, so the key being
// bound does not also work the interface.
void route_event(LauncherPlatform *platform, LauncherModel *m, const SDL_Event &e) {
  const bool any_capture = m->capture_armed || m->hotkey_capture_armed || m->camera_capture_armed;
  // Handled ahead of the captures, so the window can still be closed while one is waiting.
  if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
    platform->close_requested = 1;
    if (!any_capture) ImGui_ImplSDL3_ProcessEvent(&e);
    return;
  }
  if (!m->capture_armed && m->hotkey_capture_armed) {
    if (!key_down(e)) return;
    if (escape(e)) {
      cancel_all(m);
    } else if (m->camera_capture_armed) {
      camera_rule(m, e);
    } else if (e.key.scancode < SDL_SCANCODE_LCTRL || e.key.scancode > SDL_SCANCODE_RGUI) {
      // Modifier keys alone are passed over: the capture waits for the main key, whose event
      // carries the held modifiers in mod.
      launcher_binds_set_hotkey(m, m->hotkey_capture_index, static_cast<int>(e.key.key), e.key.mod);
      launcher_model_cancel_hk_capture(m);
    }
    return;
  }
  if (!m->capture_armed && m->camera_capture_armed) {
    camera_rule(m, e);
    return;
  }
  if (!any_capture) {
    // Only a button press switches navigation on; stick movement alone does not.
    if (e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) s_pad_nav_armed = true;
    ImGui_ImplSDL3_ProcessEvent(&e);
    return;
  }
  // Tested before the routes below, so Escape cancels a button capture and cannot be bound through
  // it.
  if (escape(e)) {
    cancel_all(m);
  } else if (key_down(e) && m->camera_capture_armed) {
    camera_rule(m, e);
  } else if (assist_pad_capture(m)) {
    route_assist_pad(m, e);
  } else if (m->capture_pad) {
    route_player_pad(m, e);
  } else if (launcher_binds_wants_pad_capture(m, player_of(m) + 1)) {
    route_field_pad(m, e);
  } else {
    route_key_or_mouse(m, e);
  }
}

bool begin(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
  launcher_boot_timing_mark("tre:backend_run:begin");
  // Fails before a context exists, so launcher_backend_run can return without calling end.
  if (!IMGUI_CHECKVERSION()) return false;
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Stops ImGui from reading or writing its own settings file.
  io.IniFilename = nullptr;
  s_pad_nav_armed = false;
  const char *nav = SDL_getenv("LNG_NAV_ALWAYS");
  if (nav && nav[0] == '1') io.ConfigNavCursorVisibleAlways = true;

  g_th = theme;
  ImGui_ImplSDL3_InitForOpenGL(static_cast<SDL_Window *>(platform->window), platform->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("tre:imgui_gl_ready");

  // Uploads textures, so it relies on the OpenGL context in platform being current.
  load_textures(model);
  launcher_boot_timing_mark("tre:textures_loaded");

  // Puts built_scale back to 0, which makes the first frame build the fonts. The font paths have
  // to be filled in after this reset.
  s_loop = Loop{};
  const char *const kFonts[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                 "assets/fonts/NotoSansSymbols2-Regular.ttf", "assets/fonts/OpenMoji-black-glyf.ttf"};
  for (int i = 0; i < 4; ++i) s_loop.fonts[i] = asset(kFonts[i]);

  launcher_debug_init();
  const char *smoke = SDL_getenv("LNG_SMOKE_FRAMES");
  // Text that is not a number gives 0, which means no frame limit.
  s_loop.smoke_limit = smoke ? std::atoi(smoke) : 0;
  const char *force = SDL_getenv("LNG_FORCE_SCALE");
  s_loop.force_scale = force && force[0] && std::atof(force) > 1.0;
  return true;
}

bool frame(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
  // Ctrl+C or SIGTERM in the terminal closes the window as its close button does.
  if (plat_soft_exit_signalled()) platform->close_requested = 1;
  if (model->exit_code != 0 || platform->close_requested) return false;
  // With a limit of 3, three frames are drawn and the fourth call stops the loop with exit code 2.
  if (s_loop.smoke_limit > 0 && ++s_loop.frames > s_loop.smoke_limit) {
    model->exit_code = 2;
    return false;
  }
  SDL_Event e;
  // Waits up to 16 ms for the first event, so an idle launcher does not spin, then empties the
  // queue. A frame is drawn even if nothing arrived.
  if (SDL_WaitEventTimeout(&e, 16)) {
    route_event(platform, model, e);
    while (SDL_PollEvent(&e)) route_event(platform, model, e);
  }

  launcher_platform_refresh_metrics(platform);
  if (platform->display_scale != s_loop.built_scale) {
    const bool first = s_loop.built_scale == 0;
    apply_scale(*theme);
    s_loop.built_scale = platform->display_scale;
    if (first) launcher_boot_timing_mark("tre:fonts_built");
  }

  g_pad_count = launcher_input_poll(g_pads, 8, model->gyro_offered);
  launcher_binds_sync_psx_pad_sources(model, g_pads, g_pad_count);
  // Follows the poll and the source sync, so the D-pad check uses this pass's pad assignment.
  poll_dpad(model);

  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO &io = ImGui::GetIO();
  // Navigation is switched off again during any capture, so a button pressed for a binding does
  // not also move the focus.
  if (s_pad_nav_armed && !model->capture_armed && !model->hotkey_capture_armed && !model->camera_capture_armed)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  ImGui_ImplSDL3_NewFrame();
  if (s_loop.force_scale) {
    // Must sit between the SDL3 back end's NewFrame, which sets these sizes itself, and
    // ImGui::NewFrame, which reads them.
    io.DisplaySize = ImVec2(static_cast<float>(platform->window_width), static_cast<float>(platform->window_height));
    io.DisplayFramebufferScale = ImVec2(platform->display_scale, platform->display_scale);
  }

  ImGui::NewFrame();
  draw_ui(model, *theme, platform->window_width);
  ImGui::Render();

  // Uses pixels, not window units; the two differ on a high-density display.
  glViewport(0, 0, platform->pixel_width, platform->pixel_height);
  glClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

  // Runs after drawing but before presenting, so the step can work with the finished frame.
  launcher_debug_step(platform, model);
  launcher_platform_present(platform);
  if (s_loop.first_swap) {
    s_loop.first_swap = false;
    launcher_boot_timing_mark("tre:first_swap");
  }
  return true;
}

// Everything that uses OpenGL goes first, then the back ends, and the ImGui context last, because
// the back ends keep their data in it.
int end(LauncherPlatform *platform, LauncherModel *model) {
  launcher_input_shutdown();
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  if (platform->close_requested && model->exit_code == 0) {
    // Closing the window gives 2 only if no exit code was set; a code chosen earlier is kept.
    model->exit_code = 2;
  } else if (model->exit_code == 1 || model->exit_code == 3) {
    // Uses the pad list from the last poll, which is still in the globals after the input
    // shutdown.
    launcher_binds_prepare_psx_launch(model, g_pads, g_pad_count);
  }
  return model->exit_code;
}

int font_builds() { return s_loop.font_builds; }

}  // namespace launcher_loop

extern "C" int32_t launcher_backend_run(LauncherPlatform *platform, LauncherModel *model, const LauncherTheme *theme) {
  // Missing arguments and a failed begin return 2, the same code as a closed window, so the caller
  // cannot tell them apart.
  if (!platform || !model || !theme) return 2;
  if (!launcher_loop::begin(platform, model, theme)) return 2;
  while (launcher_loop::frame(platform, model, theme)) {
  }
  return launcher_loop::end(platform, model);
}
