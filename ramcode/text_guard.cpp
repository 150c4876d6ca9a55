// The text image guard: the game's EXE body, from the local EXE file or else from the disc's
// boot file, becomes the machine core's reference image of the game's text.
#include "ramcode/text_guard.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cdrom/iso_reader.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "platform/platform.h"

namespace ferrule {
namespace {

constexpr uint32_t kExeHeader = 2048; // the PS-X EXE header before the text
constexpr size_t kCnfMax = 2047;
constexpr size_t kBootNameMax = 65;

std::string last_component(const std::string &path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The registered image: the whole file as read; the core reads the body in place for the rest
// of the run.
std::unique_ptr<uint8_t[]> s_image;

// The largest file a PS-X EXE can be: the header and a text that fits in main RAM, as the EXE
// loader accepts it.
constexpr uint64_t kExeFileMax = uint64_t{kExeHeader} + PSX_RAM_SIZE;

// true when a file of that size can hold an EXE body; an oversized one is refused with a line
// on stderr naming the file.
bool size_fits(const std::string &name, uint64_t size) {
  if (size <= kExeFileMax) return size > kExeHeader;
  std::fprintf(stderr,
               "ferrule: text image guard: %s is %llu bytes, more than a PS-X EXE can hold (%llu); "
               "not used\n",
               name.c_str(), (unsigned long long)size, (unsigned long long)kExeFileMax);
  return false;
}

// Hands the body of the file to the core; false when it refused it. A previous image is
// released only once the core points at the new one.
bool register_body(uint32_t load_addr, std::unique_ptr<uint8_t[]> file, uint32_t len) {
  if (dirty_ram_register_text_image(load_addr & 0x1FFFFFFFu, file.get() + kExeHeader, len) == 0) return false;
  s_image = std::move(file);
  return true;
}

bool arm_from_local(const char *exe_path, uint32_t load_addr) {
  if (!exe_path || !*exe_path) return false;
  // Only a regular file: a FIFO would block the open for good, a folder has no body.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(exe_path, ec)) return false;
  std::FILE *f = plat_fopen_regular(exe_path);
  if (!f) return false;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  bool ok = size >= 0 && size_fits(exe_path, (uint64_t)size) && std::fseek(f, 0, SEEK_SET) == 0;
  const uint32_t total = ok ? (uint32_t)size : 0;
  std::unique_ptr<uint8_t[]> file;
  if (ok) {
    file.reset(new uint8_t[total]);
    ok = std::fread(file.get(), 1, total, f) == total;
  }
  std::fclose(f);
  const uint32_t len = total - kExeHeader;
  if (!ok || !register_body(load_addr, std::move(file), len)) return false;
  std::printf("ferrule: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_addr, load_addr + len);
  return true;
}

bool arm_from_disc(const char *exe_path, uint32_t load_addr, const char *disc_path, TextGuardDisc &disc) {
  if (!disc_path || !*disc_path || !disc.open(disc_path)) return false;
  std::string boot = exe_path && *exe_path ? last_component(exe_path) : std::string();
  uint32_t size = 0;
  if (boot.empty() || !disc.find(boot, size)) {
    std::string cnf(kCnfMax, '\0');
    cnf.resize((size_t)disc.read("SYSTEM.CNF", reinterpret_cast<uint8_t *>(cnf.data()), kCnfMax));
    boot = text_guard_boot_name(cnf);
    if (boot.empty() || !disc.find(boot, size)) {
      // A boot file in a folder: the root holds no file of its name.
      boot = text_guard_boot_path(cnf);
      if (boot.find('/') == std::string::npos || !disc.find(boot, size)) return false;
    }
  }
  if (!size_fits(std::string(disc_path) + ":" + boot, size)) return false;
  std::unique_ptr<uint8_t[]> file(new uint8_t[size]);
  if (disc.read(boot, file.get(), size) != size) return false;
  const uint32_t len = size - kExeHeader;
  if (!register_body(load_addr, std::move(file), len)) return false;
  std::printf("ferrule: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_addr, load_addr + len,
              boot.c_str());
  return true;
}

// The disc through the disc image reader.
class IsoDisc final : public TextGuardDisc {
 public:
  bool open(const std::string &path) override { return reader_.Open(path); }
  bool find(const std::string &name, uint32_t &size) override {
    PS1::ISOFileEntry e;
    if (!reader_.FindFile(name, e)) return false;
    size = e.size;
    return true;
  }
  uint64_t read(const std::string &name, uint8_t *dst, uint64_t max) override {
    return reader_.ReadFile(name, dst, max);
  }

 private:
  PS1::ISOReader reader_;
};

}  // namespace

std::string text_guard_boot_path(const std::string &cnf) {
  std::string lower(cnf);
  for (char &c : lower) c = (char)std::tolower((unsigned char)c);
  size_t i = lower.find("cdrom:");
  if (i == std::string::npos) return {};
  i += 6;
  while (i < cnf.size() && (cnf[i] == '\\' || cnf[i] == '/')) ++i;
  std::string name;
  for (; i < cnf.size() && name.size() < kBootNameMax; ++i) {
    const char c = cnf[i];
    if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
    name.push_back(c == '\\' ? '/' : c);
  }
  return name;
}

std::string text_guard_boot_name(const std::string &cnf) { return last_component(text_guard_boot_path(cnf)); }

void arm_text_image_guard_from(const char *exe_path, uint32_t load_addr, const char *disc_path,
                               TextGuardDisc &disc) {
  if (arm_from_local(exe_path, load_addr) || arm_from_disc(exe_path, load_addr, disc_path, disc)) {
    std::fflush(stdout);
    return;
  }
  std::printf("ferrule: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native "
              "text dispatch will be conservative\n");
  std::fflush(stdout);
}

}  // namespace ferrule

extern "C" void arm_text_image_guard(const char *exe_path, uint32_t load_addr, const char *disc_path) {
  ferrule::IsoDisc disc;
  ferrule::arm_text_image_guard_from(exe_path, load_addr, disc_path, disc);
}
