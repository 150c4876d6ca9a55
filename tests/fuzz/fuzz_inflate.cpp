// The Deflate decoder: the first two bytes give the expected size (low byte first), the rest is
// the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mods/mod_packages_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const uint64_t expected = (uint64_t)data[0] | (uint64_t)data[1] << 8;
  std::vector<uint8_t> out;
  if (FerruleV4::inflate_deflate(data + 2, size - 2, expected, out) && out.size() != expected)
    __builtin_trap();
  return 0;
}
