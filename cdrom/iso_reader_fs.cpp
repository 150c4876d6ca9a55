// ISO 9660 lookup over the disc image reader: directory listing, file search and file reads.
#include <cctype>
#include <cstring>

#include "cdrom/iso_reader.h"

namespace PS1 {
namespace {

// Finds and reads files through the ISO 9660 directory records, starting from the root extent that
// ParseVolumeDescriptor stored at open. ListFilesByLBA reads an extent with ReadSector and turns
// it into entries; ListFiles and FindFile search those lists, and ReadFile and GetFileSize build
// on FindFile. Each lookup reads the directory from the image again.
constexpr uint32_t kSector = 2048;
constexpr uint32_t kRecordMin = 33;  // fixed part of a directory record

std::string upper(std::string s) {
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The first match in directory order wins, and out is untouched when there is none.
bool find_ci(const std::vector<ISOFileEntry> &list, const std::string &name, bool dirs_only, ISOFileEntry &out) {
  const std::string want = upper(name);
  for (const auto &e : list) {
    if (dirs_only && !e.is_directory) continue;
    if (upper(e.name) == want) {
      out = e;
      return true;
    }
  }
  return false;
}

}  // namespace

// The identifier is clipped to the record: a length byte beyond the record's end reads no further.
bool ISOReader::ParseDirectoryRecord(const uint8_t *record, ISOFileEntry &out) {
  // The caller must make sure that this many bytes are readable from record.
  const uint32_t len = record[0];
  if (len < kRecordMin) return false;
  out.lba = Read733(record + 2);
  out.size = Read733(record + 10);
  out.is_directory = (record[25] & 0x02) != 0;
  uint32_t id_len = record[32];
  if (id_len == 0) return false;
  // A 40-byte record with an identifier length of 20 is cut to 40 - 33 = 7 characters.
  if (id_len > len - kRecordMin) id_len = len - kRecordMin;
  if (id_len == 0) return false;
  const char *id = reinterpret_cast<const char *>(record + 33);
  if (id_len == 1 && id[0] == 0x00) {
    out.name = ".";
  } else if (id_len == 1 && id[0] == 0x01) {
    out.name = "..";
  } else {
    // Drops the version suffix: "README.TXT;1" becomes "README.TXT".
    const void *semi = std::memchr(id, ';', id_len);
    out.name.assign(id, semi ? static_cast<size_t>(static_cast<const char *>(semi) - id) : id_len);
  }
  return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
  std::vector<ISOFileEntry> out;
  if (!is_open || lba == 0 || size == 0) return out;
  // The extent is taken at its word only as far as the image holds sectors.
  const uint32_t image = GetSectorCount();
  if (lba >= image) return out;
  uint64_t sectors = (static_cast<uint64_t>(size) + kSector - 1) / kSector;
  // lba < image was checked above, so the subtraction cannot wrap. This also bounds the allocation
  // when a record claims a huge size.
  if (sectors > image - lba) sectors = image - lba;
  const uint64_t bytes = sectors * kSector;
  const uint64_t limit = std::min<uint64_t>(size, bytes);
  std::vector<uint8_t> buf(bytes, 0);
  // One unreadable sector empties the whole result instead of giving a partial list.
  for (uint64_t i = 0; i < sectors; ++i)
    if (!ReadSector(lba + static_cast<uint32_t>(i), buf.data() + i * kSector)) return {};

  uint64_t o = 0;
  while (o < limit) {
    uint32_t n = buf[o];
    // Records do not cross sectors, so a zero length means the rest of the sector is filler: from
    // 2000 the walk goes on at 2048. A zero at the start of a sector ends the list.
    if (n == 0) {
      if (o % kSector == 0) break;
      o = (o / kSector + 1) * kSector;
      if (o >= limit) break;
      n = buf[o];
      if (n == 0) break;
    }
    if (o + n > bytes) break;
    // A record too short to parse is stepped over; n is not zero here, so the walk still advances.
    if (n >= kRecordMin) {
      ISOFileEntry e;
      if (ParseDirectoryRecord(buf.data() + o, e) && e.name != "." && e.name != "..") out.push_back(std::move(e));
    }
    o += n;
  }
  return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string &path) {
  if (!is_open) return {};
  if (path.empty()) return ListFilesByLBA(root_lba, root_size);
  ISOFileEntry dir;
  if (!find_ci(ListFilesByLBA(root_lba, root_size), path, true, dir)) return {};
  // A directory recorded with size 0 is still given one sector.
  return ListFilesByLBA(dir.lba, dir.size ? dir.size : kSector);
}

bool ISOReader::FindFile(const std::string &path, ISOFileEntry &out) {
  if (!is_open) return false;
  size_t s = path.find('/');
  if (s == std::string::npos) s = path.find('\\');
  if (s == std::string::npos) return find_ci(ListFilesByLBA(root_lba, root_size), path, false, out);
  const std::string name = path.substr(s + 1);
  // Only one separator is allowed, so deeper paths are refused.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  return find_ci(ListFiles(path.substr(0, s)), name, false, out);
}

uint64_t ISOReader::ReadFile(const std::string &path, uint8_t *dst, uint64_t max) {
  ISOFileEntry e;
  if (!dst || !FindFile(path, e)) return 0;
  const uint64_t n = std::min<uint64_t>(e.size, max);
  const uint64_t sectors = (n + kSector - 1) / kSector;
  // ReadSector writes 2048 bytes at a time, more than dst may have left, so sectors pass through a
  // local buffer.
  uint8_t sector[kSector];
  uint64_t done = 0;
  for (uint64_t i = 0; i < sectors; ++i) {
    if (!is_open || e.lba + i > UINT32_MAX) break;
    // A failed sector ends the copy, and the result counts only the bytes before it.
    if (!ReadSector(static_cast<uint32_t>(e.lba + i), sector)) break;
    // For 3000 bytes this takes 2048, then 952.
    const uint64_t take = std::min<uint64_t>(kSector, n - done);
    std::memcpy(dst + done, sector, take);
    done += take;
  }
  return done;
}

uint32_t ISOReader::GetFileSize(const std::string &path) {
  ISOFileEntry e;
  return FindFile(path, e) ? e.size : 0;
}

}  // namespace PS1
