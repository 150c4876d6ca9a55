// Disc identification and the netplay verdict on the identified disc.
#include "cdrom/disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "cdrom/crc32.h"
#include "cdrom/cue_sheet.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "cdrom/psx_sha256.h"

namespace fs = std::filesystem;

namespace FerruleV4 {
namespace {

// User data bytes in one ISO9660 sector; every sector read through ReadSector is stored in a slot
// of this size.
constexpr uint32_t kSector = 2048;
constexpr uint32_t kRawSector = 2352;
// Scan limit for a CHD: 8,192 sectors of 2,048 bytes are 16 MiB, the same number of bytes as
// kScanBytes allows for a plain file.
constexpr uint32_t kChdScanSectors = 8192;
constexpr uint64_t kScanBytes = 16u << 20;
constexpr size_t kCrcChunk = 1u << 20;
// Sector 16 holds the volume descriptor. In a raw Mode 2 image, 12 sync, 4 header and 8 subheader
// bytes precede the user data, hence the 24. A cooked image stores user data alone, so its offset
// has no such addition.
constexpr uint64_t kRawPvdOffset = 16 * kRawSector + 24;  // 37,656
constexpr uint64_t kCookedPvdOffset = 16 * kSector;       // 32,768

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Tests for descriptor type 1, the standard identifier and version 1. The caller must supply at
// least 7 readable bytes.
bool is_pvd(const uint8_t *s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The identifier is a fixed field of 32 bytes at offset 40, padded and without a terminator, so
// its length is passed explicitly and only trailing padding is cut.
std::string pvd_volume_id(const uint8_t *pvd) {
  std::string id(reinterpret_cast<const char *>(pvd + 40), 32);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
  return id;
}

// Finds the first boot path that yields a serial of four letters and five digits. For example,
// "cdrom:\SLUS_012.34;1" gives the token "SLUS_012.34", then "SLUS01234", and returns
// "SLUS-01234". A candidate that does not fit is skipped and the search goes on; with none left
// the result is empty.
std::string scan_boot_serial(const std::vector<uint8_t> &bytes) {
  const size_t n = bytes.size();
  if (n < 7) return "";
  static const char kKey[] = "cdrom:";
  // Candidates found by their colon (memchr is fast over the mostly empty sectors), in the order
  // of their start.
  const uint8_t *const base = bytes.data();
  // Starting at 5 leaves room for the five letters before the colon, so colon - 5 cannot
  // underflow. The memchr length stops one byte before the end, so a colon that is found has at
  // least one byte after it.
  for (size_t from = 5; from + 2 <= n;) {
    const void *hit_at = std::memchr(base + from, ':', n - 1 - from);
    if (!hit_at) break;
    const size_t colon = static_cast<size_t>(static_cast<const uint8_t *>(hit_at) - base);
    // Moved on before the candidate is judged, so that each continue below resumes after this
    // colon instead of finding it again.
    from = colon + 1;
    const size_t p = colon - 5;
    bool hit = true;
    for (int i = 0; i < 5 && hit; ++i) hit = std::tolower(bytes[p + i]) == kKey[i];
    if (!hit) continue;
    size_t q = p + 6;
    while (q < n && (bytes[q] == '\\' || bytes[q] == '/')) ++q;
    std::string token;
    // The cap of 33 characters keeps a chance match in binary data from collecting a long run. The
    // semicolon ends the token, which keeps the ISO version number out of the serial.
    while (q < n && token.size() < 33) {
      const uint8_t c = bytes[q];
      if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
      token += static_cast<char>(c);
      ++q;
    }
    // Only the last path component counts, so a directory in front of the executable does not
    // become part of the serial.
    const size_t slash = token.find_last_of("\\/");
    if (slash != std::string::npos) token = token.substr(slash + 1);
    std::string alnum;
    for (char c : token)
      if (std::isalnum(static_cast<unsigned char>(c))) alnum += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Nine characters are the minimum for the indexing below; characters beyond the ninth are
    // ignored.
    if (alnum.size() < 9) continue;
    bool ok = true;
    for (int i = 0; i < 4; ++i) ok = ok && std::isalpha(static_cast<unsigned char>(alnum[i]));
    for (int i = 4; i < 9; ++i) ok = ok && std::isdigit(static_cast<unsigned char>(alnum[i]));
    if (ok) return alnum.substr(0, 4) + "-" + alnum.substr(4, 5);
  }
  return "";
}

// Only the first four characters decide, in either case: "sles-01234" gives "PAL". An unlisted
// prefix gives an empty region, not a guess.
std::string region_from_serial(const std::string &s) {
  if (s.size() < 4) return "";
  const std::string p = upper(s.substr(0, 4));
  for (const char *u : {"SCUS", "SLUS", "LSP9"})
    if (p == u) return "NTSC-U";
  for (const char *e : {"SCES", "SLES", "SCED", "SLED"})
    if (p == e) return "PAL";
  for (const char *j : {"SCPS", "SLPS", "SCPM", "SLPM", "ESPM"})
    if (p == j) return "NTSC-J";
  return "";
}

// Case-sensitive byte search. The size check must come first, because the subtraction that sets
// the last possible start would otherwise wrap.
bool contains(const std::vector<uint8_t> &buf, const std::string &needle) {
  if (needle.empty() || needle.size() > buf.size()) return false;
  // Candidates by their first byte (memchr is fast over the mostly empty sectors).
  const uint8_t *at = buf.data(), *const last = buf.data() + (buf.size() - needle.size());
  const uint8_t first = static_cast<uint8_t>(needle[0]);
  while (at <= last) {
    // The + 1 makes the last start itself searchable: with 10 bytes and a needle of 4, starts 0 to
    // 6 are tried. It also keeps the later memcmp inside the buffer.
    at = static_cast<const uint8_t *>(std::memchr(at, first, static_cast<size_t>(last - at) + 1));
    if (!at) return false;
    if (std::memcmp(at, needle.data(), needle.size()) == 0) return true;
    ++at;
  }
  return false;
}

// Accepts the expected serial in three ways: as written, in its file name spelling, or as equal to
// the serial already parsed from the boot path. The last catches a disc that writes its boot path
// in lower case, which the two byte searches miss.
bool serial_found(const std::vector<uint8_t> &buf, const std::string &expected, const std::string &serial) {
  const std::string e = upper(expected);
  if (contains(buf, e)) return true;
  // Turns "SLUS-01234" into "SLUS_012.34". The length check guarantees that the fixed substr
  // positions exist.
  if (e.size() == 10 && e[4] == '-' && contains(buf, e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2)))
    return true;
  return !serial.empty() && serial == e;
}

// Hashes a text with the track count, the lead-out and one line per track. The exact text is the
// contract: changing a label, the order or a newline changes every fingerprint, and required
// values recorded earlier no longer match.
std::string toc_fingerprint(PS1::ISOReader &r, int32_t tracks, uint32_t leadout) {
  std::string text = "ferrule-toc-v1\ntracks=" + std::to_string(tracks) + "\nleadout=" + std::to_string(leadout) + "\n";
  for (int32_t t = 1; t <= tracks; ++t)
    text += "t=" + std::to_string(t) + ",a=" + (r.TrackIsAudio(t) ? "1" : "0") +
            ",start=" + std::to_string(r.TrackStartLBA(t)) + ",pregap=" + std::to_string(r.TrackPregapLBA(t)) + "\n";
  uint8_t digest[32];
  psx_sha256_compute(text.data(), text.size(), digest);
  char hex[65];
  // Each call writes two digits and a terminator that the next call overwrites. The last one lands
  // in hex[64], which is why the array has 65 bytes.
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 64);
}

// u8string gives char8_t in C++20, which does not convert to std::string, so the bytes are copied
// one by one.
std::string utf8(const fs::path &p) {
  const std::u8string u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// Works on decoded sectors from the reader, since offsets in the compressed file mean nothing for
// the disc. Without a descriptor it stops early, leaving the CRC uncomputed and taking the region
// from the expected serial.
void identify_chd(DiscIdentity &id, const std::string &mount, const std::string &expected_serial,
                  uint32_t expected_crc, bool check_crc, bool compute_crc) {
  PS1::ISOReader r;
  if (!r.Open(mount)) {
    id.error = "Could not open or decode the CHD disc image.";
    return;
  }
  id.image_opened = true;
  uint8_t pvd[kSector];
  id.iso9660_found = r.ReadSector(16, pvd) && is_pvd(pvd);
  if (!id.iso9660_found) {
    id.error = "No ISO9660 CD001 header was found in the CHD data track.";
    id.region = region_from_serial(expected_serial);
    return;
  }
  id.volume_id = pvd_volume_id(pvd);
  const uint32_t n = std::min(r.GetSectorCount(), kChdScanSectors);
  std::vector<uint8_t> scan(size_t(n) * kSector);
  bool scanned = true;
  // Stops at the first unreadable sector. A partial scan is not searched, so the serial stays
  // empty, but the region and the CRC below are still worked out.
  for (uint32_t lba = 0; lba < n && scanned; ++lba) scanned = r.ReadSector(lba, scan.data() + size_t(lba) * kSector);
  if (!scanned) {
    id.error = "The CHD header is present, but its data track could not be scanned.";
  } else {
    id.serial = scan_boot_serial(scan);
    if (id.has_expected_serial) id.serial_matches = serial_found(scan, expected_serial, id.serial);
  }
  id.region = region_from_serial(!id.serial.empty() ? id.serial : expected_serial);
  // Covers all 2,352 bytes of every sector, unlike the scan, which sees user data only. A checksum
  // is compared only when it was also computed, so crc_matches stays false if compute_crc is off.
  if (compute_crc) {
    uint8_t sector[kRawSector];
    uint32_t crc = 0xFFFFFFFFu;
    const uint32_t count = r.GetSectorCount();
    for (uint32_t lba = 0; lba < count; ++lba) {
      if (!r.ReadRawSector(lba, sector)) {
        id.crc_computed = false;
        id.error = "The CHD opened, but a raw sector could not be decoded.";
        return;
      }
      crc = crc32_update(crc, sector, kRawSector);
    }
    id.crc32 = count ? ~crc : 0;
    id.crc_computed = true;
    if (check_crc) id.crc_matches = id.crc32 == expected_crc;
  }
}

// Reads exactly n bytes at offset; false on a failed seek or a short read.
bool read_at(std::ifstream &in, uint64_t offset, uint8_t *dst, uint64_t n) {
  // A stream that has hit the end keeps its fail bits, and a seek on it would fail, so they are
  // cleared before the seek and again after the read.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) {
    in.clear();
    return false;
  }
  in.read(reinterpret_cast<char *>(dst), static_cast<std::streamsize>(n));
  const bool ok = static_cast<uint64_t>(in.gcount()) == n;
  in.clear();
  return ok;
}

// Reads the file holding the data track directly, trying the raw layout and then the cooked one.
// The CRC therefore covers this one file, not the other files of a multi-file dump.
void identify_file(DiscIdentity &id, const DiscPathResolution &res, const std::string &expected_serial,
                   uint32_t expected_crc, bool check_crc, bool compute_crc) {
  std::ifstream in(res.data_path, std::ios::binary);
  std::error_code ec;
  // On some platforms a directory can be opened as a stream, so it is ruled out separately. The
  // resolver's note is preferred as the error because it says why no better file was found.
  if (!in.is_open() || fs::is_directory(res.data_path, ec)) {
    id.error = !res.note.empty() ? res.note : "Could not open the disc image or its CUE-referenced BIN file.";
    return;
  }
  id.image_opened = true;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.clear();
  // tellg returns -1 on failure, which becomes size 0; both descriptor probes are then skipped and
  // the missing header is reported.
  const uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;

  uint8_t pvd[kSector];
  bool found = false;
  // The whole descriptor must fit: a raw image needs at least 37,656 + 2,048 = 39,704 bytes.
  if (size > kRawPvdOffset + kSector - 1) found = read_at(in, kRawPvdOffset, pvd, kSector) && is_pvd(pvd);
  if (!found && size > kCookedPvdOffset + kSector - 1)
    found = read_at(in, kCookedPvdOffset, pvd, kSector) && is_pvd(pvd);
  if (!found) {
    id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
    id.region = region_from_serial(expected_serial);
    return;
  }
  id.iso9660_found = true;
  id.volume_id = pvd_volume_id(pvd);

  std::vector<uint8_t> scan(std::min(size, kScanBytes));
  const bool scanned = read_at(in, 0, scan.data(), scan.size());
  if (!scanned) {
    id.error = "The ISO header is present, but the image could not be scanned.";
  } else {
    id.serial = scan_boot_serial(scan);
    if (id.has_expected_serial) id.serial_matches = serial_found(scan, expected_serial, id.serial);
  }
  id.region = region_from_serial(!id.serial.empty() ? id.serial : expected_serial);

  if (compute_crc) {
    std::vector<uint8_t> chunk(kCrcChunk);
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t done = 0;
    // The scanned head of the image is not read twice.
    if (scanned) {
      crc = crc32_update(crc, scan.data(), scan.size());
      done = scan.size();
    }
    // After a failed scan done is still 0, so the checksum starts over from the first byte.
    in.clear();
    in.seekg(static_cast<std::streamoff>(done));
    while (in && done < size) {
      in.read(reinterpret_cast<char *>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      // The last chunk is usually short, which sets the fail bits, yet its bytes are valid. They
      // are added here before the loop condition sees the stream state.
      const std::streamsize got = in.gcount();
      if (got <= 0) break;
      crc = crc32_update(crc, chunk.data(), static_cast<uint64_t>(got));
      done += static_cast<uint64_t>(got);
    }
    // A read that stops short leaves the CRC uncomputed rather than reporting a partial one.
    if (done == size) {
      id.crc32 = ~crc;
      id.crc_computed = true;
      if (check_crc) id.crc_matches = id.crc32 == expected_crc;
    } else {
      id.error = "Could not read the whole disc image \"" + utf8(res.data_path.filename()) + "\" for its CRC-32.";
    }
  }
}

}  // namespace

// Resolves the path, refuses unsuitable files, reads the TOC, then identifies the data track. The
// netplay verdict comes last because it judges fields filled by the earlier steps.
DiscIdentity identify_disc(const fs::path &path, const std::string &expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc, const NetplayDiscExpect *expect) {
  DiscIdentity id;
  id.has_expected_serial = !expected_serial.empty();
  id.crc_check_requested = check_crc;

  const DiscPathResolution res = resolve_disc_path(path);
  id.from_cue = res.from_cue;
  id.cue_fell_back = res.cue_fell_back;
  id.redirected_to_owning_cue = res.redirected_to_owning_cue;

  // All three paths are tested before an image is opened, since the mounted or data file can
  // differ from the chosen one.
  for (const fs::path *p : {&res.requested, &res.mount_path, &res.data_path})
    if (const char *kind = disc_file_refusal(*p)) {
      id.error = "\"" + utf8(*p) + "\" is " + kind + ", not a disc image file.";
      return id;
    }

  const std::string mount = utf8(res.mount_path);
  {
    // The reader lives only in this block and is gone before the image is opened again below. A
    // failed mount does not end the identification: the data file may still give a serial, and a
    // later failure replaces this error.
    PS1::ISOReader toc;
    if (!toc.Open(mount)) {
      id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
    } else {
      id.toc_opened = true;
      id.track_count = std::max<int32_t>(1, static_cast<int32_t>(toc.TrackCount()));
      id.leadout_lba = toc.GetSectorCount();
      id.toc_fingerprint = toc_fingerprint(toc, id.track_count, id.leadout_lba);
    }
  }

  if (path_has_extension_ci(res.mount_path, ".chd")) {
    identify_chd(id, mount, expected_serial, expected_crc, check_crc, compute_crc);
    // A CHD holds every track of the disc, so it counts as a complete dump; the other
    // expectations hold as for any image.
    if (expect && id.image_opened) {
      NetplayDiscExpect chd_expect = *expect;
      chd_expect.require_cue = false;
      apply_netplay_disc_expect(id, chd_expect);
    }
    return id;
  }
  identify_file(id, res, expected_serial, expected_crc, check_crc, compute_crc);
  if (expect) apply_netplay_disc_expect(id, *expect);
  return id;
}

// Assumes success, then lets the first failed check choose the message. Each failing branch falls
// through to the last line, which clears the flag; only the final else returns with it set.
// Resetting both fields first allows a repeated call with other expectations.
void apply_netplay_disc_expect(DiscIdentity &identity, const NetplayDiscExpect &expect) {
  identity.netplay_ok = true;
  identity.netplay_message.clear();
  char buf[160];
  if (!identity.toc_opened) {
    identity.netplay_message = "Disc TOC could not be opened for netplay.";
  } else if (expect.require_cue && (identity.cue_fell_back || !identity.from_cue)) {
    identity.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
  } else if (expect.required_tracks >= 1 && identity.track_count != expect.required_tracks) {
    std::snprintf(buf, sizeof buf, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                  identity.track_count, expect.required_tracks);
    identity.netplay_message = buf;
  } else if (expect.check_leadout && identity.leadout_lba != expect.required_leadout_lba) {
    std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.", identity.leadout_lba,
                  expect.required_leadout_lba);
    identity.netplay_message = buf;
  } else if (!expect.required_disc_fp.empty() && expect.required_disc_fp != identity.toc_fingerprint) {
    identity.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
  } else {
    return;
  }
  identity.netplay_ok = false;
}

}  // namespace FerruleV4
