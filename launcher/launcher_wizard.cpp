// The first-run setup wizard: the modal "First-run setup" with its toolchain page and its media
// page (BIOS, the game file or the disc roster, generate or convert), and the hand-over to the
// setup progress modal whenever a job runs. Every flag, path and message lives in the model; the
// wizard keeps nothing between frames but the roster slot a picked disc belongs to.
#include "launcher/launcher_wizard.h"

#include <SDL3/SDL_misc.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <strings.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_views.h"

// Index of the roster row whose Browse was pressed last, or -1 before any. roster_section sets it
// together with a kPickDiscSlot request, as the request itself does not carry the slot.
int g_disc_slot_target = -1;

namespace {

// Both the modal's title and its identifier. Opening, drawing and close_left_popup must use the
// same string, or the popup would not be found again.
constexpr const char *kPopup = "First-run setup";

// The length of this list is passed as a literal 6 in roster_section, and those of the next two
// pattern lists as 3 and 7 in prepare_section. Adding a pattern means changing that number too.
const char *const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.chd", "*.car"};
constexpr const char *kDiscDescription = "Disc image (.cue .bin .img .iso .chd .car)";
const char *const kPsxDiscPrep[] = {"*.cue", "*.bin", "*.car"};
constexpr const char *kPsxDiscPrepDescription = "PlayStation disc (.cue/.bin/.car)";
const char *const kDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
constexpr const char *kDumpDescription = "Disc dump";
const char *const kZipPatterns[] = {"*.zip"};
constexpr const char *kZipDescription = "Toolchain zip archives";

// wizard_console_kind returns these as a plain int. They choose texts, file filters and the extra
// OpenBIOS button.
enum Kind { kOther = 0, kPlayStation = 1, kGameBoyAdvance = 2, kSuperNintendo = 3 };

void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Unformatted output matters here, because paths and file names may contain a percent sign.
void text_in(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// A paragraph wrapped at the content region's right edge.
void para(const LauncherTheme &t, int colour, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Refers to the item submitted just before, so it must follow that item directly. ImGui reports no
// hover on disabled items unless the flag asks for it.
void hover_text(const char *text, bool disabled = false) {
  if (ImGui::IsItemHovered(disabled ? ImGuiHoveredFlags_AllowWhenDisabled : ImGuiHoveredFlags_None))
    ImGui::SetTooltip("%s", text);
}

// A link that opens its address in the desktop's browser; hovering shows the address.
void link(const char *label, const char *url) {
  if (ImGui::TextLink(label)) SDL_OpenURL(url);
  hover_text(url);
}

// A button that does nothing while disabled; hovering a disabled one shows why when given.
bool button(const char *label, ImVec2 size, bool enabled = true, const char *why_disabled = nullptr) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  if (!enabled && why_disabled) hover_text(why_disabled, true);
  return pressed && enabled;
}

// The padding is pushed for this one button and popped before returning, so the rest of the page
// keeps the theme's frame padding.
bool padded_button(const char *label, ImVec2 size) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  const bool pressed = ImGui::Button(label, size);
  ImGui::PopStyleVar();
  return pressed;
}

// "OK" in the success colour or "Needed" in the warning colour, then on the same line the path
// elided from the left to width (or the placeholder, in the secondary colour unless plain); the
// path gives way where the row's buttons (buttons_w wide) would not fit beside it.
void status_row(const LauncherTheme &t, bool ok, const char *path, const char *placeholder, float width,
                float buttons_w, bool plain_placeholder = false) {
  ImGui::AlignTextToFramePadding();
  text_in(t, ok ? kColOk : kColWarn, ok ? "OK" : "Needed");
  ImGui::SameLine();
  const bool set = path && path[0];
  // The available width is read after SameLine, so the status word is already taken off. With 300
  // pixels left and 136 for buttons, a wanted 320 becomes 164; below 40 the path stops shrinking.
  width = std::max(40.0f, std::min(width, ImGui::GetContentRegionAvail().x - buttons_w));
  char shown[220];
  elide_left(set ? path : placeholder, width, shown, sizeof shown);
  text_in(t, set || plain_placeholder ? kColText : kColTextDim, shown);
}

// The buttons that follow a row's text on the same line, with the spacing before each.
float buttons_width(std::initializer_list<float> widths) {
  float w = 0;
  // Each button brings the spacing in front of it: 120 and 128 with a spacing of 8 give 264. The
  // list must match the buttons the caller then draws.
  for (const float b : widths) w += b + ImGui::GetStyle().ItemSpacing.x;
  return w;
}

// Finds the needle anywhere in the text, ignoring case. strncasecmp stops at the terminator, so
// the last positions do not read past the text.
bool contains_folded(const char *hay, const char *needle) {
  const size_t n = std::strlen(needle);
  for (const char *p = hay; *p; ++p)
    if (strncasecmp(p, needle, n) == 0) return true;
  return false;
}

// The label text doubles as the state: "--" stands for no known size. A different placeholder in
// the model would make every file count as measured.
bool size_known(const LauncherModel *m) { return std::strcmp(m->rom_size_label, "--") != 0; }

bool disc_based(const LauncherModel *m) { return m->profile && m->profile->disc_based; }

// Verdict codes 0 and 3 keep the disc row at "Needed"; any other code lets it pass.
bool verdict_usable(const LauncherModel *m) { return m->disc_verdict.verdict != 0 && m->disc_verdict.verdict != 3; }

// Both the flag and a non-empty path are required, so a flag left set without a path does not
// count as a selection.
bool game_file_set(const LauncherModel *m) { return m->rom_set && m->rom_path[0]; }

// The status message in the success colour and the error message in the warning colour, then
// the space above the page's buttons.
void messages(const LauncherModel *m, const LauncherTheme &t) {
  if (m->job_message[0]) {
    space(8);
    para(t, kColOk, m->job_message);
  }
  if (m->job_error[0]) {
    space(6);
    para(t, kColWarn, m->job_error);
  }
  space(14);
}

// ---- the toolchain page ----------------------------------------------------------------------

// False when a job was started: the popup is closed and ended, the progress modal drawn.
bool toolchain_page(LauncherModel *m, const LauncherTheme &t) {
  // One page serves both a first install and an update. This flag picks the heading, the intro,
  // the labels and whether the skip button appears.
  const bool update = m->toolchain_is_ready && m->toolchain_update_offered && !m->toolchain_update_skipped;
  char text[512];
  text_in(t, kColAccent, update ? "Toolchain update" : "Build tools");
  // Both formats take the game name as their single argument, so a reworded text must keep exactly
  // one %s.
  std::snprintf(text, sizeof text,
                update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                         "install for this session, or install from an offline zip."
                       : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                         "(cmake-clang-v1), or provide a matching zip for offline setup.",
                wizard_game_name(m));
  para(t, kColTextDim, text);
  space(12);
  ImGui::TextUnformatted("1. Portable toolchain");
  para(t, kColTextDim,
       "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
       "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
       "from the repo below).");
  // Versions appear for an update or once either one is known; the unknown one is shown as a dash.
  if (update || m->toolchain_current[0] || m->toolchain_latest[0]) {
    space(4);
    char versions[160];
    std::snprintf(versions, sizeof versions, "Installed: %s   Latest: %s",
                  m->toolchain_current[0] ? m->toolchain_current : "\xE2\x80\x94",
                  m->toolchain_latest[0] ? m->toolchain_latest : "\xE2\x80\x94");
    text_in(t, update ? kColWarn : kColOk, versions);
  }
  space(4);
  text_in(t, kColTextDim, "Source / manual download:");
  ImGui::SameLine();
  link(launcher_links::kToolchainRepo, launcher_links::kToolchainRepoUrl);
  space(6);
  // Checkbox returns true only in the frame of the click, so the error is cleared once, when the
  // automatic download is switched on. Unticking leaves it in place.
  if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc",
                      &m->toolchain_auto_download) &&
      m->toolchain_auto_download)
    m->job_error[0] = 0;
  if (!m->toolchain_auto_download) {
    space(8);
    ImGui::TextUnformatted("Toolchain zip");
    std::snprintf(text, sizeof text, "Select a cmake-clang-v1-*.zip from %s releases.", launcher_links::kToolchainRepo);
    para(t, kColTextDim, text);
    std::snprintf(text, sizeof text, "Open %s releases", launcher_links::kToolchainRepo);
    link(text, launcher_links::kToolchainReleasesUrl);
    space(4);
    // The reserved 128 is the width of the Browse button below; the two must change together.
    status_row(t, m->toolchain_zip_path[0] != 0, m->toolchain_zip_path, "(none selected)", 320, buttons_width({128}));
    ImGui::SameLine();
    if (padded_button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32)))
      request_file_picker(m, kPickToolchainZip, "Select cmake-clang-v1 toolchain zip", kZipPatterns, 1,
                          kZipDescription, true);
  }
  messages(m, t);
  if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), launcher_model_can_advance_toolchain(m),
             "Enable automatic download or select a toolchain zip")) {
    launcher_model_start_ensure_toolchain(m);
    // Tests the model, not the press: if the call leaves no job running, the page stays open and
    // the rest of its buttons are drawn.
    if (m->job_running) return false;
  }
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    hover_text("Keep the installed toolchain for this session.");
  }
  ImGui::SameLine();
  // Only records the exit code. draw_setup_wizard_modal sees the 2 after the page returns and
  // closes the popup.
  if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_code = 2;
  return true;
}

