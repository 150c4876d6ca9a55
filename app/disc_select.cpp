// Disc resolution and validation.
#include "app/disc_select.h"

#include "app/bios_select.h"
#include "app/runtime_files.h"
#include "cdrom/disc_path.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> g_disc_serials;
std::map<std::string, std::string> g_disc_netplay_fps;
FerruleV4::NetplayDiscExpect g_netplay_disc_expect;

namespace {

// Asks again after an image that fails validation; an empty result means that the picker gave no
// file.
fs::path pick_disc(const std::string &fallback_serial, const char *argv0) {
  const std::string &name = picker_game_name();
  const std::string serial = fallback_serial.empty() ? "" : " (" + fallback_serial + ")";
  launcher_info(name + " \xE2\x80\x94 game disc image needed",
                "Step 2 of 2 \xE2\x80\x94 game disc image\n\nIn the next window, select your " + name + serial +
                    " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin next to "
                    "it), .bin, .img, .iso, .car or .chd.\n\n(This is NOT the BIOS \xE2\x80\x94 the BIOS was "
                    "already chosen.)");
  const FileFilter filter = {{"PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)", "*.cue;*.bin;*.img;*.iso;*.car;*.chd"},
                             {"All Files (*.*)", "*.*"}};
  const std::string title =
      name + " \xE2\x80\x94 Step 2 of 2: select " + name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
  for (;;) {
    fs::path picked;
    if (!pick_runtime_file(title, filter, picked, "--disc")) return {};
    // The launch form, not the picked path, is validated and stored, so disc.cfg may name the .bin
    // beside a chosen cue sheet.
    const fs::path launch = normalize_disc_path_for_launch(picked);
    if (validate_disc_for_launch(launch, fallback_serial)) {
      write_cached_path(argv0, "disc.cfg", launch);
      return launch;
    }
  }
}

}  // namespace

// Drops the folder and the last extension, so "Game.cue" and "Game.bin" both give "GAME" and the
// tables still match after normalisation.
std::string disc_stem_key(const fs::path &path) { return uppercase_ascii(path.filename().stem().string()); }

fs::path normalize_disc_path_for_launch(const fs::path &path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  if (ec) abs = path;
  if (uppercase_ascii(abs.extension().string()) != ".CUE") return abs;
  // Both spellings are tried because a file system may distinguish case. A sheet whose track file
  // has another stem is returned as the cue itself.
  for (const char *ext : {".bin", ".BIN"}) {
    fs::path sibling = abs;
    sibling.replace_extension(ext);
    if (path_exists(sibling)) return sibling;
  }
  return abs;
}

std::string expected_serial_for_disc(const fs::path &path, const std::string &fallback) {
  const auto it = g_disc_serials.find(disc_stem_key(path));
  return it == g_disc_serials.end() ? fallback : it->second;
}

FerruleV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path &path) {
  FerruleV4::NetplayDiscExpect expect = g_netplay_disc_expect;
  const auto it = g_disc_netplay_fps.find(disc_stem_key(path));
  // Replaces the fingerprint alone; the other expectations stay game-wide.
  if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
  return expect;
}

DiscImageCheck validate_disc_image(const fs::path &path, const std::string &fallback_serial) {
  const std::string serial = expected_serial_for_disc(path, fallback_serial);
  const FerruleV4::DiscIdentity id = FerruleV4::identify_disc(path, serial, 0, false, false, nullptr);
  DiscImageCheck check;
  check.opened = id.image_opened;
  check.identified = id.iso9660_found;
  // A disc with no expected serial passes, so a game without a configured serial causes no
  // mismatch.
  check.serial_ok = !id.has_expected_serial || id.serial_matches;
  check.message = id.error;
  check.refusal = FerruleV4::disc_mount_refusal(FerruleV4::resolve_disc_path(path));
  // Supplies a text for a plain serial mismatch without overwriting an error that the
  // identification reported.
  if (check.opened && check.identified && !check.serial_ok && check.message.empty())
    check.message = "The disc header is readable, but it does not contain the expected game ID " +
                    uppercase_ascii(serial) + " in the early disc metadata.";
  return check;
}

// The order separates hard failures from doubts: an image that cannot be opened or mounted is
// rejected first, and just the remaining identity problems lead to a warning followed by true.
bool validate_disc_for_launch(const fs::path &path, const std::string &fallback_serial) {
  const DiscImageCheck check = validate_disc_image(path, fallback_serial);
  if (!check.opened) {
    launcher_warning("Disc Image Not Found", check.message + "\n\nSelected path:\n" + path.string());
    return false;
  }
  if (!check.refusal.empty()) {
    launcher_warning("Disc Image Not Usable", check.refusal + "\n\nSelected path:\n" + path.string());
    return false;
  }
  if (check.identified && check.serial_ok) return true;
  launcher_warning("Disc Image Warning",
                   check.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
  return true;
}

fs::path resolve_disc_for_runtime(const fs::path &configured, const std::string &cli_disc,
                                  const std::string &fallback_serial, const char *argv0) {
  // An explicit --disc has no fallback: if it fails validation the result is empty, and neither
  // disc.cfg nor the picker is consulted.
  if (!cli_disc.empty()) {
    const fs::path launch = normalize_disc_path_for_launch(cli_disc);
    return validate_disc_for_launch(launch, fallback_serial) ? launch : fs::path();
  }
  if (!configured.empty()) {
    fs::path p = configured;
    // A relative path that the runtime lookup does not find stays as written, and normalisation
    // then resolves it against the current folder.
    if (p.is_relative())
      if (const fs::path found = resolve_existing_runtime_path(p.string(), argv0); !found.empty()) p = found;
    p = normalize_disc_path_for_launch(p);
    // Testing existence first lets a missing configured file move on to disc.cfg without a warning
    // dialog.
    if (path_exists(p) && validate_disc_for_launch(p, fallback_serial)) return p;
  }
  // A cached path can be stale, so it passes the same tests as a configured one before it is used.
  if (const fs::path cached = read_cached_path(argv0, "disc.cfg"); !cached.empty()) {
    const fs::path p = normalize_disc_path_for_launch(cached);
    if (path_exists(p) && validate_disc_for_launch(p, fallback_serial)) return p;
  }
  return pick_disc(fallback_serial, argv0);
}
