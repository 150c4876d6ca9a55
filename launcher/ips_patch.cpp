// The patch engine. IPS: "PATCH", records of a big-endian offset (3 bytes, 4 for IPS32) and a
// 2-byte length with its data, length 0 a run (2-byte count, fill byte), up to "EOF" ("EEOF").
// BPS: "BPS1", variable-length sizes and actions, a footer of three little-endian CRC-32s.
#include "launcher/ips_patch.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "cdrom/crc32.h"
#include "launcher/launcher_model.h"
#include "platform/platform.h"

namespace {

// The IPS output: a logical size within a capacity that doubles as records write further.
struct Image {
  uint8_t *data = nullptr;
  size_t size = 0, cap = 0;

  ~Image() { std::free(data); }
  bool reserve_to(size_t end) {
    if (end <= cap) return true;
    size_t c = cap ? cap : 4096;
    while (c < end) {
      if (c > SIZE_MAX / 2) return false;
      c *= 2;
    }
    void *p = std::realloc(data, c);
    if (!p) return false;
    data = static_cast<uint8_t *>(p);
    cap = c;
    return true;
  }
  // Makes [offset, offset + n) writable, zeroing what lies between the old end and it.
  uint8_t *span(size_t offset, size_t n) {
    const size_t end = offset + n;
    if (!reserve_to(end)) return nullptr;
    if (end > size) {
      std::memset(data + size, 0, end - size);
      size = end;
    }
    return data + offset;
  }
};

uint32_t be(const uint8_t *p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint32_t crc(const uint8_t *p, size_t n) { return trellis_crc32_compute(p, n); }

// The CRC-32 of a large buffer on a thread of its own, read with get(); a small buffer, or one
// whose thread cannot start, is summed at once. Every exit waits for the thread.
class SourceCrc {
 public:
  SourceCrc(const uint8_t *data, size_t size) {
    if (size >= (size_t(1) << 20)) {
      try {
        thread_ = std::thread([this, data, size] { value_ = crc(data, size); });
        return;
      } catch (const std::system_error &) {
      }
    }
    value_ = crc(data, size);
  }
  SourceCrc(const SourceCrc &) = delete;
  SourceCrc &operator=(const SourceCrc &) = delete;
  ~SourceCrc() {
    if (thread_.joinable()) thread_.join();
  }
  uint32_t get() {
    if (thread_.joinable()) thread_.join();
    return value_;
  }

 private:
  std::thread thread_;
  uint32_t value_ = 0;
};

// BPS reading position, bounded by the footer.
struct BpsCursor {
  const uint8_t *p;
  size_t pos, end;  // end: where the footer starts

  // A variable-length number: at most 10 bytes, no overflow of 64 bits, ending before the footer.
  bool number(uint64_t &out) {
    uint64_t data = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
      if (pos >= end) return false;
      const uint8_t x = p[pos++];
      const uint64_t part = x & 0x7f;
      if (part && shift > UINT64_MAX / part) return false;
      if (data > UINT64_MAX - part * shift) return false;
      data += part * shift;
      if (x & 0x80) {
        out = data;
        return true;
      }
      if (shift > (UINT64_MAX >> 7)) return false;
      shift <<= 7;
      if (data > UINT64_MAX - shift) return false;
      data += shift;
    }
    return false;
  }
};

// Moves a copy offset by a signed number (bit 0 the sign); it must stay non-negative.
bool move_offset(uint64_t &offset, uint64_t n) {
  const uint64_t mag = n >> 1;
  if (n & 1) {
    if (mag > offset) return false;
    offset -= mag;
  } else {
    if (mag > UINT64_MAX - offset) return false;
    offset += mag;
  }
  return true;
}

}  // namespace