// ---- the media page --------------------------------------------------------------------------

void bios_section(LauncherModel *m, const LauncherTheme &t, int kind) {
  struct Texts {
    const char *heading, *hint, *no_path, *picker;
  };
  static const Texts kPsx = {"1. PlayStation BIOS (optional)",
                             "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).",
                             "OpenBIOS", "Select PlayStation BIOS (SCPH1001.BIN)"};
  static const Texts kGba = {"1. GBA BIOS (required)",
                             "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped "
                             "from a Game Boy Advance). Setup packages do not ship a redistributable GBA BIOS.",
                             "(none selected)", "Select GBA BIOS (gba_bios.bin)"};
  static const Texts kAny = {"1. BIOS", "Browse for a BIOS image required by this console.", "(none selected)",
                             "Select BIOS file"};
  // The Super Nintendo and unrecognised consoles share the general texts.
  const Texts &x = kind == kPlayStation ? kPsx : kind == kGameBoyAdvance ? kGba : kAny;
  ImGui::TextUnformatted(x.heading);
  para(t, kColTextDim, x.hint);
  const bool set = m->settings.bios_path[0] != 0;
  // PlayStation has a second button, so its width is reserved as well and the path is shortened
  // sooner.
  status_row(t, m->bios_verified, m->settings.bios_path, x.no_path, 300,
             kind == kPlayStation ? buttons_width({120, 128}) : buttons_width({120}));
  ImGui::SameLine();
  if (padded_button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, x.picker, true);
  if (kind == kPlayStation) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!set);
    const bool pressed = ImGui::Button("Use OpenBIOS##setup", ImVec2(128, 32));
    ImGui::EndDisabled();
    // With no path set, OpenBIOS is already in use, so the button is disabled and the tooltip says
    // so. The last argument lets that tooltip appear on the disabled button.
    hover_text(set ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.", !set);
    if (pressed && set) launcher_model_request_bios_path(m, "");
  }
  if (m->bios_message[0]) para(t, m->bios_crc_warning ? kColWarn : kColTextDim, m->bios_message);
  space(12);
}

