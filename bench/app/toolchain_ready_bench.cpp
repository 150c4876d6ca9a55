// The setup wizard's readiness query on the system toolchain (the folder of cmake on PATH, no
// pack) beside one smoke compile alone (clang building and linking the probe with lld), in one
// run. Reported: the milliseconds of each and "ratio", the query over the compile; the launcher
// asks the query when the wizard opens, and at 2 or below it costs little more than the compile
// it has to make anyway.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/codegen_toolchain.h"
#include "app/ferrule_codegen_host.h"
#include "platform/platform.h"

namespace {

const CodegenConfig kCfg = {"Bench", "ORRERY_PROJECT_ROOT", nullptr, nullptr, "ferrule/ferrule_cli.py",
                            "game.toml", "game.toml", nullptr, "build-release", "ferrule", "ferrule",
                            nullptr, nullptr, nullptr};

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadinessBesideSmokeCompile(benchmark::State &state) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/ferrule-tc-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl) ? tmpl : "";
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // A project of its own and no cache: the system's tools are the toolchain.
  const std::string root = dir + "/proj";
  fs::create_directories(root + "/ferrule");
  std::ofstream(root + "/game.toml") << "[game]\n";
  std::ofstream(root + "/ferrule/ferrule_cli.py") << "\n";
  setenv("ORRERY_PROJECT_ROOT", root.c_str(), 1);
  setenv("HOME", (dir + "/home").c_str(), 1);
  for (const char *v : {"CORBEL_TOOLCHAIN_CACHE", "CORBEL_DATA_HOME", "XDG_DATA_HOME", "LOCALAPPDATA",
                        "CORBEL_TOOLCHAIN_DIR", "FERRULE_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "WREN_TOOLCHAIN_DIR"})
    unsetenv(v);
  codegen_host::reset_state();
  codegen_host::store_config(&kCfg);
  codegen_host::discover_project_root();
  std::ofstream(dir + "/probe.c") << "int main(void){return 0;}\n";
  const std::string src = dir + "/probe.c", exe = dir + "/probe";
  const char *argv[] = {"clang", src.c_str(), "-fuse-ld=lld", "-o", exe.c_str(), nullptr};
  double query_s = 0, compile_s = 0;
  int ready = 1;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ready &= codegen_host::host_toolchain_is_ready();
    query_s += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    ready &= plat_run(argv, nullptr, 120000, nullptr, nullptr) == 0;
    compile_s += seconds_since(t0);
  }
  if (!ready) state.SkipWithError("the system toolchain is not ready");
  const double n = static_cast<double>(state.iterations());
  state.counters["query_ms"] = 1000.0 * query_s / n;
  state.counters["compile_ms"] = 1000.0 * compile_s / n;
  state.counters["ratio"] = compile_s > 0 ? query_s / compile_s : 0;
  codegen_host::reset_state();
  unsetenv("ORRERY_PROJECT_ROOT");
  fs::remove_all(dir);
}
BENCHMARK(BM_ReadinessBesideSmokeCompile)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
