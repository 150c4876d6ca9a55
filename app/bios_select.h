// Which BIOS image the machine loads. The translated BIOS code compiled into the build only runs
// against the exact image it was made from, so a candidate (command line, settings, bios.cfg,
// well-known places near the executable, the product's own open BIOS, or the file picker) is
// accepted only when its size and CRC-32 match a registered backend, which is then activated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/psx_bios_backend.h"

// The registered backend whose image this file is, or null. size_out receives the file's size
// once the file opened; the bytes are read (and crc_out set) only when some registered image has
// that size.
const PsxBiosBackend *bios_backend_for_file(const std::filesystem::path &path, uint32_t *crc_out,
                                            uint64_t *size_out);

// True when the file is a registered image and its backend was activated. A file that matches no
// backend shows the "BIOS Mismatch" warning; a failed activation is silent.
bool validate_bios_for_launch(const std::filesystem::path &path);

// The retail images of the build, "NAME (512 KB), ..."; "(this build ships its own BIOS)" when
// there is none.
std::string bios_accepted_images();

// A BIOS path from the command line, the settings or the launcher as a file path: the path itself
// when it exists, else a ROM of the same model token, else searched upward from the executable.
std::filesystem::path resolve_bios_path(const std::string &text, const char *argv0);

// A retail BIOS image in the well-known places at and above the executable's folder, canonical;
// empty when none.
std::filesystem::path discover_retail_bios_near(const char *argv0);

// The BIOS image start-up loads, its backend activated; empty when there is none (the user was
// told why). is_explicit: text came from the command line, the settings or the launcher.
std::filesystem::path resolve_bios_for_runtime(const std::string &text, const char *argv0, bool is_explicit);
// Whether the built-in BIOS's own image is where the runtime will look for it (bios/ beside the
// program), so that it can boot.
bool bundled_bios_image_present(const char *argv0);

// Whether the game may run on the product's own open BIOS [true]; set from game.toml.
void set_openbios_allowed(bool allowed);
bool openbios_allowed();
// The game's name in the picker texts ["Ferrule"]; set from game.toml.
void set_picker_game_name(const std::string &name);
const std::string &picker_game_name();
// Where the product's own open BIOS image lies, relative to the executable's folder.
const std::string &bundled_bios_rel();