// Puts the redumper address between two pieces of text, so the single-disc hint and the roster
// tooltip take it from the same constant.
void redumper_note(char *buf, size_t size, const char *before, const char *after) {
  std::snprintf(buf, size, "%s%s%s", before, launcher_links::kRedumperUrl, after);
}

// The step number comes in as text because it depends on whether a BIOS step precedes this one.
// The section shows the chosen file, its Browse button, and for disc-based systems the verdict
// block.
void single_disc_section(LauncherModel *m, const LauncherTheme &t, int kind, const char *number) {
  const char *noun = wizard_noun(m);
  char text[768];
  std::snprintf(text, sizeof text, "%s. %s image", number, noun);
  ImGui::TextUnformatted(text);
  switch (kind) {
    case kPlayStation:
      redumper_note(text, sizeof text,
                    "The image of your own disc: a .cue with its .bin tracks (best: it keeps the audio tracks), or "
                    "a single .bin, .img, .iso, .chd or .car image. You can make one from your disc with redumper (",
                    ").");
      para(t, kColTextDim, text);
      link("Open redumper", launcher_links::kRedumperUrl);
      break;
    case kGameBoyAdvance: para(t, kColTextDim, "Select your verified Game Boy Advance ROM (.gba)."); break;
    case kSuperNintendo: para(t, kColTextDim, "Select your Super Nintendo ROM (.sfc / .smc)."); break;
    default: para(t, kColTextDim, "Select your game ROM file."); break;
  }
  // A cartridge file needs only a selection and a known size. A disc-based profile also needs a
  // usable verdict, so a disc can be selected and still read "Needed".
  const bool ok = m->rom_set && size_known(m) && (!disc_based(m) || verdict_usable(m));
  status_row(t, ok, m->rom_set ? m->rom_path : nullptr, "(none selected)", 360, buttons_width({128}), true);
  ImGui::SameLine();
  char label[48], title[96];
  std::snprintf(label, sizeof label, "Browse %s##setup", noun);
  if (kind == kPlayStation)
    std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.img/.iso/.chd/.car)", noun);
  else
    std::snprintf(title, sizeof title, "Select %s", noun);
  if (padded_button(label, ImVec2(128, 32))) {
    const LauncherSystemProfile *p = m->profile;
    // Patterns, count and description go together: either all three come from the profile or none
    // does.
    const bool filtered = p && p->file_patterns && p->file_pattern_count > 0;
    request_file_picker(m, kPickGameFile, title, filtered ? p->file_patterns : nullptr,
                        filtered ? p->file_pattern_count : 0, filtered ? p->file_description : nullptr, true);
  }
  if (disc_based(m)) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  // This is advice only: a .bin or .img still counts as selected, and the status row above is not
  // affected.
  if (const char *dot = wizard_track_image_ext(m)) {
    std::snprintf(text, sizeof text,
                  "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
                  "handled correctly.",
                  dot);
    para(t, kColWarn, text);
  }
}

