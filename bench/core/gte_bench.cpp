// Every GTE command through gte_execute (what guest code calls: dispatch, the command on the
// registers in CPUState, latency bookkeeping) against its arithmetic alone (the same command
// called directly on a register file of its own), and the ratio of the two from the same run.
// Run with --benchmark_repetitions=N: the table at the end takes the least time of each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/gte/gte.h"
#include "core/psx_cycles.h"

namespace {

using namespace Ferrule::GTE;

// A game-like state: a rotated, translated camera, two lights, fog, vertices in front of it.
void setup(CPUState &cpu) {
  cpu = CPUState{};
  const uint32_t ctrl[][2] = {
      {GTE_R11R12, 0x00000FA0}, {GTE_R13R21, 0x01000000}, {GTE_R22R23, 0xFF000F00}, {GTE_R31R32, 0x00200030},
      {GTE_R33, 0x0FF0},        {GTE_TRX, 0xFFFFFF00},    {GTE_TRY, 40},            {GTE_TRZ, 2000},
      {GTE_L11L12, 0x08000800}, {GTE_L13L21, 0xF8000400}, {GTE_L22L23, 0x0C000000}, {GTE_L33, 0x0800},
      {GTE_RBK, 0x200},         {GTE_GBK, 0x180},         {GTE_BBK, 0x100},         {GTE_LR1LR2, 0x08001000},
      {GTE_LR3LG1, 0x04000000}, {GTE_LG2LG3, 0x00000C00}, {GTE_LB1LB2, 0x02000000}, {GTE_LB3, 0x0A00},
      {GTE_RFC, 0x80},          {GTE_GFC, 0x90},          {GTE_BFC, 0xA0},          {GTE_OFX, 160u << 16},
      {GTE_OFY, 120u << 16},    {GTE_H, 300},             {GTE_DQA, 0xFFFFFF00},    {GTE_DQB, 0x01400000},
      {GTE_ZSF3, 0x155},        {GTE_ZSF4, 0x100},
  };
  for (const auto &c : ctrl)
    gte_write_ctrl(&cpu, c[0], c[1]);
  const uint32_t data[][2] = {
      {GTE_VXY0, 0x00640032}, {GTE_VZ0, 0x10},        {GTE_VXY1, 0xFF9C0040}, {GTE_VZ1, 0xFFC0},
      {GTE_VXY2, 0x00200FF0}, {GTE_VZ2, 0x40},        {GTE_RGBC, 0x30808080}, {GTE_IR0, 0x800},
      {GTE_IR1, 0x0400},      {GTE_IR2, 0x0C00},      {GTE_IR3, 0x0200},      {GTE_SXY0, 0x00100020},
      {GTE_SXY1, 0x00500030}, {GTE_SXY2, 0x00200080}, {GTE_SZ0, 0x0800},      {GTE_SZ1, 0x0900},
      {GTE_SZ2, 0x0A00},      {GTE_SZ3, 0x0B00},      {GTE_RGB0, 0x30102030}, {GTE_RGB1, 0x30405060},
      {GTE_RGB2, 0x30708090}, {GTE_MAC1, 0x100},      {GTE_MAC2, 0x200},      {GTE_MAC3, 0x300},
  };
  for (const auto &d : data)
    gte_write_data(&cpu, d[0], d[1]);
}

// The commands with the words the usual libraries issue (sf 1; lm where they set it).
struct Command {
  const char *name;
  void (*fn)(GTEState &, uint32_t);
  uint32_t word;
};
const Command kCommands[] = {
    {"RTPS", gte_rtps, 0x00180001},  {"RTPT", gte_rtpt, 0x00280030},   {"NCLIP", gte_nclip, 0x01400006},
    {"OP", gte_op, 0x0017800C},      {"DPCS", gte_dpcs, 0x00780010},   {"INTPL", gte_intpl, 0x00980011},
    {"MVMVA", gte_mvmva, 0x00480012}, {"NCDS", gte_ncds, 0x00E80413},  {"CDP", gte_cdp, 0x01280414},
    {"NCDT", gte_ncdt, 0x00F80416},  {"NCCS", gte_nccs, 0x0108041B},   {"CC", gte_cc, 0x0138041C},
    {"NCS", gte_ncs, 0x00C8041E},    {"NCT", gte_nct, 0x00D80420},     {"SQR", gte_sqr, 0x00A80428},
    {"DCPL", gte_dpcl, 0x00680029},  {"DPCT", gte_dpct, 0x00F8002A},   {"AVSZ3", gte_avsz3, 0x0158002D},
    {"AVSZ4", gte_avsz4, 0x0168002E}, {"GPF", gte_gpf, 0x0198003D},    {"GPL", gte_gpl, 0x01A8003E},
    {"NCCT", gte_ncct, 0x0118043F},
};

// The state drifts as commands feed on their own results; it is set up again every so often so
// that the inputs stay game-like.
constexpr int kRefresh = 256;

void run_execute(benchmark::State &state, const Command &c) {
  psx_cycles_reset_for_boot();
  CPUState cpu, fresh;
  setup(fresh);
  int n = 0;
  for (auto _ : state) {
    if (--n < 0) {
      cpu = fresh;
      n = kRefresh;
    }
    cpu.gte_ready_cycle = 0;  // no wait for the previous command: the guest does work between commands
    gte_execute(&cpu, c.word);
    benchmark::DoNotOptimize(cpu.gte_data);
  }
}

void run_alone(benchmark::State &state, const Command &c) {
  CPUState cpu;
  setup(cpu);
  const GTEState fresh = gte_unpack(&cpu);
  GTEState s = fresh;
  int n = 0;
  for (auto _ : state) {
    if (--n < 0) {
      s = fresh;
      n = kRefresh;
    }
    c.fn(s, c.word);
    benchmark::DoNotOptimize(s);
  }
}

// Collects the CPU time per iteration of each run, the least of its repetitions (the one least
// disturbed by other work on the machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration)
        continue;
      const double t = r.GetAdjustedCPUTime();
      auto [it, fresh] = ns_.emplace(r.run_name.function_name, t);
      if (!fresh && t < it->second)
        it->second = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-6s %12s %12s %7s\n", "GTE", "execute ns", "alone ns", "ratio");
    for (const Command &c : kCommands) {
      const auto e = ns_.find(std::string("execute/") + c.name), a = ns_.find(std::string("alone/") + c.name);
      if (e != ns_.end() && a != ns_.end() && a->second > 0)
        std::printf("%-6s %12.2f %12.2f %7.2f\n", c.name, e->second, a->second, e->second / a->second);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
  for (const Command &c : kCommands) {
    benchmark::RegisterBenchmark((std::string("execute/") + c.name).c_str(), run_execute, c);
    benchmark::RegisterBenchmark((std::string("alone/") + c.name).c_str(), run_alone, c);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
