// Fingerprints the runtime checks a plan against: whole executables and disc images, and the stock
// disc ranges that overlays replace, read a block or a sector at a time.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "cdrom/cue_sheet.h"
#include "cdrom/disc_path.h"
#include "cdrom/iso_reader.h"
#include "cdrom/psx_sha256.h"
#include "mods/mod_runtime_internal.h"
#include "platform/platform.h"

namespace FerruleV4 {

namespace fs = std::filesystem;

namespace {

// Streams executables, disc images or parts of them through SHA-256 and gives the digest as
// lowercase hex. Whole files and disc ranges have separate entry points, and each splits into CHD
// images, decoded sector by sector through ISOReader, and plain files, read through a stream. The
// range path first follows a cue sheet to its image file, then turns the offset into a file
// position that depends on whether the image holds raw sectors. Both entry points clear the output
// first and fill it only on success, so a failure leaves it empty with a message for the caller.
constexpr size_t kFileBlock = 1048576;  // whole files go through one buffer of this size

// Finishes the context, so it is called once, after the last update. Each byte gives its high half
// first: 0xA7 becomes "a7".
std::string hex_digest(psx_sha256_ctx &ctx) {
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool chd_path(const fs::path &p) { return path_has_extension_ci(p, ".chd"); }

// A CHD image's range, a sector at a time.
bool chd_range(const fs::path &disc, ModPatchTarget target, uint64_t offset, uint64_t length, psx_sha256_ctx &ctx,
               std::string *error) {
  PS1::ISOReader reader;
  if (!reader.Open(mod_path_utf8(disc))) return mod_fail(error, "cannot open stock CHD range: " + mod_path_utf8(disc));
  const bool raw = target == ModPatchTarget::disc_raw;
  const uint64_t unit = raw ? kModRawSector : kModUserSector;
  std::vector<uint8_t> sector(unit);
  while (length > 0) {
    const uint64_t lba = offset / unit;
    // Tested for each sector, so a range that starts inside the image but runs past its end fails
    // when it reaches the end.
    if (lba >= reader.GetSectorCount()) return mod_fail(error, "overlay expected range exceeds stock CHD");
    const bool read = raw ? reader.ReadRawSector(uint32_t(lba), sector.data())
                          : reader.ReadSector(uint32_t(lba), sector.data());
    if (!read) return mod_fail(error, "cannot decode stock CHD overlay range");
    const uint64_t at = offset % unit;
    // Only the first piece can start inside a sector. A raw range of 3000 bytes at 5000 takes 2056
    // bytes from position 296 of sector 2, then 944 from the start of sector 3.
    const uint64_t n = std::min(length, unit - at);
    psx_sha256_update(&ctx, sector.data() + at, n);
    offset += n;
    length -= n;
  }
  return true;
}

// Reads n bytes at pos of a file of the given size into buf.
bool read_at(std::ifstream &in, uint64_t size, uint64_t pos, uint64_t n, uint8_t *buf, std::string *error) {
  // Written as a subtraction because pos + n could wrap around; the first test keeps size - pos
  // from going below zero.
  if (pos > size || size - pos < n) return mod_fail(error, "overlay expected range exceeds stock image");
  in.seekg(std::streamoff(pos));
  in.read(reinterpret_cast<char *>(buf), std::streamsize(n));
  if (!in || in.gcount() != std::streamsize(n)) return mod_fail(error, "cannot read stock image overlay range");
  return true;
}

}  // namespace

bool sha256_file(const fs::path &path, std::string &out, std::string *error) {
  out.clear();
  if (path.empty()) return true;
  const DiscPathResolution disc = resolve_disc_path(path);
  psx_sha256_ctx ctx;
  psx_sha256_init(&ctx);
  if (chd_path(disc.mount_path)) {
    PS1::ISOReader reader;
    if (!reader.Open(mod_path_utf8(disc.mount_path)))
      return mod_fail(error, "cannot decode image fingerprint: " + mod_path_utf8(disc.mount_path));
    // The digest covers the decoded 2352-byte sectors, not the bytes of the compressed file.
    std::vector<uint8_t> sector(kModRawSector);
    const uint32_t count = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < count; ++lba) {
      if (!reader.ReadRawSector(lba, sector.data()))
        return mod_fail(error, "cannot finish decoding image fingerprint: " + mod_path_utf8(disc.mount_path));
      psx_sha256_update(&ctx, sector.data(), sector.size());
    }
  } else {
    std::ifstream in;
    // Anything but a regular file, such as a folder, is never opened and ends in the error below.
    if (plat_is_regular_file(disc.data_path.c_str())) in.open(disc.data_path, std::ios::binary);
    if (!in.is_open()) return mod_fail(error, "cannot fingerprint image: " + mod_path_utf8(disc.data_path));
    std::vector<char> block(kFileBlock);
    // The read that reaches the end fails but still reports its bytes through gcount. A file of
    // 1500000 bytes is hashed as 1048576 and then 451424; the loop stops after that.
    while (in) {
      in.read(block.data(), std::streamsize(block.size()));
      psx_sha256_update(&ctx, block.data(), uint64_t(in.gcount()));
    }
    // The loop also ends on a read error, and only the end-of-file flag tells a complete digest
    // from a partial one.
    if (!in.eof()) return mod_fail(error, "cannot finish fingerprinting image: " + mod_path_utf8(disc.data_path));
  }
  out = hex_digest(ctx);
  return true;
}

fs::path raw_image_path(const fs::path &disc, std::string *error) {
  if (!path_has_extension_ci(disc, ".cue")) return disc;
  std::ifstream in;
  if (plat_is_regular_file(disc.c_str())) in.open(disc);
  if (!in.is_open()) {
    mod_fail(error, "cannot open disc CUE: " + mod_path_utf8(disc));
    return {};
  }
  std::string line;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    // At least four characters must remain after the indentation for the keyword to fit.
    if (i == std::string::npos || line.size() - i < 4) continue;
    std::string word = line.substr(i, 4);
    // toupper is undefined for negative values, which a plain char above 127 can be.
    for (char &c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (word != "FILE") continue;
    i = line.find_first_not_of(" \t", i + 4);
    if (i == std::string::npos) continue;
    std::string name;
    // Quotes allow spaces in the name: FILE "My Game.bin" BINARY gives My Game.bin. A line whose
    // quote is never closed is skipped and the search goes on.
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) continue;
      name = line.substr(i + 1, close - i - 1);
    } else {
      // The carriage return counts as an end, so a sheet with Windows line endings does not leave
      // one in the name.
      const size_t end = line.find_first_of(" \t\r", i);
      name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    // Named as the drive finds it: backslashes as separators, the case as the folder has it.
    return resolve_cue_relative_file(disc.parent_path(), name).lexically_normal();
  }
  mod_fail(error, "disc CUE has no source file: " + mod_path_utf8(disc));
  return {};
}

