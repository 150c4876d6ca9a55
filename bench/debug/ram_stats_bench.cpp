// What a dirty_ram_stats request costs against a frame request, both through the socket in one
// run: the statistics walk all 262,144 slots of a full per-address table while the game waits.
// A thread polls the server as the emulation thread does. The closing line gives the ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "debug/debug_server.h"
#include "ramcode/dirty_ram.h"
#include "tests/debug/debug_client.h"

namespace {

int s_port;
std::string s_token;
double s_frame_us, s_stats_us, s_sparse_us;

double round_trips_us(const char *cmd, int n) {
  const std::string line = std::string("{\"cmd\":\"") + cmd + "\",\"id\":1,\"token\":\"" + s_token + "\"}\n";
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(dbgclient::exchange(s_port, line));
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_RamStatsAgainstFrame(benchmark::State &state) {
  for (auto _ : state) {
    s_frame_us = round_trips_us("frame", 50);
    s_stats_us = round_trips_us("dirty_ram_stats", 50);
  }
  state.counters["frame_us"] = s_frame_us;
  state.counters["stats_us"] = s_stats_us;
  state.counters["ratio"] = s_frame_us > 0 ? s_stats_us / s_frame_us : 0;
}
BENCHMARK(BM_RamStatsAgainstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest walk: only the last slot holds an address, so every slot is looked at.
void BM_RamStatsWholeWalk(benchmark::State &state) {
  for (auto _ : state) {
    for (uint32_t i = 0; i + 1 < DIRTY_RAM_PC_TABLE_SIZE; ++i) g_dirty_ram_pc_table[i] = DirtyRamPcEntry{};
    s_sparse_us = round_trips_us("dirty_ram_stats", 50);
  }
  state.counters["stats_us"] = s_sparse_us;
  state.counters["ratio"] = s_frame_us > 0 ? s_sparse_us / s_frame_us : 0;
}
BENCHMARK(BM_RamStatsWholeWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  // The server writes its token file into the working folder: a scratch one.
  char tmpl[] = "/tmp/ferrule-ramstats-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(tmpl);
  for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
    g_dirty_ram_pc_table[i].pc = 0x10000u + 4 * i;
    g_dirty_ram_pc_table[i].dispatches = 1 + i;
  }
  s_port = dbgclient::free_port();
  debug_server_init(s_port);
  if (FILE *f = std::fopen("psx_debug_token", "r")) {
    char t[64] = "";
    if (std::fgets(t, sizeof t, f)) s_token = t;
    std::fclose(f);
    while (!s_token.empty() && (s_token.back() == '\n' || s_token.back() == '\r')) s_token.pop_back();
  }
  std::atomic<bool> stop{false};
  std::thread emu([&] {
    while (!stop) {
      debug_server_poll();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop = true;
  emu.join();
  debug_server_shutdown();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(tmpl);
  std::printf("dirty_ram_stats / frame round trip: %.2fx full table, %.2fx whole walk (%.1f us, %.1f us against "
              "%.1f us)\n",
              s_frame_us > 0 ? s_stats_us / s_frame_us : 0.0, s_frame_us > 0 ? s_sparse_us / s_frame_us : 0.0,
              s_stats_us, s_sparse_us, s_frame_us);
  return 0;
}
