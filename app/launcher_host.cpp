// The launcher's host part and callbacks.
#include "app/launcher_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/bios_select.h"
#include "app/disc_select.h"
#include "app/runtime_files.h"
#include "cdrom/crc32.h"
#include "cdrom/disc_identity.h"
#include "core/psx_bios_backend.h"
#include "core/sio/memcard.h"
#include "frontend/psx_window_icon.h"
#include "mods/mod_runtime.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

// Answers the launcher's questions while its window is open and tells it which choices this build
// offers. ko_fill_psx_launcher_game_info puts the callbacks into the game information record, and
// the launcher then calls them with a path and a result record to fill. The globals below are the
// shared state: the expected serial, the CRC and the program path must be set before the record is
// filled or a callback runs, because both read them. In the three checks the return value says
// only that the arguments could be used, and the verdict is in the result record. The conversion
// callback differs, returning 0 for a failed run as well.
const char *g_lnch_argv0 = nullptr;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_netplay_available = false;
std::string g_lnch_settings_path;
std::string g_lnch_lobby_url;
std::string g_tre_config_ini_path;
std::string g_tre_keybinds_path;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;

// The position is the renderer number used in the settings. Vulkan has to stay last, because it is
// hidden by passing a label count of 2 instead of 3.
const char *const kPsxRendererLabels[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char *const kPsxHostShortcutLabels[2] = {"Rewind", "Save states"};

namespace {

constexpr uint64_t kBiosBytes = 0x80000;         // 512 KiB, the size of every console BIOS image
// The message in verify_bios_file spells this value out as text, so the two must change together.
constexpr uint32_t kValidatedBiosCrc = 0x37157331;  // the CRC-32 of the validated SCPH1001 dump

const char *argv0_or_empty() { return g_lnch_argv0 ? g_lnch_argv0 : ""; }

// text into buf (size bytes, not 0), cut to fit.
void put(char *buf, size_t size, const std::string &text) {
  // A size of 0 would wrap in the subtraction, hence the rule above. With a 256-byte buffer and
  // 300 bytes of text, 255 bytes are copied and the last one holds the terminator.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// A message into an optional buffer.
void put_msg(char *msg, size_t msg_size, const std::string &text) {
  // Testing msg_size here also keeps the precondition of put.
  if (msg && msg_size > 0) put(msg, msg_size, text);
}

// The pointer belongs to the string passed in and goes stale when that string changes or is
// destroyed.
const char *or_null(const std::string &s) { return s.empty() ? nullptr : s.c_str(); }

// Steps 3 to 8 of the BIOS check for a named file.
void verify_bios_file(const char *path, LatticeLauncherCBiosVerify *out) {
  fs::path file = resolve_bios_path(path, argv0_or_empty());
  // An unresolved name is tried as it was given, so the user still gets a message about that file.
  if (file.empty()) file = path;
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::error_code ec;
  // On POSIX systems a folder can be opened like a file, so it is ruled out by a test of its own.
  if (!in || fs::is_directory(file, ec)) {
    put(out->message, sizeof out->message, "BIOS file not found.");
    return;
  }
  // The stream was opened at its end, so the position is the file size. A failed tellg gives -1,
  // which the comparison below rejects too.
  const std::streamoff size = in.tellg();
  if (size != static_cast<std::streamoff>(kBiosBytes)) {
    char text[sizeof out->message];
    std::snprintf(text, sizeof text, "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.",
                  static_cast<long long>(size));
    put(out->message, sizeof out->message, text);
    return;
  }
  std::vector<char> bytes(kBiosBytes, 0);
  // Back to the start, since reading from the end would yield nothing.
  in.seekg(0);
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    put(out->message, sizeof out->message, "Failed to read BIOS file.");
    return;
  }
  // A different CRC is only a warning: it sets the flag and the message, and the backend test
  // below still decides whether the file is accepted.
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  if (crc == kValidatedBiosCrc) {
    put(out->message, sizeof out->message, "SCPH1001.BIN (CRC OK).");
  } else {
    out->crc_mismatch = 1;
    char text[sizeof out->message];
    std::snprintf(text, sizeof text, "CRC32 %08X (validated dump is SCPH1001 CRC32 37157331).", crc);
    put(out->message, sizeof out->message, text);
  }
  // With no BIOS compiled in, every readable image of the right size passes. Otherwise one of the
  // compiled backends has to belong to this file.
  if (psx_bios_registry_count == 0 || bios_backend_for_file(file, nullptr, nullptr)) {
    out->ok = 1;
    return;
  }
  // ok stays 0 from the caller's clearing, and this message replaces the CRC message, while
  // crc_mismatch keeps its value.
  out->needs_rebuild = 1;
  put(out->message, sizeof out->message,
      "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).");
}

}  // namespace

// Texts and lists are stored as pointers, not copied, so the caller must keep them alive as long
// as the record is in use. The disc list, the conversion callback and setup_required are not
// touched here; launcher_build_game_info sets them afterwards.
void ko_fill_psx_launcher_game_info(LatticeLauncherCGameInfo *info, const char *title, const char *subtitle,
                                    int32_t max_players, bool vulkan_allowed, bool pad_mode_locked,
                                    bool device_locked, int32_t pad_mode, const char *const *languages,
                                    int32_t language_count) {
  if (!info) return;
  LatticeLauncherCGameInfo &g = *info;
  g.title = title;
  g.subtitle = subtitle;
  g.has_expected_crc32 = 0;
  g.expected_sha256_count = 0;
  g.fixed_widescreen_choice = 0;
  g.max_players = max_players;
  g.msu1_choice = 0;
  g.save_ram_path = nullptr;
  g.system_name = "PLAYSTATION";
  g.system_id = "psx";
  // Both pointers lead into global strings, which must not be reassigned while the launcher holds
  // the record.
  g.hotkeys_ini_path = or_null(g_tre_config_ini_path);
  g.keybinds_ini_path = or_null(g_tre_keybinds_path);
  g.input_source_choice = 1;
  g.pad_mode_choice = pad_mode_locked ? 0 : 1;
  g.default_pad_mode = pad_mode;
  g.input_device_locked = device_locked ? 1 : 0;
  g.view_mode_options = 0;
  g.window_width_choice = 1;
  g.renderer_choice = 1;
  g.supersampling_choice = 1;
  g.antialiasing_choice = 1;
  g.texture_filter_choice = 1;
  g.screen_kind_choice = 1;
  g.frame_interpolation_choice = 0;
  g.spu_quality_choice = 1;
  g.skip_fmv_choice = 0;
  g.bios_choice = psx_bios_has_selectable();
  g.deadzone_choice = 1;
  g.media_noun = "Disc";
  // List and count are dropped together, so the launcher cannot meet a count without a list.
  const bool have_languages = languages && language_count >= 1;
  g.languages = have_languages ? languages : nullptr;
  g.language_count = have_languages ? language_count : 0;
  g.verify_disc = ko_disc_verify;
  g.inspect_memcard = ko_memcard_inspect;
  g.renderer_labels = kPsxRendererLabels;
  g.renderer_label_count = 2 + (vulkan_allowed ? 1 : 0);
  g.netplay_enabled = 0;
  g.netplay_callbacks = nullptr;
  g.netplay_autojoin = 0;
  g.netplay_autojoin_code = nullptr;
  g_lnch_netplay_available = false;
  g.verify_bios = ko_bios_verify;
  g.mod_provider = FerruleV4::mod_runtime_launcher_provider();
  g.perspective_texturing_choice = 1;
  g.rewind_choice = 1;
  g.vsync_choice = 1;
  g.host_shortcut_choice = 1;
  g.host_shortcut_labels = kPsxHostShortcutLabels;
  g.host_shortcut_count = 2;
  g.fmv_filter_choice = 1;
  g.window_icon_path = psx_window_icon_path(g_lnch_argv0);
}

// Clears the record, then either answers for the build itself (empty path) or has verify_bios_file
// examine the file. ok is the last thing that function sets, so a check ended by an exception
// leaves it 0.
int32_t ko_bios_verify(const char *path, LatticeLauncherCBiosVerify *out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!path || !path[0]) {
    // Three cases without a file: a bundled BIOS needs its image present, a build with no BIOS
    // compiled in passes because generation will supply one, and anything else needs a file from
    // the user.
    if (openbios_allowed() && psx_bios_bundled()) {
      // Play would stop at "Bundled BIOS Missing": say so here rather than offer it.
      out->ok = bundled_bios_image_present(g_lnch_argv0) ? 1 : 0;
      put(out->message, sizeof out->message,
          out->ok ? "Using bundled OpenBIOS."
                  : "The bundled OpenBIOS image is missing or does not match: bios/openbios.bin beside the program.");
    } else if (openbios_allowed() && psx_bios_registry_count == 0) {
      out->ok = 1;
      put(out->message, sizeof out->message,
          "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001). Play uses build-release/ after "
          "rebuild.");
    } else {
      put(out->message, sizeof out->message, "PlayStation BIOS required (SCPH1001.BIN).");
    }
    return 1;
  }
  // Exceptions end here as a message instead of passing into the launcher that made the call.
  try {
    verify_bios_file(path, out);
  } catch (const std::exception &e) {
    put(out->message, sizeof out->message, std::string("BIOS check failed: ") + e.what());
  } catch (...) {
    put(out->message, sizeof out->message, "BIOS check failed.");
  }
  return 1;
}

