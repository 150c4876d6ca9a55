// The host side of the launcher: the host part of the game information, the callbacks the
// launcher calls while its window is open (BIOS, disc and memory-card checks on the main thread,
// the raw-dump conversion on its job thread), the host state they read, and two text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/launcher_model.h"

// ---- host state, set by the launcher round trip before the window opens ----------------------
extern const char *g_lnch_argv0;              // the program path; null counts as empty
extern std::string g_lnch_expected_serial;    // the boot serial the game configuration expects
extern uint32_t g_lnch_expected_crc;          // the disc image's expected CRC-32 ...
extern bool g_lnch_has_crc;                   // ... and whether it is checked
extern bool g_lnch_netplay_available;         // netplay checks take part in disc checks [never here]
extern std::string g_lnch_settings_path;      // settings.toml as configuration layering found it
extern std::string g_lnch_lobby_url;          // the lobby address settings.toml keeps
extern std::string g_tre_config_ini_path;     // config.ini (hotkeys) beside the executable
extern std::string g_tre_keybinds_path;       // keybinds.ini beside the executable
extern std::string g_session_disc_fp;         // cleared by every disc check
extern bool g_session_netplay_disc_ok;        // cleared by every disc check

// Renderer names in choice order, and the host shortcut rows.
extern const char *const kPsxRendererLabels[3];
extern const char *const kPsxHostShortcutLabels[2];

// Where the raw-dump conversion script lies, relative to a folder at or above the executable's,
// and the interpreter that runs it (found through the search path).
inline constexpr const char *kPrepareDiscScript = "tools/prepare_disc.py";
inline constexpr const char *kPythonProgram = "python3";

// Fills the host part of a zero-filled record. title and subtitle are stored as given; languages
// only when the list is not null and count is at least 1.
void ko_fill_psx_launcher_game_info(LatticeLauncherCGameInfo *info, const char *title, const char *subtitle,
                                    int32_t max_players, bool vulkan_allowed, bool pad_mode_locked,
                                    bool device_locked, int32_t pad_mode, const char *const *languages,
                                    int32_t language_count);

// verify_bios: 0 only for a null out; an empty path asks which BIOS the build runs without a file.
int32_t ko_bios_verify(const char *path, LatticeLauncherCBiosVerify *out);
// verify_disc: 0 for a null or empty path or a null out (out untouched), else 1.
int32_t ko_disc_verify(const char *path, LatticeLauncherCDiscVerify *out);
// inspect_memcard: 0 for a null or empty path or a null out, else 1 (zeros for a missing card).
int32_t ko_memcard_inspect(const char *path, LatticeLauncherCMemcard *out);
// convert_raw_dump: runs the conversion script over a 2448-byte-per-sector dump; 1 with the image
// to launch in out, 0 with the reason in msg (when msg_size > 0). Blocks until the script ends.
int32_t ko_prepare_disc(const char *source, char *out, size_t out_size, char *msg, size_t msg_size);

// The files the conversion script writes into its output folder; the cue sheet is taken first.
inline constexpr const char *kPreparedCueName = "brae.cue";
inline constexpr const char *kPreparedBinName = "brae.bin";

namespace FerruleV4 {
// The launcher's input source for a device name of settings.toml: blank or "none" 0, "keyboard"
// 1, any other name 2 (a game controller); trimmed and lower-cased first.
int32_t launcher_source_from_device(const std::string &name);
}  // namespace FerruleV4

// Equal length and equal bytes after mapping A-Z to a-z.
bool lps_streq_ci(const char *a, const char *b);
