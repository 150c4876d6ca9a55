// Console profiles: one constant record per console the launcher serves, and the choice of one.
#include "launcher/launcher_model.h"

#include <algorithm>

namespace {

// Holds the constant tables that describe each console, and picks one record for a game. Every
// record starts in base(), most then pass through with_files() for their file dialog data, and the
// initialisers set what is particular to the console. The records only point at the button, panel,
// pattern and label tables, which therefore need static lifetime. launcher_profile_choose()
// matches the console name first and falls back on the option flags of the game information. Once
// a model holds the chosen record, launcher_model_active_button_count() reads the button count
// from it, adjusted for the pad mode of the port.
constexpr const char *kPsxButtonNames[24] = {
    "Up",         "Down",         "Left",         "Right",         "Triangle",   "Circle",
    "Cross",      "Square",       "L1",           "L2",            "R1",         "R2",
    "L3",         "R3",           "Start",        "Select",        "L-Stick Up", "L-Stick Down",
    "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Each entry pairs a label with its button index, and in these tables the index equals the
// position. The Nintendo DS, Master System and Virtual Boy records share this table, so a change
// here reaches them too.
const LauncherPadButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                          {"A", 4},  {"B", 5},    {"X", 6},     {"Y", 7},
                                          {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
const LauncherPadButton kN64Buttons[] = {
    {"A", 0},           {"B", 1},           {"Z", 2},          {"Start", 3},        {"D-Pad Up", 4},
    {"D-Pad Down", 5},  {"D-Pad Left", 6},  {"D-Pad Right", 7}, {"L", 8},           {"R", 9},
    {"C-Up", 10},       {"C-Down", 11},     {"C-Left", 12},    {"C-Right", 13},     {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
// The order matters: the 3-button mode uses the first eight entries, Up to Start, and the 6-button
// mode adds X, Y, Z and Mode behind them.
const LauncherPadButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                             {"A", 4},  {"B", 5},    {"C", 6},     {"Start", 7},
                                             {"X", 8},  {"Y", 9},    {"Z", 10},    {"Mode", 11}};
const LauncherPadButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},
                                         {"B", 5},  {"L", 6},    {"R", 7},     {"Start", 8}, {"Select", 9}};
// Also used by the Game Boy and Game Boy Color records.
const LauncherPadButton kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                         {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};

// Panel lists carry no count in the record, so each must end with nullptr.
const char *const kPanelsGameController[] = {"game", "controller", nullptr};
const char *const kPanelsPsxDashboard[] = {"game", "controller", "save", nullptr};
const char *const kPanelsN64Dashboard[] = {"game", "controller", "tpak", nullptr};
const char *const kPanelsNdsDashboard[] = {"game", "controller", "identity", nullptr};
const char *const kPanelsPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char *const kPanelsVideoAudio[] = {"video", "audio", nullptr};
const char *const kPanelsVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char *const kPanelsGbaSettings[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kPanelsController[] = {"controller_config", nullptr};

// Unlike the panel lists, the pattern lists have no terminator; their length travels beside them
// through count().
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.chd", "*.car"};
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char *const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char *const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
const char *const kNesPatterns[] = {"*.nes"};
const char *const kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kNdsPatterns[] = {"*.nds", "*.srl"};

const char *const kGbaScreenKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char *const kGbScreenKinds[] = {"DMG",          "Game Boy Pocket",  "Game Boy Light",
                                      "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                      "Super Game Boy (No Border)"};
// Stored in the record without a count: launcher_model_renderer_label() reads entry 0 for renderer
// 0 and entry 1 for any other value, so exactly these two positions must exist.
const char *const kNesRendererLabels[] = {"Accelerated", "Software"};

// Takes the length from the array type, so adding an entry to a table updates the records that use
// count(). Passing a pointer instead of an array does not compile.
template <size_t N> constexpr int32_t count(const LauncherPadButton (&)[N]) { return (int32_t)N; }
template <size_t N> constexpr int32_t count(const char *const (&)[N]) { return (int32_t)N; }

// The fields every record shares; each record then sets what differs.
constexpr LauncherSystemProfile base(const char *id, const char *name, const char *bind_id,
                                     const LauncherPadButton *buttons, int32_t button_count,
                                     const char *pad_image, int32_t max_players, int32_t key_slots,
                                     int32_t memcard_slots, int32_t hotkey_mask,
                                     const char *const *dashboard, const char *const *settings) {
  // Value initialisation gives the fields not assigned below a defined state, so a record need
  // only set the optional ones it uses.
  LauncherSystemProfile p{};
  p.id = id;
  p.name = name;
  p.bind_id = bind_id;
  // The default wording; the PlayStation record replaces it with Disc.
  p.media_noun = "ROM";
  p.buttons = buttons;
  p.button_count = button_count;
  p.pad_image = pad_image;
  p.max_players = max_players;
  p.key_slots = key_slots;
  p.memcard_slots = memcard_slots;
  // Both memory card fields start from the same argument, so a record wanting them to differ must
  // change one afterwards.
  p.memcard_count = memcard_slots;
  // In the records below, a zero mask goes with a settings list that has no hotkeys panel, and a
  // nonzero mask with one that has it. Keep the two in step when adding a console.
  p.hotkey_mask = hotkey_mask;
  p.dashboard_panels = dashboard;
  p.settings_panels = settings;
  p.controller_panels = kPanelsController;
  return p;
}

// Works on a copy of the record and returns it, so it can wrap a base() call directly. The count n
// must match the pattern array, because nothing in the list marks its end.
constexpr LauncherSystemProfile with_files(LauncherSystemProfile p, const char *const *patterns, int32_t n,
                                           const char *description) {
  p.file_patterns = patterns;
  p.file_pattern_count = n;
  p.file_description = description;
  return p;
}

}  // namespace

extern "C" {

// Entry i takes name i and index i, so the order of kPsxButtonNames fixes the meaning of the
// indices used in kPsxGamepadBindOrder.
const LauncherPadButton kPsxPadButtons[24] = {
    {kPsxButtonNames[0], 0},   {kPsxButtonNames[1], 1},   {kPsxButtonNames[2], 2},   {kPsxButtonNames[3], 3},
    {kPsxButtonNames[4], 4},   {kPsxButtonNames[5], 5},   {kPsxButtonNames[6], 6},   {kPsxButtonNames[7], 7},
    {kPsxButtonNames[8], 8},   {kPsxButtonNames[9], 9},   {kPsxButtonNames[10], 10}, {kPsxButtonNames[11], 11},
    {kPsxButtonNames[12], 12}, {kPsxButtonNames[13], 13}, {kPsxButtonNames[14], 14}, {kPsxButtonNames[15], 15},
    {kPsxButtonNames[16], 16}, {kPsxButtonNames[17], 17}, {kPsxButtonNames[18], 18}, {kPsxButtonNames[19], 19},
    {kPsxButtonNames[20], 20}, {kPsxButtonNames[21], 21}, {kPsxButtonNames[22], 22}, {kPsxButtonNames[23], 23}};

// A permutation of the 24 button indices: the directions, the left stick, then Cross, Circle,
// Square and Triangle (6, 5, 7, 4), the right stick, the shoulder buttons, Start and Select, and
// last L3 and R3. Each index must appear exactly once, or a button would be left out or repeated.
const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// Each entry gives the mode value, its label and the number of leading entries of kGenesisButtons
// in use. The second count equals the whole table.
const LauncherPadMode kGenesisPadModes[2] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

const LauncherSystemProfile kSystemProfilePsx = [] {
  // The four integers after the pad image are players, key slots, memory card slots and the hotkey
  // mask: here 8, 2, 2 and 0x8391. They are all plain int32_t, so swapping two of them still
  // compiles.
  LauncherSystemProfile p = with_files(base("psx", "PLAYSTATION", "psx", kPsxPadButtons, 24, "pad.tga", 8, 2, 2,
                                            0x8391, kPanelsPsxDashboard, kPanelsPsxSettings),
                                       kPsxPatterns, count(kPsxPatterns), "PlayStation disc (.cue .bin .img .iso .chd .car)");
  p.media_noun = "Disc";
  p.pad_image_analog = "pad_analog.tga";
  p.pad_image_digital = "pad_digital.tga";
  p.flag_a = 1;
  p.disc_based = 1;
  p.brand_image = "brand_psx.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileSnes = [] {
  // The bind id is null here, as it is for the Master System and Virtual Boy; code that reads it
  // has to allow for that.
  LauncherSystemProfile p =
      with_files(base("snes", "SUPER NINTENDO", nullptr, kSnesButtons, count(kSnesButtons), "pad.tga", 2, 1, 1,
                      2047, kPanelsGameController, kPanelsVideoAudioHotkeys),
                 kSnesPatterns, count(kSnesPatterns), "SNES ROM (.sfc .smc .fig .swc)");
  p.config_order_binds = 1;
  return p;
}();

const LauncherSystemProfile kSystemProfileN64 = [] {
  LauncherSystemProfile p =
      with_files(base("n64", "NINTENDO 64", "n64", kN64Buttons, count(kN64Buttons), "pad_n64.tga", 4, 2, 1, 0,
                      kPanelsN64Dashboard, kPanelsVideoAudio),
                 kN64Patterns, count(kN64Patterns), "N64 ROM (.z64 .n64 .v64)");
  p.wordmark_image = "wordmark_n64.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileGenesis = [] {
  LauncherSystemProfile p =
      with_files(base("genesis", "SEGA GENESIS", "genesis", kGenesisButtons, count(kGenesisButtons),
                      "pad_genesis.tga", 2, 1, 1, 0, kPanelsGameController, kPanelsVideoAudio),
                 kGenesisPatterns, count(kGenesisPatterns), "Sega Genesis ROM (.bin/.md/.gen/.smd)");
  p.flag_a = 1;
  // The modes and their count are set together; launcher_model_active_button_count() ignores the
  // table unless the count is positive.
  p.pad_modes = kGenesisPadModes;
  p.pad_mode_count = 2;
  p.config_order_binds = 1;
  // Without this flag launcher_model_ws_cells_delta() returns 0 and changes nothing.
  p.ws_cells_offered = 1;
  p.brand_image = "brand_genesis.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileGba = [] {
  LauncherSystemProfile p = with_files(base("gba", "GAME BOY ADVANCE", "gba", kGbaButtons, count(kGbaButtons),
                                            "pad_gba.tga", 1, 0, 1, 1013, kPanelsGameController, kPanelsGbaSettings),
                                       kGbaPatterns, count(kGbaPatterns), "Game Boy Advance ROM (.gba)");
  // These names replace the four built-in screen kinds in the settings operations, so the stored
  // screen_kind is an index into this list for this console.
  p.screen_kind_names = kGbaScreenKinds;
  p.screen_kind_count = count(kGbaScreenKinds);
  return p;
}();

const LauncherSystemProfile kSystemProfileNes = [] {
  LauncherSystemProfile p =
      with_files(base("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", kNesButtons, count(kNesButtons), "pad_nes.tga",
                      2, 0, 1, 0, kPanelsGameController, kPanelsVideoAudio),
                 kNesPatterns, count(kNesPatterns), "NES ROM (.nes)");
  // Here renderer 0 reads Accelerated and any other value Software, the reverse of the sense of
  // the built-in labels, where 0 is Software.
  p.renderer_labels = kNesRendererLabels;
  p.sample_rate_hidden = 1;
  p.brand_image = "brand_nes.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileGbc = [] {
  LauncherSystemProfile p =
      with_files(base("gbc", "GAME BOY COLOR", "gbc", kNesButtons, count(kNesButtons), "pad_gbc.tga", 1, 0, 1, 0,
                      kPanelsGameController, kPanelsVideoAudio),
                 kGbPatterns, count(kGbPatterns), "Game Boy Color ROM (.gbc/.gb)");
  // The Game Boy record uses the same list, so a stored index means the same screen on both
  // consoles.
  p.screen_kind_names = kGbScreenKinds;
  p.screen_kind_count = count(kGbScreenKinds);
  p.brand_image = "brand_gbc.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileGb = [] {
  LauncherSystemProfile p =
      with_files(base("gb", "GAME BOY", "gb", kNesButtons, count(kNesButtons), "pad_gb.tga", 1, 0, 1, 0,
                      kPanelsGameController, kPanelsVideoAudio),
                 kGbPatterns, count(kGbPatterns), "Game Boy ROM (.gb/.gbc)");
  p.screen_kind_names = kGbScreenKinds;
  p.screen_kind_count = count(kGbScreenKinds);
  p.brand_image = "brand_gb.tga";
  return p;
}();

const LauncherSystemProfile kSystemProfileNds = [] {
  // The twelve Super Nintendo buttons serve here as they are, and with zero key and memory card
  // slots the record offers neither.
  LauncherSystemProfile p =
      with_files(base("nds", "NINTENDO DS", "nds", kSnesButtons, count(kSnesButtons), "pad_nds.tga", 1, 0, 0, 0,
                      kPanelsNdsDashboard, kPanelsVideoAudio),
                 kNdsPatterns, count(kNdsPatterns), "Nintendo DS ROM (.nds .srl)");
  p.sample_rate_hidden = 1;
  p.brand_image = "brand_nds.tga";
  return p;
}();

// Built by base() alone, so it gets no file patterns or description from with_files().
const LauncherSystemProfile kSystemProfile_smsgg = base("smsgg", "MASTER SYSTEM", nullptr, kSnesButtons,
                                                        count(kSnesButtons), "pad.tga", 2, 0, 0, 2047,
                                                        kPanelsGameController, kPanelsVideoAudioHotkeys);

const LauncherSystemProfile kSystemProfile_vb = base("vb", "VIRTUAL BOY", nullptr, kSnesButtons, count(kSnesButtons),
                                                     "pad.tga", 2, 0, 0, 2047, kPanelsGameController,
                                                     kPanelsVideoAudioHotkeys);

// Gives the number of buttons in use on a port. Without a profile the answer is 12; otherwise it
// is the profile's own count, replaced by that of the matching pad mode. For the Genesis, mode 0
// gives 8 and mode 1 gives 12.
int launcher_model_active_button_count(const LauncherModel *m, int port) {
  if (!m || !m->profile)
    return 12;
  const LauncherSystemProfile *p = m->profile;
  int n = p->button_count;
  if (p->pad_modes && p->pad_mode_count > 0) {
    // Ports outside 0 and 1 are taken as the nearer of the two, so port 3 reads the mode of port
    // 1.
    const int mode = m->settings.pad_mode[std::clamp(port, 0, 1)];
    // A stored mode missing from the table matches nothing, and the profile's full count stands.
    for (int i = 0; i < p->pad_mode_count; ++i)
      if (p->pad_modes[i].mode == mode) {
        n = p->pad_modes[i].button_count;
        break;
      }
  }
  // 24 is the size of the largest button table here, the PlayStation one.
  return std::clamp(n, 0, 24);
}

}  // extern "C"

namespace {

// Whole-string match, folding A..Z only.
bool same_name(const char *a, const char *b) {
  // Folds by character range and not by locale, so the result is the same under any locale
  // setting; other characters must match exactly.
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; };
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b))
      return false;
  // The loop stops at the end of the shorter string, so the two are equal only when both have
  // ended. GAME BOY against GAME BOY COLOR stops at a terminator and a space, which is no match.
  return *a == *b;
}

}  // namespace

