// The setup host's reader of the generator's output (lines split, progress lines interpreted, the
// failure note kept) beside a plain drain of the same pipe, in one run: a stand-in generator
// (cat of a prepared file) writes 200,000 progress lines of about 90 bytes as fast as the pipe
// takes them. Reported: MB/s of each and the reader's share of the drain's speed ("ratio"); at
// 0.5 or more the generator is never held up by a full pipe for long.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ferrule_codegen_host.h"
#include "platform/platform.h"

namespace {

std::string make_stream() {
  const std::string path = (std::filesystem::temp_directory_path() / "ferrule-codegen-reader-bench.txt").string();
  std::ofstream f(path, std::ios::binary);
  for (int i = 0; i < 200000; ++i) {
    if (i % 3 == 0) f << "{\"event\":\"phase\",\"phase\":\"game\",\"pct\":0." << (i % 100) << ",\"message\":\"Translating function " << i << "\"}\n";
    else if (i % 3 == 1) f << "{\"event\":\"log\",\"message\":\"emitted part " << i << " of the translated code\"}\n";
    else f << "plain output line " << i << " from a compiler run\n";
  }
  return path;
}

// Runs the stand-in and reads its output; returns seconds and adds the bytes read.
template <class Sink> double run_once(const std::string &file, size_t &bytes, Sink &&sink) {
  const char *argv[] = {"cat", file.c_str(), nullptr};
  plat_process_opts opts{};
  opts.capture_stdout = 1;
  char err[256];
  const auto t0 = std::chrono::steady_clock::now();
  plat_process *p = plat_process_start(argv, &opts, err, sizeof err);
  if (!p) return -1;
  char buf[512];
  long n;
  while ((n = plat_process_read(p, buf, sizeof buf, -1)) > 0) {
    bytes += static_cast<size_t>(n);
    sink(buf, static_cast<size_t>(n));
  }
  int st = 0;
  plat_process_wait(p, -1, &st);
  plat_process_free(p);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void progress_sink(void *ctx, float, const char *) { ++*static_cast<long *>(ctx); }

void BM_CodegenReaderBesideDrain(benchmark::State &state) {
  const std::string file = make_stream();
  double reader_s = 0, drain_s = 0;
  size_t reader_bytes = 0, drain_bytes = 0;
  long calls = 0;
  for (auto _ : state) {
    drain_s += run_once(file, drain_bytes, [](const char *, size_t) {});
    codegen_host::LineReader reader;
    codegen_host::TailNote note;
    auto on_line = [&](const std::string &line) {
      codegen_host::handle_progress_line(line, progress_sink, &calls);
      codegen_host::cli_tail_note(note, line);
    };
    reader_s += run_once(file, reader_bytes, [&](const char *b, size_t n) { reader.feed(b, n, on_line); });
    reader.finish(on_line);
  }
  std::filesystem::remove(file);
  benchmark::DoNotOptimize(calls);
  const double reader_mbps = reader_bytes / reader_s / 1e6, drain_mbps = drain_bytes / drain_s / 1e6;
  state.counters["reader_MBps"] = reader_mbps;
  state.counters["drain_MBps"] = drain_mbps;
  state.counters["ratio"] = reader_mbps / drain_mbps;
}
BENCHMARK(BM_CodegenReaderBesideDrain)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
