// GTE command throughput through gte_execute (unpack, command, write-back, latency) against the
// command alone on a record: the difference is the cost of the 64-word round trip.
#include <benchmark/benchmark.h>

#include "core/gte/gte.h"
#include "core/psx_cycles.h"

namespace {

using namespace Ferrule::GTE;

void setup(CPUState &cpu) {
  cpu = CPUState{};
  const uint32_t ctrl[][2] = {{GTE_R11R12, 0x00000FA0}, {GTE_R13R21, 0x01000000}, {GTE_R22R23, 0xFF000F00},
                              {GTE_R31R32, 0x00200030}, {GTE_R33, 0x0FF0},       {GTE_TRZ, 2000},
                              {GTE_L11L12, 0x08000800}, {GTE_L33, 0x0800},       {GTE_LR1LR2, 0x00001000},
                              {GTE_OFX, 160u << 16},    {GTE_OFY, 120u << 16},   {GTE_H, 300},
                              {GTE_DQA, 0xFFFFFF00},    {GTE_DQB, 0x01400000},   {GTE_RFC, 0x80}};
  for (const auto &c : ctrl)
    gte_write_ctrl(&cpu, c[0], c[1]);
  const uint32_t data[][2] = {{GTE_VXY0, 0x00640032}, {GTE_VZ0, 0x10}, {GTE_VXY1, 0xFF9C0040},
                              {GTE_VZ1, 0xFFC0},      {GTE_VXY2, 0x00200FF0}, {GTE_VZ2, 0x40},
                              {GTE_RGBC, 0x30808080}, {GTE_IR0, 0x800}};
  for (const auto &d : data)
    gte_write_data(&cpu, d[0], d[1]);
}

void run_execute(benchmark::State &state, uint32_t command) {
  psx_cycles_reset_for_boot();
  CPUState cpu;
  setup(cpu);
  for (auto _ : state) {
    cpu.gte_ready_cycle = 0;  // no wait for the previous command: the guest does work between commands
    gte_execute(&cpu, command);
    benchmark::DoNotOptimize(cpu.gte_data);
  }
}

void run_record(benchmark::State &state, void (*fn)(GTEState &, uint32_t), uint32_t command) {
  CPUState cpu;
  setup(cpu);
  GTEState s = gte_unpack(&cpu);
  for (auto _ : state) {
    fn(s, command);
    benchmark::DoNotOptimize(s);
  }
}

void BM_execute_rtpt(benchmark::State &st) { run_execute(st, 0x00080030); }
void BM_record_rtpt(benchmark::State &st) { run_record(st, gte_rtpt, 0x00080030); }
void BM_execute_ncdt(benchmark::State &st) { run_execute(st, 0x00080416); }
void BM_record_ncdt(benchmark::State &st) { run_record(st, gte_ncdt, 0x00080416); }
void BM_execute_mvmva(benchmark::State &st) { run_execute(st, 0x000A6012); }
void BM_record_mvmva(benchmark::State &st) { run_record(st, gte_mvmva, 0x000A6012); }
void BM_execute_nclip(benchmark::State &st) { run_execute(st, 0x00000006); }
void BM_record_nclip(benchmark::State &st) { run_record(st, gte_nclip, 0x00000006); }

}  // namespace

BENCHMARK(BM_execute_rtpt);
BENCHMARK(BM_record_rtpt);
BENCHMARK(BM_execute_ncdt);
BENCHMARK(BM_record_ncdt);
BENCHMARK(BM_execute_mvmva);
BENCHMARK(BM_record_mvmva);
BENCHMARK(BM_execute_nclip);
BENCHMARK(BM_record_nclip);
BENCHMARK_MAIN();
