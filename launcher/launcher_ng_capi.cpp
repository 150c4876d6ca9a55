// The launcher's entry: window, model, theme, interface loop, and the results handed back.
#include "launcher/launcher_ng_capi.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

namespace {

// Empty means that no relaunch is recorded. Each run clears it first and fills it when the loop
// ends with 3; lattice_launcher_relaunch_exe reads it afterwards.
char g_last_relaunch_exe[512];

// text into buf (size bytes, not 0), cut to fit.
void copy_cut(char *buf, size_t size, const char *text) {
  // With size 0 the subtraction would wrap to a huge value, so callers must rule that out. Size 4
  // and "launcher" give "lau" and the terminator.
  const size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(buf, text, n);
  buf[n] = '\0';
}

// The colours that differ between consoles, in the record's order from bg to text_dim.
struct ThemeColours {
  // Thirteen RGBA rows, matched by position with the pointer list in build; changing the order in
  // one place needs the same change in the other.
  float c[13][4];
  int32_t header_style;
};

// psx, default, n64, genesis, gba, nes, gbc, gb, nds.
constexpr ThemeColours kColours[] = {
    {{{0.039f, 0.047f, 0.078f, 1}, {0.063f, 0.078f, 0.122f, 1}, {0.071f, 0.094f, 0.149f, 1},
      {0.11f, 0.153f, 0.251f, 1}, {0.086f, 0.114f, 0.18f, 1}, {0.129f, 0.176f, 0.271f, 1},
      {0.157f, 0.196f, 0.282f, 1}, {0.18f, 0.49f, 1, 1}, {0.102f, 0.353f, 0.839f, 1}, {1, 1, 1, 1},
      {0.18f, 0.49f, 1, 1}, {0.91f, 0.925f, 0.961f, 1}, {0.494f, 0.541f, 0.639f, 1}},
     0},
    {{{0.039f, 0.051f, 0.086f, 1}, {0.071f, 0.09f, 0.145f, 1}, {0.078f, 0.102f, 0.157f, 1},
      {0.125f, 0.165f, 0.243f, 1}, {0.106f, 0.137f, 0.208f, 1}, {0.145f, 0.188f, 0.278f, 1},
      {0.169f, 0.208f, 0.314f, 1}, {0.604f, 0.361f, 1, 1}, {0.431f, 0.247f, 0.812f, 1}, {1, 1, 1, 1},
      {0.604f, 0.361f, 1, 1}, {0.925f, 0.933f, 0.965f, 1}, {0.529f, 0.565f, 0.659f, 1}},
     1},
    {{{0.075f, 0.078f, 0.086f, 1}, {0.106f, 0.11f, 0.122f, 1}, {0.098f, 0.102f, 0.114f, 1},
      {0.145f, 0.153f, 0.169f, 1}, {0.125f, 0.129f, 0.145f, 1}, {0.176f, 0.184f, 0.204f, 1},
      {0.204f, 0.212f, 0.235f, 1}, {0.878f, 0.227f, 0.184f, 1}, {0.686f, 0.145f, 0.114f, 1}, {1, 1, 1, 1},
      {0.204f, 0.451f, 0.878f, 1}, {0.929f, 0.933f, 0.945f, 1}, {0.541f, 0.557f, 0.596f, 1}},
     0},
    {{{0.035f, 0.047f, 0.075f, 1}, {0.059f, 0.082f, 0.129f, 1}, {0.067f, 0.094f, 0.149f, 1},
      {0.106f, 0.153f, 0.235f, 1}, {0.082f, 0.114f, 0.176f, 1}, {0.122f, 0.173f, 0.263f, 1},
      {0.149f, 0.204f, 0.298f, 1}, {0.09f, 0.635f, 0.902f, 1}, {0.055f, 0.451f, 0.702f, 1}, {1, 1, 1, 1},
      {0.09f, 0.635f, 0.902f, 1}, {0.914f, 0.929f, 0.961f, 1}, {0.498f, 0.545f, 0.643f, 1}},
     1},
    {{{0.047f, 0.043f, 0.09f, 1}, {0.082f, 0.075f, 0.145f, 1}, {0.094f, 0.086f, 0.165f, 1},
      {0.145f, 0.133f, 0.247f, 1}, {0.118f, 0.11f, 0.2f, 1}, {0.161f, 0.149f, 0.271f, 1},
      {0.204f, 0.188f, 0.325f, 1}, {0.463f, 0.427f, 0.945f, 1}, {0.325f, 0.29f, 0.741f, 1}, {1, 1, 1, 1},
      {0.463f, 0.427f, 0.945f, 1}, {0.922f, 0.918f, 0.957f, 1}, {0.525f, 0.51f, 0.647f, 1}},
     0},
    {{{0.051f, 0.055f, 0.063f, 1}, {0.086f, 0.094f, 0.106f, 1}, {0.098f, 0.106f, 0.118f, 1},
      {0.149f, 0.161f, 0.18f, 1}, {0.125f, 0.137f, 0.153f, 1}, {0.173f, 0.188f, 0.212f, 1},
      {0.2f, 0.216f, 0.239f, 1}, {0.898f, 0.196f, 0.153f, 1}, {0.659f, 0.118f, 0.09f, 1}, {1, 1, 1, 1},
      {0.898f, 0.196f, 0.153f, 1}, {0.925f, 0.925f, 0.933f, 1}, {0.541f, 0.557f, 0.588f, 1}},
     1},
    {{{0.055f, 0.039f, 0.063f, 1}, {0.09f, 0.063f, 0.102f, 1}, {0.102f, 0.071f, 0.114f, 1},
      {0.157f, 0.106f, 0.176f, 1}, {0.129f, 0.09f, 0.145f, 1}, {0.18f, 0.125f, 0.204f, 1},
      {0.235f, 0.161f, 0.263f, 1}, {0.859f, 0.239f, 0.616f, 1}, {0.643f, 0.157f, 0.451f, 1}, {1, 1, 1, 1},
      {0.604f, 0.361f, 1, 1}, {0.937f, 0.918f, 0.945f, 1}, {0.596f, 0.541f, 0.62f, 1}},
     0},
    {{{0.043f, 0.055f, 0.031f, 1}, {0.071f, 0.09f, 0.051f, 1}, {0.082f, 0.102f, 0.059f, 1},
      {0.122f, 0.153f, 0.086f, 1}, {0.098f, 0.125f, 0.071f, 1}, {0.141f, 0.176f, 0.098f, 1},
      {0.18f, 0.22f, 0.125f, 1}, {0.545f, 0.675f, 0.059f, 1}, {0.376f, 0.51f, 0.098f, 1},
      {0.043f, 0.055f, 0.031f, 1}, {0.604f, 0.361f, 1, 1}, {0.914f, 0.929f, 0.878f, 1},
      {0.545f, 0.573f, 0.475f, 1}},
     0},
    {{{0.035f, 0.043f, 0.055f, 1}, {0.059f, 0.071f, 0.086f, 1}, {0.075f, 0.086f, 0.102f, 1},
      {0.114f, 0.133f, 0.157f, 1}, {0.094f, 0.11f, 0.129f, 1}, {0.133f, 0.165f, 0.192f, 1},
      {0.204f, 0.235f, 0.267f, 1}, {0.078f, 0.788f, 0.886f, 1}, {0.047f, 0.553f, 0.667f, 1},
      {0.02f, 0.043f, 0.055f, 1}, {0.329f, 0.573f, 0.929f, 1}, {0.925f, 0.941f, 0.957f, 1},
      {0.557f, 0.596f, 0.639f, 1}},
     0},
};
// Each value is the row of kColours for that console, so the two orders must agree. kThemeCount
// also bounds the loop in Themes: a new name without a new colour row would make it read past the
// table.
enum { kPsx, kDefault, kN64, kGenesis, kGba, kNes, kGbc, kGb, kNds, kThemeCount };

LauncherTheme build(const ThemeColours &src) {
  LauncherTheme t{};
  // Pointers to whole float[4] fields, so each copy below moves four floats. Row 7 of the source
  // lands in accent, for example: 0.18, 0.49, 1, 1 for the psx theme.
  float(*dst[13])[4] = {&t.bg,     &t.bg_alt,    &t.panel, &t.panel_alt,  &t.control,
                        &t.control_hover, &t.border, &t.accent, &t.accent_dim, &t.on_accent,
                        &t.link,   &t.text,      &t.text_dim};
  for (int i = 0; i < 13; ++i) std::memcpy(*dst[i], src.c[i], sizeof src.c[i]);
  // These four colours are the same for every console, which is why they are not in the table.
  const float ok[4] = {0.275f, 0.89f, 0.608f, 1}, warn[4] = {0.961f, 0.698f, 0.235f, 1},
              info[4] = {0.22f, 0.882f, 0.902f, 1}, shadow[4] = {0, 0, 0, 0.18f};
  std::memcpy(t.ok, ok, sizeof ok);
  std::memcpy(t.warn, warn, sizeof warn);
  std::memcpy(t.info, info, sizeof info);
  std::memcpy(t.shadow, shadow, sizeof shadow);
  // The copy takes its size from this local array, so its length must stay equal to the record's
  // metrics field. A longer list would write over header_style and beyond.
  const float metrics[11] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
  std::memcpy(t.metrics, metrics, sizeof metrics);
  t.header_style = src.header_style;
  return t;
}

// Builds every theme up front, so a lookup is just an index.
struct Themes {
  LauncherTheme t[kThemeCount];
  Themes() {
    for (int i = 0; i < kThemeCount; ++i) t[i] = build(kColours[i]);
  }
};

// Letters without regard to case, digits exactly.
bool is(char got, char want) { return std::tolower(static_cast<unsigned char>(got)) == want; }

int theme_index(const char *id) {
  if (!id) return kDefault;
  // Each character is read only when the one before it is not the terminator, so a one-letter or
  // empty id is not read past its end.
  const char a = id[0], b = a ? id[1] : '\0', c = b ? id[2] : '\0';
  if (is(a, 'p') && is(b, 's')) return kPsx;
  // The third letter separates the three handhelds: "gba" gives kGba, "gbc" gives kGbc, and "gb"
  // or "gb" with any other letter gives kGb.
  if (is(a, 'g') && is(b, 'b')) return is(c, 'a') ? kGba : is(c, 'c') ? kGbc : kGb;
  if (is(a, 'g') && is(b, 'e')) return kGenesis;
  if (is(a, 'n') && is(b, 'd') && is(c, 's')) return kNds;
  // Digits have no case, so they are compared directly.
  if (is(a, 'n') && b == '6' && c == '4') return kN64;
  if (is(a, 'n') && is(b, 'e') && is(c, 's')) return kNes;
  return kDefault;
}

}  // namespace

