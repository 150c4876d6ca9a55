// Finding a BIOS image file by its model token when the named file is missing.
#pragma once

#include <filesystem>
#include <string>

namespace FerruleV4 {

// The upper-cased part of the file's stem after its last '-' (the whole stem when it has none):
// SCPH1001.BIN and psx-scph1001.bin both give SCPH1001.
std::string bios_model_token(const std::filesystem::path &path);

// path itself when it is empty or names an existing file that is not a folder; otherwise the first
// ".bin" or ".rom" file (any case) with the same model token in path's folder, then in the "bios"
// folder beside it; path itself when there is none.
std::filesystem::path resolve_bios_rom(const std::filesystem::path &path);

}  // namespace FerruleV4
