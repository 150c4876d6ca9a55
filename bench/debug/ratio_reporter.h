// The console report of a benchmark binary, closed by lines that give the time per item of runs
// as ratios to their baselines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Each pair: the run, then its baseline.
  explicit RatioReporter(std::initializer_list<std::pair<std::string, std::string>> pairs) : pairs_(pairs) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && it->second.value > 0) ns_per_item_[r.benchmark_name()] = 1e9 / it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto &[run, base] : pairs_) {
      auto a = ns_per_item_.find(run), b = ns_per_item_.find(base);
      if (a == ns_per_item_.end() || b == ns_per_item_.end()) continue;
      std::printf("%-22s %.2f ns per item, %.2fx %s (+%.2f ns)\n", run.c_str(), a->second, a->second / b->second,
                  base.c_str(), a->second - b->second);
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> ns_per_item_;
};
