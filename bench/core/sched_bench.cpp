// The device scheduler's catch-up over the device records against the same catch-up written
// with direct calls to each device, as the scheduler was before the records, on the same real
// devices in one run. Each service catches up one horizontal line (2146 cycles) with root counter
// 2 interrupting every 600 cycles, so a service takes several steps. Both report "vs_direct":
// the record loop's CPU time per service over the direct calls', best of runs taken in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

#include "app/services_fill.h"
#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/irq/interrupts.h"
#include "core/machine.h"
#include "core/psx_cycles.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "spu/spu.h"

namespace {

constexpr uint32_t kLine = 2146;

// ---- the scheduler as it was, with the devices named ------------------------------------------

uint64_t s_direct_synced;

void direct_advance(uint32_t n) {
  sio_advance(n);
  cdrom_advance(n);
  dma_advance(n);
  timers_advance(n);
  interrupts_advance_cycles(n);
  psx_spu_sample_event_service();
}

uint32_t direct_nearest() {
  const uint32_t all = 0xFFFFFFFFu;
  uint32_t d = sio_cycles_to_irq(all);
  d = std::min(d, cdrom_cycles_to_irq(all));
  d = std::min(d, dma_cycles_to_internal_event());
  d = std::min(d, timers_cycles_to_irq(all));
  d = std::min(d, interrupts_cycles_to_vblank());
  d = std::min(d, psx_spu_sample_event_cycles_to_next());
  return d;
}

uint64_t s_direct_next_watchdog, s_direct_next_pc_sample;

inline uint64_t counter() { return PSX_RELAXED_LOAD(psx_cycle_count); }
inline void set_counter(uint64_t v) { PSX_RELAXED_STORE(psx_cycle_count, v); }
inline void add_counter(uint64_t n) { set_counter(counter() + n); }
__attribute__((noinline)) void watchdog_check() { benchmark::ClobberMemory(); }

// The catch-up exactly as it was, line for line, with the devices named.
__attribute__((noinline)) void direct_service_to_now() {
  if (psx_in_device_service)
    return;
  const uint64_t target = counter();
  psx_in_device_service = 1;
  if (s_direct_synced < target) {
    set_counter(s_direct_synced);
    interrupts_service_scheduled_events();
    while (counter() < target) {
      uint32_t t = (uint32_t)target - (uint32_t)counter();
      if (t == 0)
        t = 1;
      uint32_t r = std::max(direct_nearest(), 1u);
      uint32_t n = std::min(r, t);
      if (n == 1 || t < r) {
        add_counter(n);
        direct_advance(n);
      } else {
        add_counter(r - 1);
        direct_advance(r - 1);
        add_counter(1);
        direct_advance(1);
      }
      interrupts_service_scheduled_events();
    }
    s_direct_synced = target;
  }
  uint32_t d = std::clamp(direct_nearest(), 1u, PSX_SERVICE_MAX_AHEAD);
  psx_in_device_service = 0;
  psx_next_service_cycle = counter() + d;
  if (target >= s_direct_next_watchdog) {
    s_direct_next_watchdog = target + 65536;
    watchdog_check();
  }
  if (target >= s_direct_next_pc_sample) {
    s_direct_next_pc_sample = target + 0x100000;
    watchdog_check();
  }
}

// ---- the machine both run on --------------------------------------------------------------------

void pump() {}

void boot() {
  fill_services();
  psx_machine_reset_for_boot();
  psx_machine_reset_devices();
  psx_set_midframe_audio_pump(pump);
  timers_write(0x1F801128u, 600);    // counter 2 target
  timers_write(0x1F801124u, 0x0058); // reset at target, interrupt at target, repeat
  i_mask = 0x7FFu;
  s_direct_synced = 0;
  s_direct_next_watchdog = s_direct_next_pc_sample = 0;
}

// The thread's CPU time, so that time spent descheduled on a busy machine does not count.
double cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

template <typename Service> double ns_per_service(Service service, int n) {
  boot();
  const double t0 = cpu_ns();
  for (int i = 0; i < n; ++i) {
    psx_cycle_count += kLine;
    service();
  }
  return (cpu_ns() - t0) / n;
}

// The record loop's time per service over the direct calls', each the best of runs taken in
// turn, so that both see the same load of the machine.
double records_vs_direct() {
  static const double ratio = [] {
    constexpr int kRuns = 15, kServices = 1 << 14;
    double records = 1e30, direct = 1e30;
    for (int r = 0; r < kRuns; ++r) {
      direct = std::min(direct, ns_per_service(direct_service_to_now, kServices));
      records = std::min(records, ns_per_service(psx_devices_service_to_now, kServices));
    }
    return records / direct;
  }();
  return ratio;
}

template <typename Service> void run(benchmark::State &state, Service service) {
  const double ratio = records_vs_direct();
  boot();
  for (auto _ : state) {
    psx_cycle_count += kLine;
    service();
  }
  benchmark::DoNotOptimize(psx_cycle_count);
  state.counters["vs_direct"] = ratio;
}

void BM_sched_service_line_records(benchmark::State &state) { run(state, psx_devices_service_to_now); }
void BM_sched_service_line_direct(benchmark::State &state) { run(state, direct_service_to_now); }

BENCHMARK(BM_sched_service_line_direct);
BENCHMARK(BM_sched_service_line_records);

} // namespace

BENCHMARK_MAIN();