// Used in place of single_disc_section when the game has more than one disc. Each row shows the
// located path, otherwise a suggested file name in the dim colour, otherwise "(not selected)".
void roster_section(LauncherModel *m, const LauncherTheme &t, const char *number) {
  const int total = launcher_model_disc_count(m), located = launcher_model_discs_ready_count(m);
  char text[768];
  std::snprintf(text, sizeof text, "%s. Disc images (%d)", number, total);
  ImGui::TextUnformatted(text);
  std::snprintf(text, sizeof text, "%d of %d located", located, total);
  text_in(t, located < total ? kColWarn : kColOk, text);
  ImGui::SameLine();
  text_in(t, kColTextDim, "- all discs are required.");
  ImGui::SameLine();
  text_in(t, kColTextDim, "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    // Without a wrap position the tooltip would grow to its longest line; 32 font sizes is 512
    // pixels at a size of 16.
    ImGui::PushTextWrapPos(32 * ImGui::GetFontSize());
    redumper_note(text, sizeof text,
                  "Each disc's image: a .cue with its .bin tracks (best: it keeps the audio tracks), or a single "
                  ".bin, .img, .iso, .chd or .car image. You can make them from your own discs with redumper (",
                  ").\n\nAlways point Generate at the .cue when one exists.");
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle &style = ImGui::GetStyle();
  // The child has no scrollbar, so it must be tall enough for every row: padding 8, four discs and
  // 23 per row give 16 + 92 = 108.
  const float h = 2 * style.WindowPadding.y + float(total) * ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##setup_discs", ImVec2(0, h), ImGuiChildFlags_Borders, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < total; ++i) {
    // Every row has a button labelled "Browse"; the pushed index gives each its own identifier.
    ImGui::PushID(i);
    ImGui::AlignTextToFramePadding();
    text_in(t, kColText, launcher_model_disc_label(m, i));
    ImGui::SameLine(72);
    // Leaves room for the 88 wide Browse button and a gap of 12, so 500 available pixels give the
    // path 400.
    const float width = ImGui::GetContentRegionAvail().x - 88 - 12;
    char shown[260];
    if (launcher_model_disc_ready(m, i)) {
      const char *path = launcher_model_disc_path(m, i);
      elide_left(path, width, shown, sizeof shown);
      text_in(t, kColText, shown);
      hover_text(path);
    } else if (const char *name = launcher_model_disc_suggested_name(m, i); name && name[0]) {
      elide_left(name, width, shown, sizeof shown);
      text_in(t, kColTextDim, shown);
      char tip[300];
      std::snprintf(tip, sizeof tip, "Look for a file named:\n%s", name);
      hover_text(tip);
    } else {
      text_in(t, kColTextDim, "(not selected)");
    }
    ImGui::SameLine();
    const float left = ImGui::GetContentRegionAvail().x;
    // Pushes the button to the right edge, so the buttons line up whatever the length of the path.
    // When the row is too narrow it simply follows the text.
    if (left > 88) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left - 88);
    if (ImGui::Button("Browse", ImVec2(88, 0))) {
      char title[96];
      std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.img/.iso/.chd/.car)", launcher_model_disc_label(m, i));
      // Set before the request, so the slot is already right when the picked file is handled.
      g_disc_slot_target = i;
      request_file_picker(m, kPickDiscSlot, title, kDiscPatterns, 6, kDiscDescription, true);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search starts from a disc already found, so it needs at least one located and at least one
  // missing. With all located the button is disabled without a tooltip.
  const bool can_find = located >= 1 && located < total;
  if (button("Find other discs", ImVec2(150, 28), can_find,
             located == 0 ? "Pick one disc first, then this looks for the rest." : nullptr)) {
    // The result goes into job_message, which messages() draws later in the same frame. Finding
    // nothing is reported there too, in the success colour and not as an error.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      std::snprintf(m->job_message, sizeof m->job_message, "Located %d more disc image(s).", found);
    else
      std::snprintf(m->job_message, sizeof m->job_message, "%s",
                    "No sibling disc images found next to the one you picked -- browse for them.");
  }
}

