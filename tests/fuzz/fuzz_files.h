// The fuzz targets' scratch folder: one per process, the input written to a file in it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// A folder of this process under the temporary folder (TMPDIR), made on first use, removed at
// exit. The path is never destroyed: the exit handler is registered while the path is being
// made, so it runs after the destructor of a static path and would find it gone.
inline const std::filesystem::path &scratch() {
  static const std::filesystem::path *const dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ferrule-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    auto *made = new std::filesystem::path(tmpl);
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(scratch(), ec); });
    return made;
  }();
  return *dir;
}

// Writes size bytes of data to name in the scratch folder and gives its path.
inline std::string write_input(const char *name, const uint8_t *data, size_t size) {
  const std::string path = (scratch() / name).string();
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace fuzz
