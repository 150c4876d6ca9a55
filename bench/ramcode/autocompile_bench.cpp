// The guest's VBlank bodies while the autocompile child compiles, beside the same program with
// compiling off, in one run. Each run is a child copy of the end-to-end test binary booting the CD
// shell headless on a disc whose program calls one RAM function for ever (tests/e2e): with
// compiling on, the function is captured, compiled with gcc by the compile script in the
// background and committed at a VBlank; the figure is the 99th percentile of the VBlank bodies
// (wall time from one VBlank to the next) while a compile ran. With compiling off the program runs
// interpreted to the last of those VBlanks, and the same VBlanks' bodies are taken. The guest must
// never wait for the compiler: the ratio should stay at most 1.5.
// Then the capture file of the first run is compiled again by the compile script with gcc and with
// tcc: seconds per captured function.
// Reported: compile_p99_us, off_p99_us, ratio, compile_vblanks, gcc_s_per_function,
// tcc_s_per_function (medians of the iterations).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/app/child_run.h"
#include "tests/e2e/cdloop_ovl.h"

namespace {

namespace fs = std::filesystem;
using benchapp::median;

// The disc of the end-to-end autocompile run: the program and the function it loads.
std::string make_disc(const fs::path &dir) {
  const fs::path src = dir / "src";
  fs::create_directories(src);
  fs::copy_file(AUTOCOMPILE_BENCH_EXE, src / "PSX.EXE", fs::copy_options::overwrite_existing);
  std::ofstream(src / "SYSTEM.CNF", std::ios::binary) << "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n";
  const std::vector<uint8_t> ovl = e2e::cdloop_overlay();
  std::ofstream(src / "OVL.BIN", std::ios::binary).write(reinterpret_cast<const char *>(ovl.data()), ovl.size());
  const std::vector<std::string> args{FERRULE_PYTHON, std::string(FERRULE_SOURCE_DIR) + "/tools/discmaker.py",
                                      "disc", "--dir", src.string(), "--out", (dir / "disc").string(),
                                      "--volume-id", "CDBOOT", "--audio-seconds", "1"};
  double at[benchapp::kPhaseCount];
  int status = -1;
  benchapp::run_child(args, dir.string(), at, &status, 60000);
  return status == 0 ? (dir / "disc" / "disc.cue").string() : std::string();
}

// One child run in a fresh folder under dir: the "value NAME N" lines of its figures file.
std::map<std::string, double> run(const fs::path &dir, const std::string &disc, const std::vector<std::string> &env) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = (dir / "figures.txt").string();
  std::vector<std::string> e{"PSX_HLE_SCHEDULER=1", "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0", "E2E_DISC=" + disc};
  e.insert(e.end(), env.begin(), env.end());
  double at[benchapp::kPhaseCount];
  int status = -1;
  benchapp::run_child({AUTOCOMPILE_BENCH_CHILD, "--e2e-child", "SICdBoot", "ha", out}, dir.string(), at, &status,
                      150000, nullptr, e);
  std::map<std::string, double> v;
  if (status != 0)
    return v;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag, key;
    double n = 0;
    if (ls >> tag >> key >> n && tag == "value")
      v[key] = n;
  }
  return v;
}

// The compile script over a capture file into a fresh folder: seconds per compiled function (the
// "F" lines of the manifests it wrote), or -1.
double compile_seconds_per_function(const fs::path &captures, const fs::path &out, const char *compiler) {
  fs::remove_all(out);
  const std::vector<std::string> args{FERRULE_PYTHON, std::string(FERRULE_SOURCE_DIR) + "/ferrule/ferrule_cli.py",
                                      "compile-overlays", "--captures", captures.string(), "--out-dir", out.string(),
                                      "--compiler", compiler, "--tcc", FERRULE_TCC, "--runtime-include",
                                      FERRULE_SOURCE_DIR};
  double at[benchapp::kPhaseCount];
  int status = -1;
  const double ms = benchapp::run_child(args, captures.parent_path().string(), at, &status, 120000);
  int functions = 0;
  std::error_code ec;
  for (const auto &f : fs::directory_iterator(out, ec)) {
    if (f.path().extension() != ".ranges")
      continue;
    std::ifstream in(f.path());
    std::string line;
    while (std::getline(in, line))
      functions += line.rfind("F ", 0) == 0;
  }
  return status == 0 && functions > 0 ? ms / 1000.0 / functions : -1;
}

void BM_AutocompileVBlankBodies(benchmark::State &state) {
  const fs::path dir = fs::temp_directory_path() / "ferrule-autocompile-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string disc = make_disc(dir);
  if (disc.empty()) {
    state.SkipWithError("discmaker.py failed");
    return;
  }
  const std::string cmd = std::string("E2E_AUTOCOMPILE_CMD=") + FERRULE_PYTHON + " " + FERRULE_SOURCE_DIR +
                          "/ferrule/ferrule_cli.py compile-overlays --compiler gcc --runtime-include " +
                          FERRULE_SOURCE_DIR;
  std::vector<double> on_p99, off_p99, ratio, vblanks, gcc_s, tcc_s;
  for (auto _ : state) {
    const auto on = run(dir / "on", disc, {cmd});
    if (on.empty() || on.count("compile_vblanks") == 0 || on.at("compile_vblanks") < 1) {
      state.SkipWithError("the compiling run failed or compiled nothing");
      break;
    }
    char window[64];
    std::snprintf(window, sizeof window, "E2E_AUTOCOMPILE_WINDOW=%.0f:%.0f", on.at("compile_first_vblank"),
                  on.at("compile_last_vblank"));
    const auto off = run(dir / "off", disc, {"PSX_OVERLAY_AUTOCOMPILE_OFF=1", window});
    if (off.empty() || off.at("window_vblanks") < 1 || off.at("native_dispatches") != 0) {
      state.SkipWithError("the run without compiling failed");
      break;
    }
    on_p99.push_back(on.at("compile_p99_us"));
    off_p99.push_back(off.at("window_p99_us"));
    ratio.push_back(off.at("window_p99_us") > 0 ? on.at("compile_p99_us") / off.at("window_p99_us") : 0);
    vblanks.push_back(on.at("compile_vblanks"));
    const fs::path captures = dir / "on" / "bin" / "overlay_captures.json";
    gcc_s.push_back(compile_seconds_per_function(captures, dir / "gcc", "gcc"));
    tcc_s.push_back(compile_seconds_per_function(captures, dir / "tcc", "tcc"));
  }
  state.counters["compile_p99_us"] = median(on_p99);
  state.counters["off_p99_us"] = median(off_p99);
  state.counters["ratio"] = median(ratio);
  state.counters["compile_vblanks"] = median(vblanks);
  state.counters["gcc_s_per_function"] = median(gcc_s);
  state.counters["tcc_s_per_function"] = median(tcc_s);
  fs::remove_all(dir);
}
BENCHMARK(BM_AutocompileVBlankBodies)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