// False when a job was started.
bool prepare_section(LauncherModel *m, const LauncherTheme &t, int kind, const char *number) {
  space(12);
  char text[128];
  // The host's own title, description and button label each win over the built-in text when not
  // empty, independently of one another.
  if (m->generate_title && m->generate_title[0])
    std::snprintf(text, sizeof text, "%s. %s", number, m->generate_title);
  else
    std::snprintf(text, sizeof text, "%s. %s", number,
                  kind == kPlayStation ? "Generate from disc" : "Convert raw dump (optional)");
  ImGui::TextUnformatted(text);
  if (m->convert_dump_text && m->convert_dump_text[0])
    para(t, kColTextDim, m->convert_dump_text);
  else
    para(t, kColTextDim,
         kind == kPlayStation
             ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local SDK, "
               "then verifies digests against the game identity. Always point Generate at the .cue when one exists."
             : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
               "written next to the game.");
  // The first match wins: the host's label, then the rebuild label if a rebuild is both offered
  // and provided, then the PlayStation or general one.
  const char *label = m->convert_dump_label && m->convert_dump_label[0] ? m->convert_dump_label
                      : m->rebuild_offered && m->rebuild           ? "Generate & rebuild\xE2\x80\xA6"
                      : kind == kPlayStation                        ? "Prepare disc\xE2\x80\xA6"
                                                                    : "Convert raw dump\xE2\x80\xA6";
  // Two ways to get the input: when generating is offered, the game file already selected above is
  // used; otherwise the button asks for a separate dump.
  if (m->generate_offered) {
    char why[96];
    std::snprintf(why, sizeof why, "Select a verified %s first", wizard_noun(m));
    if (button(label, ImVec2(240, 32), game_file_set(m) && size_known(m), why)) {
      // The call receives the model as well as the path, so it is given a copy that does not
      // change if rom_path is rewritten meanwhile.
      char game[512];
      std::snprintf(game, sizeof game, "%s", m->rom_path);
      launcher_model_start_prepare_disc(m, game);
    }
  } else if (ImGui::Button(label, ImVec2(240, 32))) {
    char chosen[512];
    const bool psx = kind == kPlayStation;
    // This picker returns its answer directly, unlike request_file_picker, so the job starts in
    // the same frame. Cancelling leaves everything as it was.
    if (launcher_pick_file(psx ? "Select disc (.cue/.bin/.car)" : "Select raw disc dump to convert",
                           psx ? kPsxDiscPrep : kDumpPatterns, psx ? 3 : 7,
                           psx ? kPsxDiscPrepDescription : kDumpDescription, chosen, sizeof chosen))
      launcher_model_start_prepare_disc(m, chosen);
  }
  // The modal does not draw a page while a job is running, so a job seen here must have begun
  // during this frame.
  return !m->job_running;
}

