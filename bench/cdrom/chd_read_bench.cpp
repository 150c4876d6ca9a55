// Sequential raw-sector reads of a CHD through the reader (iso_read_raw_sector), per codec, against the drive's default
// instant rate (32 sectors a frame, 1,920 sectors a second): "x_default_instant" is the ratio.
// "x_direct_hunks" compares the reader's time with libchdr decompressing every hunk once in
// the same run; near 1 means the reader decompresses each hunk once.
#include <benchmark/benchmark.h>
#include <libchdr/chd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cdrom/iso_reader_c.h"

extern char **environ;

namespace {

constexpr uint32_t kSectors = 6000;
constexpr double kDefaultInstantPerSecond = 1920.0;

bool run(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two data tracks and their CHDs: "words" holds sectors of text from a small vocabulary, as in a
// game's scripts and tables; "noise" letters drawn at random (4.6 bits a byte), which leaves the
// LZMA decoder mostly literals, its slowest case.
struct Discs {
  std::string dir;
  Discs() {
    char tmpl[] = "/tmp/ferrule-chd-bench-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    static const char *const kWords[] = {"the ", "sword ", "of ", "dawn ", "gate ", "opens ", "north ", "42 ",
                                         "HP ", "level ", "castle ", "and ", "enemy ", "turn ", "item\n", "gold "};
    for (const char *kind : {"words", "noise"}) {
      FILE *f = std::fopen((dir + "/" + kind + ".bin").c_str(), "wb");
      uint32_t x = 12345;
      std::vector<uint8_t> s(2352);
      for (uint32_t lba = 0; f && lba < kSectors; ++lba) {
        size_t i = 16;
        while (i < s.size()) {
          x = x * 1103515245u + 12345u;
          if (kind[0] == 'w') {
            for (const char *w = kWords[(x >> 16) % 16]; *w && i < s.size(); ++w) s[i++] = static_cast<uint8_t>(*w);
          } else {
            s[i++] = static_cast<uint8_t>("etaoin shrdlu\n0123456789"[(x >> 16) % 24]);
          }
        }
        std::fill(s.begin(), s.begin() + 16, 0);
        for (int k = 1; k <= 10; ++k) s[k] = 0xFF;
        s[15] = 2;
        std::fwrite(s.data(), 1, s.size(), f);
      }
      if (f) std::fclose(f);
      const std::string cue = dir + "/" + kind + ".cue";
      f = std::fopen(cue.c_str(), "w");
      if (f) {
        std::fprintf(f, "FILE \"%s.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n", kind);
        std::fclose(f);
      }
      for (const char *codec : {"cdlz", "cdzl", "cdfl"})
        run({"chdman", "createcd", "-f", "-i", cue, "-o", dir + "/" + kind + "-" + codec + ".chd", "-c", codec});
    }
  }
  ~Discs() {
    for (const char *kind : {"words", "noise"}) {
      for (const char *ext : {".bin", ".cue", "-cdlz.chd", "-cdzl.chd", "-cdfl.chd"})
        std::remove((dir + "/" + kind + ext).c_str());
    }
    rmdir(dir.c_str());
  }
  std::string path(const std::string &kind, const std::string &codec) const {
    if (codec == "cdzs") return std::string(FERRULE_SOURCE_DIR) + "/tests/fixtures/chd/disc-276-cdzs.chd";
    return dir + "/" + kind + "-" + codec + ".chd";
  }
};

// Seconds libchdr takes to decompress every hunk of the image once.
double direct_hunk_seconds(const std::string &path) {
  chd_file *chd = nullptr;
  if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) return 0;
  const chd_header *h = chd_get_header(chd);
  std::vector<uint8_t> hunk(h->hunkbytes);
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < h->totalhunks; ++i) chd_read(chd, i, hunk.data());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  chd_close(chd);
  return s;
}

void BM_ChdReadRawSequential(benchmark::State &state, const char *kind, const char *codec) {
  static Discs discs;
  const std::string path = discs.path(kind, codec);
  IsoHandle *h = iso_open(path.c_str());
  if (!h) {
    state.SkipWithError(("cannot open " + path).c_str());
    return;
  }
  const uint32_t count = iso_sector_count(h);
  std::vector<uint8_t> buf(2352);
  uint64_t sectors = 0;
  double reader_seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t lba = 0; lba < count; ++lba) benchmark::DoNotOptimize(iso_read_raw_sector(h, lba, buf.data(), 2352));
    reader_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sectors += count;
  }
  iso_close(h);
  const double direct = direct_hunk_seconds(path) * static_cast<double>(state.iterations());
  state.counters["sectors_per_s"] = benchmark::Counter(static_cast<double>(sectors), benchmark::Counter::kIsRate);
  state.counters["x_default_instant"] = static_cast<double>(sectors) / reader_seconds / kDefaultInstantPerSecond;
  state.counters["x_direct_hunks"] = direct > 0 ? reader_seconds / direct : 0;
}
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, words_cdlz, "words", "cdlz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, words_cdzl, "words", "cdzl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, words_cdfl, "words", "cdfl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, noise_cdlz, "noise", "cdlz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, noise_cdzl, "noise", "cdzl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, noise_cdfl, "noise", "cdfl")->Unit(benchmark::kMillisecond);
// The team's fixture, the only zstd image: chdman 0.251 cannot write the codec.
BENCHMARK_CAPTURE(BM_ChdReadRawSequential, fixture_cdzs, "fixture", "cdzs")->Unit(benchmark::kMillisecond);

}  // namespace
