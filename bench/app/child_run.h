// Child runs of the test build of the product for the benchmarks: started in a folder with the
// merged output read as it comes, each phase timed by the first line that ends it.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace benchapp {

// The phases by the first line that ends each, in the order the product prints them.
struct Phase {
  const char *counter;
  const char *line;
};
inline constexpr Phase kPhases[] = {
    {"main_entered_ms", "ferrule: main() entered\n"},
    {"bios_announced_ms", "ferrule runtime: loading BIOS from "},
    {"devices_up_ms", "ferrule: headless frontend enabled\n"},
    {"first_instruction_ms", "ferrule runtime: executing from PC="},
};
inline constexpr int kPhaseCount = sizeof kPhases / sizeof kPhases[0];

inline double ms_since(uint64_t t0) { return (double)(plat_time_ns() - t0) / 1e6; }

// Starts argv in dir, reads its merged output and notes when each phase's line first appears;
// returns the time to its exit (and its status). Phases not seen stay negative. With interrupt_at,
// the child is sent SIGINT once that text appears (a run that does not end by itself).
// extra_env: "NAME=value" entries added to the child's environment.
inline double run_child(const std::vector<std::string> &args, const std::string &dir, double at[kPhaseCount],
                        int *exit_status = nullptr, int timeout_ms = 30000, const char *interrupt_at = nullptr,
                        const std::vector<std::string> &extra_env = {}) {
  std::vector<const char *> argv;
  for (const auto &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = dir.c_str();
  opts.capture_stdout = 1;
  opts.merge_stderr = 1;
  std::vector<const char *> env{"SDL_AUDIO_DRIVER=dummy"};
  for (const auto &e : extra_env)
    env.push_back(e.c_str());
  env.push_back(nullptr);
  opts.env = env.data();
  for (int i = 0; i < kPhaseCount; ++i)
    at[i] = -1;
  char err[256] = {};
  const uint64_t t0 = plat_time_ns();
  plat_process *p = plat_process_start(argv.data(), &opts, err, sizeof err);
  if (!p)
    return -1;
  std::string out;
  char buf[4096];
  for (;;) {
    const long n = plat_process_read(p, buf, sizeof buf, timeout_ms);
    if (n <= 0)
      break;
    out.append(buf, (size_t)n);
    const double now = ms_since(t0);
    for (int i = 0; i < kPhaseCount; ++i)
      if (at[i] < 0 && out.find(kPhases[i].line) != std::string::npos)
        at[i] = now;
    if (interrupt_at && out.find(interrupt_at) != std::string::npos) {
      kill(plat_process_pid(p), SIGINT);
      interrupt_at = nullptr;
    }
  }
  int status = -1;
  plat_process_wait(p, timeout_ms, &status);
  if (exit_status)
    *exit_status = status;
  const double total = ms_since(t0);
  plat_process_free(p);
  return total;
}

// A disc made by discmaker.py in dir/disc: SYSTEM.CNF with cnf, exe as PSX.EXE, one audio track.
// Its cue sheet, or empty when the tool failed.
inline std::string make_disc(const std::string &dir, const char *exe, const char *cnf) {
  const std::string src = dir + "/src";
  std::filesystem::create_directories(src);
  std::filesystem::copy_file(exe, src + "/PSX.EXE", std::filesystem::copy_options::overwrite_existing);
  FILE *f = std::fopen((src + "/SYSTEM.CNF").c_str(), "wb");
  if (!f)
    return {};
  std::fputs(cnf, f);
  std::fclose(f);
  const std::string cmd = std::string("\"") + FERRULE_PYTHON + "\" \"" + FERRULE_SOURCE_DIR +
                          "/tools/discmaker.py\" disc --dir \"" + src + "\" --out \"" + dir +
                          "/disc\" --audio-seconds 1 > /dev/null";
  return std::system(cmd.c_str()) == 0 ? dir + "/disc/disc.cue" : std::string();
}

inline double median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace benchapp