// False when the popup was closed in this frame (a job started, or the wizard finished).
bool media_page(LauncherModel *m, const LauncherTheme &t) {
  const int kind = wizard_console_kind(m->system_name);
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool bios = m->bios_select_offered;
  char text[512];
  text_in(t, kColAccent, wizard_media_heading(m));
  wizard_media_intro(m, text, sizeof text);
  para(t, kColTextDim, text);
  space(10);
  if (bios) bios_section(m, t, kind);
  // Steps are numbered by what is shown: without a BIOS step the disc becomes 1 and the generate
  // or convert step 2.
  const char *disc_number = bios ? "2" : "1", *third_number = bios ? "3" : "2";
  if (launcher_model_disc_count(m) > 1)
    roster_section(m, t, disc_number);
  else
    single_disc_section(m, t, kind, disc_number);
  // A confirm-only setup skips this step even when the host provides it. On false nothing more may
  // be drawn, since the caller closes the popup at once.
  if (!confirm && (m->generate || m->convert_dump) && !prepare_section(m, t, kind, third_number)) return false;

  messages(m, t);
  if (m->toolchain_managed) {
    if (ImGui::Button("Back", ImVec2(100, 34))) {
      // Page 0 is the toolchain page, shown from the next frame. Clearing the skip lets a declined
      // update be offered again, and clearing both messages keeps this page's results from
      // appearing over there.
      m->setup_page = 0;
      m->toolchain_update_skipped = false;
      m->job_error[0] = 0;
      m->job_message[0] = 0;
    }
    ImGui::SameLine();
  }
  // A forced setup has no Continue button: it finishes by itself in the first frame the model
  // allows it, unless the exit code is 3. Until then only Quit, and Back where offered, remain.
  if (m->setup_forced) {
    if (launcher_model_can_finish_setup(m) && m->exit_code != 3) {
      launcher_model_finish_setup(m);
      return false;
    }
  } else {
    char why[96];
    wizard_finish_hint(m, why, sizeof why);
    const char *label = !confirm ? "Continue to launcher" : bios ? "Confirm BIOS and disc" : "Confirm disc";
    // The model decides whether the button works; the hint only explains. When no listed reason
    // applies the hint is empty and no tooltip is shown.
    if (button(label, ImVec2(220, 34), launcher_model_can_finish_setup(m), why[0] ? why : nullptr)) {
      launcher_model_finish_setup(m);
      return false;
    }
    ImGui::SameLine();
  }
  if (ImGui::Button("Quit", ImVec2(100, 34))) m->exit_code = 2;
  return true;
}

// The wizard's popup left open by a frame that no longer shows it (its flag cleared elsewhere)
// would keep taking the clicks of the window as a modal: it is closed.
void close_left_popup() {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  // The identifier depends on the current window and its ID stack, so this must run at the same
  // level as the OpenPopup call in draw_setup_wizard_modal.
  const ImGuiID id = ImGui::GetID(kPopup);
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id) {
      // Closes this popup and any opened on top of it, keeps the ones below, and gives the focus
      // back to the window underneath.
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
}

}  // namespace

// Sorts a console name by the words in it, ignoring case, so "Sony PlayStation" and "PSX" both
// give kPlayStation. A plain "Game Boy" matches nothing and gives kOther, as does a null or empty
// name.
int wizard_console_kind(const char *name) {
  if (!name || !name[0]) return kOther;
  if (contains_folded(name, "PLAYSTATION") || contains_folded(name, "psx") || contains_folded(name, "ps1"))
    return kPlayStation;
  if (contains_folded(name, "GAME BOY ADVANCE") || contains_folded(name, "gba")) return kGameBoyAdvance;
  if (contains_folded(name, "SUPER NINTENDO") || contains_folded(name, "snes")) return kSuperNintendo;
  return kOther;
}

const char *wizard_game_name(const LauncherModel *m) {
  const char *t = launcher_model_shown_title(m);
  return t[0] ? t : "this game";
}