// The profile for the game information's console name (null information: the SNES record).
extern "C" const LauncherSystemProfile *launcher_profile_choose(const LatticeLauncherCGameInfo *info) {
  if (!info)
    return &kSystemProfileSnes;
  struct Entry {
    const char *name;
    const LauncherSystemProfile *profile;
  };
  // Two consoles have a second spelling, genesis and nintendo. Since whole names are compared, the
  // order of the entries does not matter even where one name begins another.
  static const Entry kByName[] = {{"PLAYSTATION", &kSystemProfilePsx},
                                  {"SUPER NINTENDO", &kSystemProfileSnes},
                                  {"NINTENDO 64", &kSystemProfileN64},
                                  {"SEGA GENESIS", &kSystemProfileGenesis},
                                  {"genesis", &kSystemProfileGenesis},
                                  {"GAME BOY ADVANCE", &kSystemProfileGba},
                                  {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
                                  {"nintendo", &kSystemProfileNes},
                                  {"GAME BOY COLOR", &kSystemProfileGbc},
                                  {"GAME BOY", &kSystemProfileGb},
                                  {"NINTENDO DS", &kSystemProfileNds},
                                  {"MASTER SYSTEM", &kSystemProfile_smsgg},
                                  {"VIRTUAL BOY", &kSystemProfile_vb}};
  // An empty or unknown name is not an error: it drops through to the flags below.
  if (info->system_name && info->system_name[0])
    for (const Entry &e : kByName)
      if (same_name(info->system_name, e.name))
        return e.profile;
  // Any one of these option flags is enough to select the PlayStation record; with none set the
  // Super Nintendo record is the default. An unknown name with bios_choice set therefore gives
  // PlayStation.
  const bool psx_like = info->input_source_choice || info->window_width_choice || info->renderer_choice ||
                        info->supersampling_choice || info->bios_choice;
  return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}