int32_t ko_disc_verify(const char *path, LatticeLauncherCDiscVerify *out) {
  if (!path || !path[0] || !out) return 0;
  std::memset(out, 0, sizeof *out);
  const std::string expected = expected_serial_for_disc(path, g_lnch_expected_serial);
  const FerruleV4::DiscIdentity id =
      FerruleV4::identify_disc(path, expected, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
  // When the disc yields no serial the expected one is shown, so a filled field does not prove
  // that a serial was read.
  put(out->serial, sizeof out->serial, !id.serial.empty() ? id.serial : expected);
  put(out->region, sizeof out->region, id.region);
  out->identified = id.iso9660_found ? 1 : 0;
  out->netplay_ok = 1;
  g_session_disc_fp.clear();
  g_session_netplay_disc_ok = false;
  // The worst finding wins: a wrong serial together with a wrong CRC gives 3, a right serial with
  // a wrong CRC gives 2. A CRC that was requested but could not be computed does not count against
  // the disc.
  if (!id.image_opened || !id.iso9660_found || (id.has_expected_serial && !id.serial_matches))
    out->verdict = 3;
  else if (id.crc_check_requested && id.crc_computed && !id.crc_matches)
    out->verdict = 2;
  else
    out->verdict = 1;
  return 1;
}

int32_t ko_memcard_inspect(const char *path, LatticeLauncherCMemcard *out) {
  if (!path || !path[0] || !out) return 0;
  MemcardSummary summary{};
  std::memset(out, 0, sizeof *out);
  // A missing or unreadable card is still an answer, so the zeroed record is returned with 1.
  if (memcard_summary_path(path, &summary) != 0 || !summary.exists) return 1;
  out->formatted = summary.valid;
  out->used_blocks = summary.used_blocks;
  // The size is taken from the target, so summary.used must hold at least that many bytes.
  std::memcpy(out->block_used, summary.used, sizeof out->block_used);
  return 1;
}

// Checks the dump, looks for the script, runs it and then looks for its output. out is emptied
// first, so no failure leaves an older path in it.
int32_t ko_prepare_disc(const char *source, char *out, size_t out_size, char *msg, size_t msg_size) {
  if (!source || !source[0] || !out || out_size == 0) return 0;
  out[0] = '\0';
  put_msg(msg, msg_size, "");
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) {
    put_msg(msg, msg_size, "Source dump not found.");
    return 0;
  }
  const fs::path root = find_upward(exe_dir_from_argv(g_lnch_argv0), kPrepareDiscScript);
  if (root.empty()) {
    put_msg(msg, msg_size, "tools/prepare_disc.py not found near the executable.");
    return 0;
  }
  const fs::path out_dir = root / "brae";
  fs::create_directories(out_dir, ec);
  // These strings have to outlive the start of the process, because argv holds pointers into them.
  const std::string script = (root / kPrepareDiscScript).string(), dir = out_dir.string();
  // One argument a path: nothing of a path reaches a shell.
  const char *const argv[] = {kPythonProgram, script.c_str(), source, "--out-dir", dir.c_str(), nullptr};
  // Stays -1 when the process cannot be started or waited for, so both cases take the failure
  // branch below and are reported as exit -1.
  int status = -1;
  plat_process_opts opts{};
  char err[256] = {0};
  if (plat_process *p = plat_process_start(argv, &opts, err, sizeof err)) {
    if (!plat_process_wait(p, -1, &status)) status = -1;
    plat_process_free(p);
  }
  if (status != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.", status);
    put_msg(msg, msg_size, text);
    return 0;
  }
  const fs::path cue = out_dir / kPreparedCueName;
  const fs::path chosen = path_exists(cue) ? cue : out_dir / kPreparedBinName;
  // If neither file exists, chosen is the .bin path, and this test catches it.
  if (!path_exists(chosen)) {
    put_msg(msg, msg_size, "prepare_disc finished but no .cue/.bin was written.");
    return 0;
  }
  put(out, out_size, normalize_disc_path_for_launch(chosen).string());
  return 1;
}

namespace FerruleV4 {
// For example, " Keyboard " gives 1, while a controller's GUID gives 2.
int32_t launcher_source_from_device(const std::string &name) {
  const std::string s = trim_copy(name);
  if (s.empty() || lps_streq_ci(s.c_str(), "none")) return 0;
  return lps_streq_ci(s.c_str(), "keyboard") ? 1 : 2;
}
}  // namespace FerruleV4

bool lps_streq_ci(const char *a, const char *b) {
  // Two null pointers are equal; null and a text are not.
  if (!a || !b) return a == b;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // The loop stops at the end of the shorter text, so only two terminators match here: "pad"
  // against "pads" compares the terminator with 's' and fails.
  return *a == *b;
}
