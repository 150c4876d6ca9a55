// The launcher's disc check with an expected CRC-32 (open, ISO 9660 header, serial scan and the
// whole-image CRC) beside the CRC-32 of the same file alone, read in the same way, in one run:
// a 200 MB cue/bin, a disc of discmaker.py's with its data track grown by empty sectors, warm in
// the page cache. Reported: processor seconds of each and "ratio" (check / CRC alone); the check runs on
// the launcher's thread when a disc is chosen, and should stay within 1.2 of the CRC alone.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/launcher_host.h"
#include "cdrom/crc32.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kImageBytes = 200ull * 1000 * 1000 / 2352 * 2352;

// The disc: discmaker's image of a folder with a SYSTEM.CNF, grown to 200 MB; its cue sheet.
std::string make_disc(const fs::path &dir) {
  fs::create_directories(dir / "src");
  std::ofstream(dir / "src" / "SYSTEM.CNF", std::ios::binary) << "BOOT = cdrom:\\SLUS_123.45;1\r\n";
  const std::string cmd = std::string(FERRULE_PYTHON) + " " + FERRULE_SOURCE_DIR + "/tools/discmaker.py disc --dir " +
                          (dir / "src").string() + " --out " + (dir / "disc").string() + " > /dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  const fs::path bin = dir / "disc" / "disc_01.bin";
  std::ofstream grow(bin, std::ios::binary | std::ios::app);
  const std::vector<char> zeros(1 << 20, 0);
  for (uint64_t size = fs::file_size(bin); size < kImageBytes;) {
    const uint64_t n = std::min<uint64_t>(zeros.size(), kImageBytes - size);
    grow.write(zeros.data(), static_cast<std::streamsize>(n));
    size += n;
  }
  return (dir / "disc" / "disc.cue").string();
}

uint32_t file_crc(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  uint32_t reg = 0xFFFFFFFFu;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    reg = crc32_update(reg, buf.data(), static_cast<uint64_t>(in.gcount()));
  return ~reg;
}

// Processor time of this thread (the kernel's copies included), which other work on a shared
// machine does not stretch.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <class Fn> double seconds(Fn &&fn) {
  const double t0 = thread_seconds();
  fn();
  return thread_seconds() - t0;
}

void BM_DiscVerifyBesideCrc(benchmark::State &state) {
  const fs::path dir = fs::temp_directory_path() / "ferrule-disc-verify-bench";
  fs::remove_all(dir);
  const std::string cue = make_disc(dir);
  if (cue.empty()) {
    state.SkipWithError("discmaker.py failed");
    return;
  }
  const fs::path bin = dir / "disc" / "disc_01.bin";
  g_lnch_expected_serial = "SLUS-12345";
  g_lnch_expected_crc = file_crc(bin);  // also warms the page cache
  g_lnch_has_crc = true;
  // One check before the timed ones, as the CRC above: its first-call costs are not the check's.
  LatticeLauncherCDiscVerify first{};
  ko_disc_verify(cue.c_str(), &first);
  double verify_s = 0, crc_s = 0;
  int verdict = 0;
  uint32_t crc = 0;
  for (auto _ : state) {
    crc_s += seconds([&] { crc = file_crc(bin); });
    verify_s += seconds([&] {
      LatticeLauncherCDiscVerify v{};
      ko_disc_verify(cue.c_str(), &v);
      verdict = v.verdict;
    });
  }
  benchmark::DoNotOptimize(crc);
  fs::remove_all(dir);
  if (verdict != 1 || first.verdict != 1) state.SkipWithError("the disc check did not pass");
  state.counters["verify_s"] = verify_s / static_cast<double>(state.iterations());
  state.counters["crc_s"] = crc_s / static_cast<double>(state.iterations());
  state.counters["ratio"] = verify_s / crc_s;
}
BENCHMARK(BM_DiscVerifyBesideCrc)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
