// The disc of the disc read benchmarks: a cue sheet and a BIN of count copies of one raw sector
// in a fresh temporary folder, removed with the object.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace benchdisc {

struct Disc {
  std::string dir, cue;
  Disc(const std::vector<uint8_t> &sector, uint32_t count) {
    char tmpl[] = "/tmp/ferrule-disc-bench-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    FILE *f = std::fopen((dir + "/disc.bin").c_str(), "wb");
    for (uint32_t i = 0; f && i < count; ++i) std::fwrite(sector.data(), 1, sector.size(), f);
    if (f) std::fclose(f);
    cue = dir + "/disc.cue";
    f = std::fopen(cue.c_str(), "w");
    if (f) {
      std::fputs("FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", f);
      std::fclose(f);
    }
  }
  ~Disc() {
    std::remove((dir + "/disc.bin").c_str());
    std::remove(cue.c_str());
    rmdir(dir.c_str());
  }
};

// A raw sector of fill bytes behind the sync pattern.
inline std::vector<uint8_t> synced_sector(uint8_t fill) {
  std::vector<uint8_t> sector(2352, fill);
  sector[0] = 0;
  for (int i = 1; i <= 10; ++i) sector[i] = 0xFF;
  sector[11] = 0;
  return sector;
}

}  // namespace benchdisc
