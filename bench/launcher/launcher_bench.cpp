// launcher_model_init from a game information as the product fills it and a full settings record,
// beside one copy of the whole model, in the same run: "x_copy" is the initialisation's time over
// the copy's (the budget is 50).
// launcher_model_set_rom on a 64 MiB cartridge file whose host expects a CRC-32, a SHA-256 and a
// SHA-1 (all three digests of the same bytes), beside reading the file once, in the same run:
// "x_read" is the choice's time over the read's (the budget is 4; it holds the interface thread),
// "x_read_cpu" the same in the thread's processor time, which a loaded machine disturbs less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "launcher_fixture.h"

namespace {

void BM_model_init_over_copy(benchmark::State &state) {
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  LatticeLauncherCSettings s = launcher_test::valid_settings();
  std::strcpy(s.bios_path, "/home/user/bios/SCPH1001.BIN");
  std::strcpy(s.memcard_path[0], "/home/user/cards/card1.mcd");
  std::strcpy(s.memcard_path[1], "/home/user/cards/card2.mcd");
  std::strcpy(s.player_name, "Player");
  auto model = std::make_unique<LauncherModel>();
  auto copy = std::make_unique<LauncherModel>();
  using clock = std::chrono::steady_clock;
  clock::duration init_time{}, copy_time{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    launcher_model_init(model.get(), &s, &g, nullptr);
    benchmark::DoNotOptimize(model.get());
    const auto t1 = clock::now();
    std::memcpy(copy.get(), model.get(), sizeof *model);
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    init_time += t1 - t0;
    copy_time += t2 - t1;
  }
  const double init_ns = std::chrono::duration<double, std::nano>(init_time).count();
  const double copy_ns = std::chrono::duration<double, std::nano>(copy_time).count();
  state.counters["init_ns"] = init_ns / (double)state.iterations();
  state.counters["copy_ns"] = copy_ns / (double)state.iterations();
  state.counters["x_copy"] = copy_ns > 0 ? init_ns / copy_ns : 0;
  state.counters["model_bytes"] = (double)sizeof(LauncherModel);
}
BENCHMARK(BM_model_init_over_copy);

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

void BM_set_rom_over_read(benchmark::State &state) {
  constexpr size_t kSize = 64u << 20;
  char tmpl[] = "/tmp/ferrule-bench-rom-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  std::vector<uint8_t> bytes(kSize);
  for (size_t i = 0; i < kSize; ++i)
    bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const bool written = write(fd, bytes.data(), kSize) == static_cast<ssize_t>(kSize);
  close(fd);
  const std::string path = tmpl;
  if (!written) {
    unlink(tmpl);
    state.SkipWithError("cannot write the cartridge file");
    return;
  }
  static const uint8_t sha256[1][32] = {};
  static const char *const sha1[] = {"0000000000000000000000000000000000000000"};
  LatticeLauncherCGameInfo g{};
  g.system_name = "SUPER NINTENDO";
  g.has_expected_crc32 = 1;
  g.expected_sha256 = sha256;
  g.expected_sha256_count = 1;
  g.expected_sha1 = sha1;
  g.expected_sha1_count = 1;
  LatticeLauncherCSettings s = launcher_test::valid_settings();
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), &s, &g, nullptr);
  using clock = std::chrono::steady_clock;
  clock::duration rom_time{}, read_time{};
  double rom_cpu = 0, read_cpu = 0;
  for (auto _ : state) {
    const double c0 = thread_cpu_ns();
    const auto t0 = clock::now();
    launcher_model_set_rom(model.get(), path.c_str());
    benchmark::DoNotOptimize(model.get());
    const auto t1 = clock::now();
    const double c1 = thread_cpu_ns();
    FILE *f = std::fopen(path.c_str(), "rb");
    const size_t got = f ? std::fread(bytes.data(), 1, kSize, f) : 0;
    if (f)
      std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(got);
    const auto t2 = clock::now();
    const double c2 = thread_cpu_ns();
    rom_time += t1 - t0;
    read_time += t2 - t1;
    rom_cpu += c1 - c0;
    read_cpu += c2 - c1;
  }
  unlink(tmpl);
  const double rom_ns = std::chrono::duration<double, std::nano>(rom_time).count();
  const double read_ns = std::chrono::duration<double, std::nano>(read_time).count();
  state.counters["set_rom_ms"] = rom_ns / 1e6 / (double)state.iterations();
  state.counters["read_ms"] = read_ns / 1e6 / (double)state.iterations();
  state.counters["x_read"] = read_ns > 0 ? rom_ns / read_ns : 0;
  state.counters["x_read_cpu"] = read_cpu > 0 ? rom_cpu / read_cpu : 0;
}
BENCHMARK(BM_set_rom_over_read)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
