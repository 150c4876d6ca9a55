// What starting the debug server costs in resident memory: the process's resident set just
// before debug_server_init and right after it, in one run. The trace stores add several hundred
// MiB of address space; only the pages written become resident. The closing line gives the ratio.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "debug/debug_server.h"
#include "tests/debug/debug_client.h"

namespace {

// Resident bytes of this process (/proc/self/statm).
double resident_bytes() {
  long pages = 0, resident = 0;
  FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return (double)resident * (double)sysconf(_SC_PAGESIZE);
}

double s_before, s_after;

void BM_ServerStartResident(benchmark::State &state) {
  for (auto _ : state) {
    s_before = resident_bytes();
    debug_server_init(dbgclient::free_port());
    s_after = resident_bytes();
    debug_server_shutdown();
  }
  state.counters["before_MiB"] = s_before / (1 << 20);
  state.counters["after_MiB"] = s_after / (1 << 20);
  state.counters["ratio"] = s_before > 0 ? s_after / s_before : 0;
}
BENCHMARK(BM_ServerStartResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("resident after debug_server_init / before: %.3fx (%.1f MiB -> %.1f MiB)\n",
              s_before > 0 ? s_after / s_before : 0.0, s_before / (1 << 20), s_after / (1 << 20));
  return 0;
}