const char *wizard_noun(const LauncherModel *m) { return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM"; }

// Returns a pointer into rom_path, spelled as in the file name, so it is good only until the path
// changes. Null means there is nothing to warn about.
const char *wizard_track_image_ext(const LauncherModel *m) {
  if (wizard_console_kind(m->system_name) != kPlayStation || !m->rom_set) return nullptr;
  const char *dot = std::strrchr(m->rom_path, '.');
  // A slash after the last dot means the dot belongs to a folder: "/my.games/disc" has no
  // extension.
  if (!dot || std::strchr(dot, '/')) return nullptr;
  return strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0 ? dot : nullptr;
}

// Writes the first reason that applies, or leaves the buffer empty. The button itself follows
// launcher_model_can_finish_setup, so a rule changed there needs its text changed here.
void wizard_finish_hint(const LauncherModel *m, char *buf, size_t size) {
  buf[0] = 0;
  if (!game_file_set(m))
    std::snprintf(buf, size, "Select a %s first", wizard_noun(m));
  else if (m->job_running)
    std::snprintf(buf, size, "%s", "Wait for the current job to finish");
  else if (m->bios_select_offered && !m->bios_verified)
    std::snprintf(buf, size, "%s", "BIOS check required");
  else if (m->netplay_available && disc_based(m) && !m->disc_verdict.netplay_ok)
    std::snprintf(buf, size, "%s", "Disc mount / track layout not accepted");
}

const char *wizard_media_heading(const LauncherModel *m) {
  if (!launcher_model_setup_media_confirm_only(m)) return "Setup required";
  return m->bios_select_offered ? "Confirm BIOS and disc" : "Confirm disc";
}

void wizard_media_intro(const LauncherModel *m, char *buf, size_t size) {
  const int kind = wizard_console_kind(m->system_name);
  const bool bios = m->bios_select_offered;
  const char *game = wizard_game_name(m), *noun = wizard_noun(m);
  // These texts are for a build that already exists and only lacks its file choices, so they say
  // that earlier picks were cleared.
  if (launcher_model_setup_media_confirm_only(m)) {
    if (bios && kind == kPlayStation)
      std::snprintf(buf, size,
                    "This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
                    ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
                    "settings.",
                    game);
    else if (bios)
      std::snprintf(buf, size,
                    "This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                    "picks were cleared from settings.",
                    noun);
    else
      std::snprintf(buf, size,
                    "This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                    "cleared from settings.",
                    noun);
    return;
  }
  const char *form;
  // Tested before the BIOS cases, so the Super Nintendo text mentions no BIOS even if selecting
  // one is offered.
  if (kind == kSuperNintendo)
    form = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally own "
           "this dump).";
  else if (!bios)
    form = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
  else if (kind == kPlayStation)
    form = "%s needs a %s to launch. You must legally own the dumps.";
  else if (kind == kGameBoyAdvance)
    form = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you must "
           "legally own these dumps).";
  else
    form = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
           "these dumps).";
  // One call serves every form, so each must hold exactly two %s, the game first and the noun
  // second. With both fallbacks it reads "this game needs a playable ROM".
  std::snprintf(buf, size, form, game, noun);
}

void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !m->setup_hooks_present) return;
  // A running job keeps this going even with the wizard closed, because its progress still has to
  // be polled and shown.
  if (!m->setup_open && !m->job_running) {
    close_left_popup();
    return;
  }
  // Polled before anything is drawn, as it may end the job or change the wizard's state. That is
  // why both flags are tested again below.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    draw_setup_progress_modal(m, t);
    return;
  }
  if (!m->setup_open) {
    close_left_popup();
    return;
  }
  // Starting a job closes the popup, so this also brings the wizard back once the job ends with
  // setup still open.
  if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  // The built-in file picker takes the page's place inside this popup instead of opening a second
  // one, and gets a wider window.
  const bool hosted_picker = g_rom_picker.open && g_rom_picker.hosted_in_wizard;
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(hosted_picker ? 720.0f : 640.0f, 0.0f), ImGuiCond_Always);
  // The height fits the content up to 92 percent of the work area, about 993 pixels of 1080.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  if (hosted_picker) {
    draw_builtin_rom_picker_contents(m, t, false);
  } else {
    // When the toolchain is not managed, the media page is shown whatever setup_page says.
    const bool on_toolchain = m->toolchain_managed && m->setup_page == 0;
    const bool still_open = on_toolchain ? toolchain_page(m, t) : media_page(m, t);
    if (!still_open || m->exit_code == 2) {
      // The popup can be closed only between its begin and end calls. The progress modal is drawn
      // after EndPopup, so it does not become a child of the popup being closed and appears in the
      // same frame.
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      if (m->job_running) draw_setup_progress_modal(m, t);
      return;
    }
  }
  // A choice that closed the wizard (a BIOS that needs a rebuild raises its own prompt).
  if (!m->setup_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