bool sha256_disc_range(const fs::path &source_disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string &out, std::string *error) {
  out.clear();
  psx_sha256_ctx ctx;
  psx_sha256_init(&ctx);
  if (chd_path(source_disc)) {
    if (!chd_range(source_disc, target, offset, length, ctx, error)) return false;
    out = hex_digest(ctx);
    return true;
  }
  std::string why;
  const fs::path image = raw_image_path(source_disc, &why);
  if (image.empty()) return mod_fail(error, why);
  std::ifstream in;
  if (plat_is_regular_file(image.c_str())) in.open(image, std::ios::binary);
  if (!in.is_open()) return mod_fail(error, "cannot open stock image range: " + mod_path_utf8(image));
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 0) return mod_fail(error, "cannot size stock image: " + mod_path_utf8(image));
  const uint64_t size = uint64_t(end);
  // One user sector is enough for both loops below, since each caps its piece at that size.
  std::vector<uint8_t> chunk(kModUserSector);
  // Raw or not as the drive reads the file (a data track: no audio).
  if (target == ModPatchTarget::disc_user && size > 0 && PS1::image_file_is_raw(in, size, false)) {
    // User data inside raw sectors: each 2048-byte piece sits 24 bytes into its 2352-byte sector.
    while (length > 0) {
      const uint64_t at = offset % kModUserSector;
      // User offset 5000 is byte 904 of sector 2, so it lies at 904 + 2 * 2352 + 24 = 5632 in the
      // file. The piece stops at the end of that sector's user data, after at most 1144 bytes, so
      // the bytes between two sectors' user data are never hashed.
      const uint64_t pos = at + offset / kModUserSector * kModRawSector + kModForm1UserOffset;
      const uint64_t n = std::min(length, kModUserSector - at);
      if (!read_at(in, size, pos, n, chunk.data(), error)) return false;
      psx_sha256_update(&ctx, chunk.data(), n);
      offset += n;
      length -= n;
    }
  } else {
    while (length > 0) {
      const uint64_t n = std::min(length, kModUserSector);
      // read_at seeks before every read, so it does not matter where sizing the file or the raw
      // check left the stream.
      if (!read_at(in, size, offset, n, chunk.data(), error)) return false;
      psx_sha256_update(&ctx, chunk.data(), n);
      offset += n;
      length -= n;
    }
  }
  out = hex_digest(ctx);
  return true;
}

}  // namespace FerruleV4
