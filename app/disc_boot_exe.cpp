// The disc's boot executable for the game.toml reader.
#include "app/disc_boot_exe.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "cdrom/crc32.h"
#include "cdrom/cue_sheet.h"
#include "cdrom/iso_reader.h"

namespace fs = std::filesystem;

namespace {

// A longer SYSTEM.CNF is not refused: read_disc_file cuts it to its first 65536 bytes, so a BOOT
// line beyond them is not seen.
constexpr uint32_t kCnfMax = 64 * 1024;
// The header and a text that fills main RAM: the largest PS-X EXE the loader takes.
constexpr uint32_t kExeFileMax = Ferrule::PS1ExeParser::kHeaderSize + 0x200000;

std::string trim(const std::string &s) {
  const char *blank = " \t\v\f";
  const size_t first = s.find_first_not_of(blank);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// from 0x80 up can have.
std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "cdrom:" or "cdrom<digits>:" at the start, in any case: its length, else 0.
size_t device_prefix(const std::string &v) {
  if (v.size() < 6 || upper(v.substr(0, 5)) != "CDROM") return 0;
  size_t i = 5;
  while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
  // Without the colon nothing is cut from the value. "cdrom:\MAIN.EXE" gives 6 and
  // "cdrom0:\MAIN.EXE" gives 7.
  return i < v.size() && v[i] == ':' ? i + 1 : 0;
}

// The first max bytes at most of the named file of the disc, and its size; false when the disc
// has no such file, or (why says so) it could not be read.
bool read_disc_file(PS1::ISOReader &reader, const std::string &name, uint32_t max, std::vector<uint8_t> &out,
                    uint32_t &size, std::string &why) {
  PS1::ISOFileEntry entry;
  // Leaves why empty, which is how the caller tells an absent file from one that failed to read.
  if (!reader.FindFile(name, entry) || entry.is_directory) return false;
  // The size recorded in the directory, even when out holds just the first max bytes; the caller's
  // check for an oversized executable depends on it.
  size = entry.size;
  out.assign(std::min(entry.size, max), 0);
  if (!out.empty() && reader.ReadFile(name, out.data(), out.size()) != out.size()) {
    why = fmt::format("{} lies beyond the end of the image", name);
    return false;
  }
  return true;
}

}  // namespace

std::string system_cnf_boot_file(const std::string &cnf) {
  size_t at = 0;
  while (at < cnf.size()) {
    size_t end = cnf.find_first_of("\r\n", at);
    if (end == std::string::npos) end = cnf.size();
    const std::string line = cnf.substr(at, end - at);
    // In CR LF text this yields an empty line between the two characters; having no '=', it is
    // skipped.
    at = end + 1;
    const size_t eq = line.find('=');
    // The key must match as a whole, so a "BOOT2" line is passed over.
    if (eq == std::string::npos || upper(trim(line.substr(0, eq))) != "BOOT") continue;
    std::string value = trim(line.substr(eq + 1));
    value = value.substr(device_prefix(value));
    // Traced: "cdrom:\SLUS_123.45;1" has lost "cdrom:" by now, loses ";1" here and its backslash
    // below, giving "SLUS_123.45". Without a semicolon the whole value stays.
    value = trim(value.substr(0, value.find(';')));
    const size_t name = value.find_first_not_of("\\/");
    return name == std::string::npos ? std::string() : value.substr(name);
  }
  return "PSX.EXE";
}

// Each failure returns at once with why filled, so an empty why means that header and crc32 are
// valid. boot_name may be set even when a later step fails.
FerruleV4::DiscBootExe read_disc_boot_exe(const fs::path &disc) {
  FerruleV4::DiscBootExe exe;
  std::error_code ec;
  exe.disc = fs::absolute(disc, ec);
  if (ec) exe.disc = disc;
  const std::string path = exe.disc.string();
  if (fs::status(exe.disc, ec).type() == fs::file_type::not_found) {
    exe.why = "there is no such file";
    return exe;
  }
  if (const char *kind = FerruleV4::disc_file_refusal(exe.disc)) {
    exe.why = fmt::format("it is {}", kind);
    return exe;
  }
  PS1::ISOReader reader;
  if (!reader.Open(path)) {
    exe.why = "the image cannot be opened";
    return exe;
  }
  if (reader.GetRootDirectory().first == 0) {
    exe.why = "it has no ISO 9660 file system";
    return exe;
  }
  std::vector<uint8_t> bytes;
  uint32_t size = 0;
  std::string name = "PSX.EXE";
  const bool has_cnf = read_disc_file(reader, "SYSTEM.CNF", kCnfMax, bytes, size, exe.why);
  // Separates a SYSTEM.CNF that could not be read, which ends the attempt, from a missing one,
  // which leaves the name at PSX.EXE.
  if (!exe.why.empty()) return exe;
  if (has_cnf) name = system_cnf_boot_file(std::string(bytes.begin(), bytes.end()));
  if (name.empty()) {
    exe.why = "the BOOT line of SYSTEM.CNF names no file";
    return exe;
  }
  // boot_name drops the folders, but the lookup below still needs the full name.
  const size_t cut = name.find_last_of("\\/");
  exe.boot_name = cut == std::string::npos ? name : name.substr(cut + 1);
  if (!read_disc_file(reader, name, kExeFileMax, bytes, size, exe.why)) {
    if (exe.why.empty())
      exe.why = has_cnf ? fmt::format("the boot file {} named by SYSTEM.CNF is not on the disc", name)
                        : "it has neither SYSTEM.CNF nor PSX.EXE";
    return exe;
  }
  if (size > kExeFileMax) {
    exe.why = fmt::format("the boot file {} is {} bytes, more than a PS-X EXE can hold", name, size);
    return exe;
  }
  std::string error;
  const auto parsed = Ferrule::PS1ExeParser::parse_buffer(bytes, error);
  if (!parsed) {
    exe.why = fmt::format("{}: {}", name, error);
    return exe;
  }
  exe.header = parsed->header;
  // Covers the file from its header on; oversized files have already returned, so bytes holds it
  // whole.
  exe.crc32 = crc32_compute(bytes.data(), std::min<uint64_t>(size, bytes.size()));
  return exe;
}

FerruleV4::DiscBootReader disc_boot_reader(const std::string &cli_disc) {
  // Captures the path by value, because the reader may run after the caller's string is gone.
  return [cli_disc](const std::vector<fs::path> &discs) {
    if (!cli_disc.empty()) return read_disc_boot_exe(cli_disc);
    if (!discs.empty()) return read_disc_boot_exe(discs.front());
    FerruleV4::DiscBootExe none;
    none.why = "no disc to read the executable from (give --disc, or [game] disc in game.toml)";
    return none;
  };
}
