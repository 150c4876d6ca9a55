// Stand-in for app/bios_resolve (BIOS resolution) until it is built: the requested file, accepted
// when its size and CRC-32 are those of a registered image.
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/startup.h"
#include "cdrom/crc32.h"
#include "core/psx_bios_backend.h"

namespace {

// Works in two passes over the registry: size alone first, then size with CRC-32. A file whose
// size fits no image is turned away without being opened. Null covers every failure, from a
// missing file to an unknown checksum.
const PsxBiosBackend *backend_for_file(const std::string &path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0)
    return nullptr;
  bool registered = false;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend *b = psx_bios_registry[i];
    registered = registered || (b && b->image && b->image->rom_size == size);
  }
  if (!registered)
    return nullptr;
  std::vector<unsigned char> bytes(size);
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return nullptr;
  // A short read, for instance of a file that shrank after its size was taken, is refused before
  // the checksum.
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size())
    return nullptr;
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend *b = psx_bios_registry[i];
    if (b && b->image && b->image->rom_size == size && b->image->second_checksum == crc)
      return b;
  }
  return nullptr;
}

}  // namespace

// More than a check: on a match it also makes the image the active one.
bool validate_bios_for_launch(const std::string &path) {
  const PsxBiosBackend *b = backend_for_file(path);
  if (!b) {
    launcher_warning("BIOS Mismatch", "That BIOS is not an image this build was compiled from.");
    return false;
  }
  return psx_bios_activate(b) != 0;
}

std::string resolve_bios_for_runtime(const std::string &request, const char *argv0, bool) {
  std::error_code ec;
  std::string path = request;
  // A path that exists as given wins over one beside the executable. When neither exists, path
  // stays as requested and the regular-file test below rejects it.
  if (!path.empty() && !std::filesystem::exists(path, ec)) {
    const auto beside = std::filesystem::path(exe_dir_from_argv(argv0)) / path;
    if (std::filesystem::exists(beside, ec))
      path = beside.string();
  }
  if (path.empty() || !std::filesystem::is_regular_file(path, ec))
    return {};
  // A non-empty result therefore means the image is already active.
  return validate_bios_for_launch(path) ? path : std::string();
}
