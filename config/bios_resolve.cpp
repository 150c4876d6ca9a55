// BIOS image lookup by model token.
#include "config/bios_resolve.h"

#include <algorithm>

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;

std::string upper_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

// The first regular ".bin" or ".rom" file of folder, in directory order, whose token is token.
// A missing or unlistable folder and an empty token find nothing.
fs::path rom_in_folder(const fs::path &folder, const std::string &token) {
  if (token.empty()) return {};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path &p = it->path();
    const std::string ext = upper_ascii(p.extension().string());
    if (ext != ".BIN" && ext != ".ROM") continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || bios_model_token(p) != token) continue;
    return p;
  }
  return {};
}

}  // namespace

std::string bios_model_token(const std::filesystem::path &path) {
  const std::string stem = path.stem().string();
  const size_t dash = stem.rfind('-');
  return upper_ascii(dash == std::string::npos ? stem : stem.substr(dash + 1));
}

std::filesystem::path resolve_bios_rom(const std::filesystem::path &path) {
  if (path.empty()) return path;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::exists(status) && !fs::is_directory(status)) return path;
  const std::string token = bios_model_token(path);
  const fs::path folder = path.parent_path();
  fs::path found = rom_in_folder(folder, token);
  if (found.empty()) found = rom_in_folder(folder / "bios", token);
  return found.empty() ? path : found;
}

}  // namespace FerruleV4
