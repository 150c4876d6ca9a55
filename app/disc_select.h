// Which disc image start-up mounts, and whether it is the game this build was made for: the
// command line, the configured path, disc.cfg or the file picker, the form the runtime launches
// from, the serial the game configuration expects for an image, and the check through the disc
// identification. An image that cannot be opened is never chosen; one that is readable but not
// the expected game is chosen after a warning.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "cdrom/disc_identity.h"

// Filled from game.toml: upper-cased disc file stem to the expected boot serial, and to the
// table-of-contents fingerprint netplay requires; the game-wide netplay disc expectation.
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;
extern FerruleV4::NetplayDiscExpect g_netplay_disc_expect;

struct DiscImageCheck {
  bool opened = false;      // the image could be opened
  bool identified = false;  // an ISO 9660 file system was found
  bool serial_ok = false;   // no serial expected, or it matches
  std::string message;
  std::string refusal;      // why the drive cannot mount it (a cue sheet's fault); empty when it can
};

// The upper-cased file stem of a disc path: the key of the tables above.
std::string disc_stem_key(const std::filesystem::path &path);

// The absolute path; for a cue sheet its sibling .bin (else .BIN) when one exists.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path &path);

// The serial g_disc_serials holds for the path's stem, else fallback.
std::string expected_serial_for_disc(const std::filesystem::path &path, const std::string &fallback);

// g_netplay_disc_expect with the fingerprint g_disc_netplay_fps holds for the path's stem.
FerruleV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path &path);

// Identifies the image (no CRC check, no netplay requirement) against its expected serial.
DiscImageCheck validate_disc_image(const std::filesystem::path &path, const std::string &fallback_serial);

// False after the "Disc Image Not Found" warning when the image cannot be opened, or after the
// "Disc Image Not Usable" warning when the drive could not mount it; true, after the "Disc Image
// Warning" when it is not recognisably the expected game.
bool validate_disc_for_launch(const std::filesystem::path &path, const std::string &fallback_serial);

// The disc image to mount, or empty: --disc alone when given (cli_disc not empty), else the
// configured path, else disc.cfg, else the picker (whose choice is stored in disc.cfg).
std::filesystem::path resolve_disc_for_runtime(const std::filesystem::path &configured, const std::string &cli_disc,
                                               const std::string &fallback_serial, const char *argv0);
