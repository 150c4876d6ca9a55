// libFuzzer target over the cue parser and the ISO 9660 directory walk. The first byte picks the
// path: even bytes parse the rest as a cue sheet (and open it as an image), odd bytes place the
// rest as directory sectors behind a fixed volume descriptor and walk them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cue_sheet.h"
#include "cdrom/iso_reader.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kRootLba = 18;
constexpr uint32_t kSectors = 26;

// A folder of its own under the temporary folder (TMPDIR), removed at exit (a plain array: it
// outlives every static object).
char s_dir[4096];

void remove_work_dir() {
  for (const char *name : {"/f.cue", "/f.iso", "/a.bin", "/B.BIN"}) std::remove((std::string(s_dir) + name).c_str());
  rmdir(s_dir);
}

std::string work_dir() {
  if (!s_dir[0]) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferrule-disc-fuzz-XXXXXX";
    if (tmpl.size() >= sizeof s_dir) std::abort();
    std::strcpy(s_dir, tmpl.c_str());
    // Never a shared folder in its place: the files written have fixed names.
    if (!mkdtemp(s_dir)) std::abort();
    std::atexit(remove_work_dir);
  }
  return s_dir;
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void put733(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
}

void fuzz_cue(const uint8_t *data, size_t size) {
  const std::string cue = work_dir() + "/f.cue";
  // Files the cue may name.
  static bool made = false;
  if (!made) {
    std::vector<uint8_t> bin(kSector * 20, 0);
    write_file(work_dir() + "/a.bin", bin.data(), bin.size());
    write_file(work_dir() + "/B.BIN", bin.data(), 2352 * 3);
    made = true;
  }
  write_file(cue, data, size);
  FerruleV4::CueSheet s = FerruleV4::parse_cue_sheet(cue);
  (void)s.usable();
  (void)s.data_file_index();
  PS1::ISOReader r;
  if (r.Open(cue)) {
    uint8_t buf[2352];
    bool synth;
    for (uint32_t lba = 0; lba < 4; ++lba) {
      r.ReadSector(lba, buf);
      r.ReadRawSector(lba, buf);
      r.ReadSubChannelQ(lba, buf, &synth);
    }
  }
}

void fuzz_directory(const uint8_t *data, size_t size) {
  std::vector<uint8_t> img(size_t(kSectors) * kSector, 0);
  uint8_t *pvd = &img[16 * kSector];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  uint8_t *root = pvd + 156;
  root[0] = 34;
  put733(root + 2, kRootLba);
  // The root's claimed size comes from the input, so extents past the image get tried too.
  uint32_t root_size = 3 * kSector;
  if (size >= 4) {
    std::memcpy(&root_size, data, 4);
    data += 4;
    size -= 4;
  }
  put733(root + 10, root_size);
  root[25] = 2;
  root[32] = 1;
  const size_t room = img.size() - size_t(kRootLba) * kSector;
  std::memcpy(&img[size_t(kRootLba) * kSector], data, size < room ? size : room);
  const std::string path = work_dir() + "/f.iso";
  write_file(path, img.data(), img.size());

  PS1::ISOReader r;
  if (!r.Open(path)) return;
  auto list = r.ListFiles("");
  std::vector<uint8_t> buf(3 * kSector);
  for (size_t i = 0; i < list.size() && i < 8; ++i) {
    const auto &e = list[i];
    PS1::ISOFileEntry found;
    if (e.is_directory) {
      auto sub = r.ListFiles(e.name);
      if (!sub.empty()) r.ReadFile(e.name + "/" + sub.front().name, buf.data(), buf.size());
    }
    r.FindFile(e.name, found);
    r.ReadFile(e.name, buf.data(), buf.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    fuzz_directory(data + 1, size - 1);
  else
    fuzz_cue(data + 1, size - 1);
  return 0;
}