extern "C" const LauncherTheme *launcher_theme_for_system(const char *system_id) {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  // theme_index returns a row of the table for any input, so the result is not null.
  static const Themes themes;
  return &themes.t[theme_index(system_id)];
}

extern "C" const char *launcher_i18n_language(void) { return "en"; }
// Returns the caller's own pointer without copying, so the result lives as long as the text passed
// in.
extern "C" const char *launcher_i18n_text(const char *text) { return text ? text : ""; }

// The sense is turned round here: preserving SDL means the platform must not quit it.
extern "C" void lattice_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

extern "C" int32_t lattice_launcher_relaunch_exe(char *buf, size_t size) {
  // A return of 0 leaves buf untouched. Reading does not clear the record, so a second call gives
  // the same path until the next run.
  if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
  copy_cut(buf, size, g_last_relaunch_exe);
  return 1;
}

extern "C" LauncherRunResult lattice_launcher_run_window(const char *title, LatticeLauncherCSettings *settings,
                                                         const LatticeLauncherCGameInfo *info, const char *,
                                                         const char *initial_game, char *out, size_t out_size) {
  // Cleared before anything can fail, so a run that cannot open its window does not report the
  // path of an earlier one.
  g_last_relaunch_exe[0] = '\0';
  launcher_boot_timing_mark("tre:run_window:enter");
  LauncherPlatform platform{};
  // The model is not allocated yet, so this return has nothing to free, and settings and out stay
  // as the caller left them.
  if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return 2;
  // Large: on the heap rather than the caller's stack.
  auto *model = new LauncherModel;
  if (info) launcher_platform_set_icon(&platform, info->window_icon_path);
  // The model is initialised before the bindings are loaded into it, and both are done before the
  // loop starts.
  launcher_model_init(model, settings, info, initial_game);
  launcher_binds_load(model, info ? info->hotkeys_ini_path : nullptr, info ? info->keybinds_ini_path : nullptr);
  launcher_boot_timing_mark("tre:model+binds_ready");
  const int32_t loop = launcher_backend_run(&platform, model, launcher_theme_for_system(info ? info->system_id : nullptr));
  // The window is closed before the result is examined, so the quit, play and relaunch paths share
  // this one call.
  launcher_platform_close(&platform);
  // Every code other than 1 (play) and 3 (relaunch) counts as quit. Edits made in the model are
  // dropped: neither settings nor out is written.
  if (loop != 1 && loop != 3) {
    delete model;
    return 1;
  }
  if (settings) launcher_model_commit(model, settings);
  if (out && out_size > 0) {
    // The path may belong to the model, so it is copied out before the model is deleted. Without
    // one, out gets the initial game or an empty text, so it is terminated on both play and
    // relaunch.
    const char *game = launcher_model_effective_rom_path(model);
    if (game && game[0]) copy_cut(out, out_size, game);
    else copy_cut(out, out_size, initial_game ? initial_game : "");
  }
  // Also has to come before the delete, because the path lives inside the model. A relaunch with
  // an empty path records nothing, and lattice_launcher_relaunch_exe then returns 0.
  if (loop == 3 && model->relaunch_exe[0]) copy_cut(g_last_relaunch_exe, sizeof g_last_relaunch_exe, model->relaunch_exe);
  delete model;
  // The loop's codes differ from the caller's: 1 (play) becomes 0, while 3 (relaunch) stays 3.
  return loop == 1 ? 0 : 3;
}
