// The archive installer's reading of a ZIP end record and central directory (writes nothing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  std::vector<FerruleV4::ZipEntry> entries;
  std::string error;
  if (!FerruleV4::read_zip_directory(archive, entries, &error) && error.empty())
    __builtin_trap();
  return 0;
}
