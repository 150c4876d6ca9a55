// The mod runtime's one record and the routines its source files share; the runtime's files and
// their tests use these, nothing else does.
//
//   mod_runtime.cpp         the record, start-up, the netplay reset, the plan commit
//   mod_runtime_hash.cpp    fingerprints of executables, disc images and stock disc ranges
//   mod_runtime_apply.cpp   the plan applied: RAM at the boot entry and after snapshot loads, sectors
//   mod_derived_disc.cpp    derived discs: decoded, verified and cached under the plan's fingerprint
//   mod_runtime_plugins.cpp the plan's plugins, function-entry hooks and the plugin interface
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_resolution.h"
#include "mods/mod_runtime.h"

namespace FerruleV4 {

// Sector number to indices into a plan's writes or overlays, in plan order.
using ModSectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

inline constexpr uint64_t kModRawSector = 2352;
inline constexpr uint64_t kModUserSector = 2048;
inline constexpr uint64_t kModForm1UserOffset = 24;  // sync, header and subheader before the user data

struct RuntimeMods {
  ModPackageManager manager{std::filesystem::path()};
  ModResolution active;   // the committed plan: applied
  ModResolution preview;  // the plan resolved last: shown, never applied
  ModSectorIndex raw_write_lbas;     // disc_raw writes of active, by the sector they start in
  ModSectorIndex user_write_lbas;    // disc_user writes of active, likewise
  ModSectorIndex raw_overlay_lbas;   // disc_raw overlays of active, under every sector they touch
  ModSectorIndex user_overlay_lbas;  // disc_user overlays of active, likewise
  std::string game_id;
  std::string last_error;
  std::string exe_sha256;   // of the game executable; empty when it could not be read
  std::string disc_sha256;  // of source_disc; empty when it could not be read or was not needed
  bool disc_hashed = false;  // disc_sha256 is source_disc's: hashed once a package is installed
  std::filesystem::path source_disc;
  std::filesystem::path effective_disc;  // a derived disc to mount; empty for the chosen one
  uint32_t entry_pc = 0;                 // masked with 0x1FFFFFFF
  bool initialized = false;
  bool boot_checked = false;
  bool boot_accepted = false;  // what the boot check decided, once boot_checked is set
  bool disc_patches_enabled = false;
  bool disc_rejected = false;  // a disc guard failed: no sector is patched for the rest of the run
  const ModResolution::Plugin *current_plugin = nullptr;  // while the runtime runs a plugin callback
};

// The record, built on first use.
RuntimeMods &state();

// Hashes source_disc into disc_sha256 once any package is installed (without one no plan can
// depend on it, and a whole CD costs seconds to hash); nothing when it was hashed already.
void hash_disc_if_needed(RuntimeMods &m);

// Tells the dispatcher whether the boot entry's check is still to come: only a plan with writes
// has one worth a call at every dispatch.
void note_boot_check_need(const RuntimeMods &m);

// Stores a plan into the record. Plans held there keep no pointers into the manager's installed
// map (an install or rescan would leave them dangling), so their package list is dropped.
void store_plan(ModResolution &slot, ModResolution &&plan);

// Rebuilds the four sector maps from the active plan: disc writes under the sector they start
// in, overlays under every sector they touch.
void index_plan_sectors(RuntimeMods &m);

// A path as UTF-8 text, for messages.
inline std::string mod_path_utf8(const std::filesystem::path &p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// The text into *error when given; false.
inline bool mod_fail(std::string *error, const std::string &text) {
  if (error) *error = text;
  return false;
}

// ---- mod_runtime_hash.cpp ----
// SHA-256 of a whole executable or disc image as lowercase hex (a CHD by its raw sectors, a cue
// sheet by its data-track file); an empty path gives an empty digest.
bool sha256_file(const std::filesystem::path &path, std::string &out, std::string *error);
// SHA-256 of length bytes of the stock disc at offset in the target's addressing.
bool sha256_disc_range(const std::filesystem::path &source_disc, ModPatchTarget target, uint64_t offset,
                       uint64_t length, std::string &out, std::string *error);
// The image file behind a disc path: the first FILE of a cue sheet, else the path itself.
std::filesystem::path raw_image_path(const std::filesystem::path &disc, std::string *error);

// ---- mod_derived_disc.cpp ----
// Builds or finds the plan's derived disc; out stays empty for a plan without one. The decoder is
// FERRULE_XDELTA3 when not empty, else xdelta3 in the folder holding the mods root.
bool materialize_derived_disc(RuntimeMods &mods, const ModResolution &plan, std::filesystem::path &out,
                              std::string *error);

}  // namespace FerruleV4
