// The ZIP reading of the archive installer: the end record and the central directory, which
// alone describe each entry. Nothing here writes to disk.
#include <cstring>

#include "mods/mod_packages_internal.h"

namespace FerruleV4 {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint64_t kEndRecord = 22;
constexpr uint64_t kCentralFixed = 46;
constexpr uint64_t kMaxEntries = 4096;
constexpr uint64_t kMaxExpanded = 268435456;  // 256 MiB

uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool fail(std::string *error, std::string message) {
  if (error)
    *error = std::move(message);
  return false;
}

// The end record at size - 22, else the first found searching back to size - 65557.
bool find_end_record(const std::vector<uint8_t> &a, uint64_t &at) {
  const uint64_t size = a.size();
  if (u32(&a[size - kEndRecord]) == kEndSignature) {
    at = size - kEndRecord;
    return true;
  }
  const uint64_t lowest = size > 65557 ? size - 65557 : 0;
  for (uint64_t p = size - kEndRecord; p-- > lowest;)
    if (u32(&a[p]) == kEndSignature) {
      at = p;
      return true;
    }
  return false;
}

}  // namespace

bool read_zip_directory(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries, std::string *error) {
  entries.clear();
  const uint64_t size = archive.size();
  if (size < kEndRecord)
    return fail(error, "not a ZIP archive");
  uint64_t end = 0;
  if (!find_end_record(archive, end))
    return fail(error, "ZIP end record is missing");
  const uint8_t *e = archive.data() + end;
  const uint64_t count = u16(e + 10), dir_size = u32(e + 12), dir_offset = u32(e + 16);
  // 64-bit sums: a 32-bit offset plus size would wrap and pass.
  if (count > kMaxEntries || dir_offset + dir_size > size)
    return fail(error, "ZIP central directory is invalid");
  if (count == 0)
    return fail(error, "archive root does not contain manifest.toml");
  entries.reserve((size_t)count);
  uint64_t at = dir_offset, expanded = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + kCentralFixed > size || u32(archive.data() + at) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t *h = archive.data() + at;
    if (u16(h + 8) & 1u)
      return fail(error, "encrypted ZIP entries are not supported");
    const uint16_t method = u16(h + 10);
    if (method != 0 && method != 8)
      return fail(error, "ZIP compression method is not supported");
    const uint64_t name_len = u16(h + 28);
    const uint64_t header_end = at + kCentralFixed + name_len + u16(h + 30) + u16(h + 32);
    if (header_end > size)
      return fail(error, "ZIP entry name is truncated");
    ZipEntry entry;
    entry.name.assign(reinterpret_cast<const char *>(h + kCentralFixed), (size_t)name_len);
    for (char &c : entry.name)
      if (c == '\\')
        c = '/';
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    const std::string_view checked =
        entry.directory ? std::string_view(entry.name).substr(0, entry.name.size() - 1) : std::string_view(entry.name);
    if (!safe_archive_name(checked))
      return fail(error, "unsafe ZIP path: " + entry.name);
    entry.method = method;
    entry.crc32 = u32(h + 16);
    entry.compressed_size = u32(h + 20);
    entry.uncompressed_size = u32(h + 24);
    entry.local_offset = u32(h + 42);
    expanded += entry.uncompressed_size;
    if (expanded > kMaxExpanded)
      return fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(entry));
    at = header_end;
  }
  for (const ZipEntry &entry : entries)
    if (!entry.directory && entry.name == "manifest.toml")
      return true;
  return fail(error, "archive root does not contain manifest.toml");
}

}  // namespace FerruleV4
