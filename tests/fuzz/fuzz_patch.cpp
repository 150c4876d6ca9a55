// The ROM patch engine: IPS, IPS32 and BPS. The first two bytes give the source's length, the
// source follows, the rest is the patch; a BPS patch gets its source and patch CRC-32s fixed up
// so that its actions are reached. Images that would need more than 64 MiB are skipped (the
// formats allow up to 4 GiB, which the engine then allocates).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/crc32.h"
#include "launcher/ips_patch.h"

namespace {

constexpr uint64_t kCap = 64u << 20;

// The BPS target size, or a value above the cap when it cannot be read.
uint64_t bps_target_size(const std::vector<uint8_t> &p) {
  size_t pos = 4;
  uint64_t v = 0;
  for (int n = 0; n < 2; ++n) {
    uint64_t data = 0, shift = 1;
    for (int i = 0;; ++i) {
      if (pos >= p.size() || i == 9) return kCap + 1;
      const uint8_t x = p[pos++];
      data += (x & 0x7f) * shift;
      if (x & 0x80) break;
      shift <<= 7;
      data += shift;
    }
    v = data;
  }
  return v;
}

// The furthest an IPS32 record writes.
uint64_t ips32_extent(const std::vector<uint8_t> &p) {
  uint64_t end = 0;
  for (size_t pos = 5; pos + 6 <= p.size();) {
    if (std::memcmp(&p[pos], "EEOF", 4) == 0) break;
    const uint64_t off = uint64_t{p[pos]} << 24 | p[pos + 1] << 16 | p[pos + 2] << 8 | p[pos + 3];
    uint64_t n = p[pos + 4] << 8 | p[pos + 5];
    pos += 6;
    if (n == 0) {
      if (pos + 3 > p.size()) break;
      n = p[pos] << 8 | p[pos + 1];
      pos += 3;
    } else {
      pos += n;
    }
    if (off + n > end) end = off + n;
  }
  return end;
}

void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const size_t src_len = std::min<size_t>(size - 2, data[0] | data[1] << 8);
  const std::vector<uint8_t> source(data + 2, data + 2 + src_len);
  std::vector<uint8_t> patch(data + 2 + src_len, data + size);
  const int format = ips_detect_format(patch.data(), patch.size());
  if (format == 3 && patch.size() > 18) {
    if (bps_target_size(patch) > kCap) return 0;
    put_le32(&patch[patch.size() - 12], crc32_compute(source.data(), source.size()));
    put_le32(&patch[patch.size() - 4], crc32_compute(patch.data(), patch.size() - 4));
  }
  if (format == 2 && ips32_extent(patch) > kCap) return 0;
  uint8_t *out = nullptr;
  size_t out_size = 0;
  if (rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &out_size)) {
    if (out_size) (void)out[out_size - 1];
    std::free(out);
  }
  return 0;
}