extern "C" {

int ips_detect_format(const void *patch, size_t size) {
  if (!patch || size < 4) return 0;
  const char *p = static_cast<const char *>(patch);
  if (std::memcmp(p, "BPS1", 4) == 0) return 3;
  if (size > 4 && std::memcmp(p, "PATCH", 5) == 0) return 1;
  if (size > 4 && std::memcmp(p, "IPS32", 5) == 0) return 2;
  return 0;
}

bool ips_apply(const void *source, size_t source_size, const void *patch, size_t patch_size, uint8_t **out,
               size_t *out_size) {
  if (!out || !out_size || (source_size && !source) || !patch || patch_size <= 4) return false;
  const int kind = ips_detect_format(patch, patch_size);
  if (kind != 1 && kind != 2) return false;
  const int w = kind == 1 ? 3 : 4;
  const char *const terminator = kind == 1 ? "EOF" : "EEOF";
  const uint8_t *p = static_cast<const uint8_t *>(patch);
  if (patch_size < static_cast<size_t>(5 + w)) return false;
  Image img;
  if (!img.reserve_to(source_size ? source_size : 4096)) return false;
  if (source_size) std::memcpy(img.data, source, source_size);
  img.size = source_size;
  size_t pos = 5;
  while (patch_size - pos >= static_cast<size_t>(w)) {
    if (std::memcmp(p + pos, terminator, w) == 0) break;
    if (patch_size - pos < static_cast<size_t>(w + 2)) return false;
    const size_t offset = be(p + pos, w);
    const size_t n = be(p + pos + w, 2);
    pos += w + 2;
    if (n > 0) {
      if (patch_size - pos < n) return false;
      uint8_t *dst = img.span(offset, n);
      if (!dst) return false;
      std::memcpy(dst, p + pos, n);
      pos += n;
    } else {
      if (patch_size - pos < 3) return false;
      const size_t count = be(p + pos, 2);
      uint8_t *dst = img.span(offset, count);
      if (!dst) return false;
      std::memset(dst, p[pos + 2], count);
      pos += 3;
    }
  }
  *out = img.data;
  *out_size = img.size;
  img.data = nullptr;
  return true;
}

bool bps_apply(const void *source, size_t source_size, const void *patch, size_t patch_size, uint8_t **out,
               size_t *out_size) {
  if (!out || !out_size || (source_size && !source) || !patch || patch_size <= 18) return false;
  const uint8_t *p = static_cast<const uint8_t *>(patch);
  const uint8_t *src = static_cast<const uint8_t *>(source);
  if (std::memcmp(p, "BPS1", 4) != 0) return false;
  const size_t footer = patch_size - 12;
  if (crc(p, patch_size - 4) != le32(p + patch_size - 4)) return false;
  // The source's CRC is taken on a thread of its own while the target is rebuilt.
  SourceCrc source_crc(src, source_size);
  BpsCursor c{p, 4, footer};
  uint64_t src_size, dst_size, meta;
  if (!c.number(src_size) || !c.number(dst_size) || !c.number(meta)) return false;
  if (src_size != source_size || meta > footer - c.pos) return false;
  c.pos += meta;
  if (dst_size > SIZE_MAX) return false;
  uint8_t *dst = static_cast<uint8_t *>(plat_mem_large(static_cast<size_t>(dst_size)));
  if (!dst) return false;
  uint64_t at = 0, src_rel = 0, dst_rel = 0;
  // The target's CRC runs behind the writes, over each 64 KiB or more while it is still in cache.
  uint32_t target_crc = 0xFFFFFFFFu;
  uint64_t crc_at = 0;
  bool ok = true;
  while (ok && at < dst_size) {
    uint64_t n;
    if (!c.number(n)) {
      ok = false;
      break;
    }
    const uint64_t len = (n >> 2) + 1;
    if (len > dst_size - at) {
      ok = false;
      break;
    }
    switch (n & 3) {
      case 0:  // SourceRead: the source's bytes at the same position
        if (at > source_size || len > source_size - at) ok = false;
        else std::memcpy(dst + at, src + at, len);
        break;
      case 1:  // TargetRead: bytes from the patch
        if (len > c.end - c.pos) ok = false;
        else {
          std::memcpy(dst + at, p + c.pos, len);
          c.pos += len;
        }
        break;
      case 2: {  // SourceCopy from a relative source offset
        uint64_t d;
        if (!c.number(d) || !move_offset(src_rel, d) || src_rel > source_size || len > source_size - src_rel) ok = false;
        else {
          std::memcpy(dst + at, src + src_rel, len);
          src_rel += len;
        }
        break;
      }
      default: {  // TargetCopy from what is already written; an overlap repeats a pattern
        uint64_t d;
        if (!c.number(d) || !move_offset(dst_rel, d) || dst_rel >= at) ok = false;
        else {
          // Byte by byte in effect: the first period (at - offset bytes) from the offset, then
          // the run written so far doubled, which repeats with that period.
          const uint64_t period = at - dst_rel;
          uint64_t done = len < period ? len : period;
          std::memcpy(dst + at, dst + dst_rel, done);
          while (done < len) {
            const uint64_t k = len - done < done ? len - done : done;
            std::memcpy(dst + at + done, dst + at, k);
            done += k;
          }
          dst_rel += len;
        }
        break;
      }
    }
    if (ok) at += len;
    if (ok && at - crc_at >= (64u << 10)) {
      target_crc = crc32_update(target_crc, dst + crc_at, at - crc_at);
      crc_at = at;
    }
  }
  if (ok) target_crc = ~crc32_update(target_crc, dst + crc_at, at - crc_at);
  if (!ok || c.pos != footer || target_crc != le32(p + footer + 4) || source_crc.get() != le32(p + footer)) {
    std::free(dst);
    return false;
  }
  *out = dst;
  *out_size = dst_size;
  return true;
}

bool rom_patch_apply(const void *source, size_t source_size, const void *patch, size_t patch_size, uint8_t **out,
                     size_t *out_size) {
  if (ips_detect_format(patch, patch_size) == 3) return bps_apply(source, source_size, patch, patch_size, out, out_size);
  return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
}
