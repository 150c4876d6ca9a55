// A machine with every cycle switch at its default, the counter at 0 and the devices serviced,
// for tests of the calling convention against the runtime library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/bus/load_accel.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_icache.h"
#include "tests/support/switches.h"

// Every cycle switch at its default: no lockstep, no data-shard capture, no conservative stepping,
// and the timed-load switches unset (each module re-reads them when it is reset).
inline void core_test_default_switches() {
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  g_ds_recording = 0;
  g_event_step_conservative = 0;
  testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
  testsupport::set_switch("PSX_MMIO_WAIT", nullptr);
  testsupport::set_switch("PSX_POLL_PROOF", nullptr);
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_test_default_switches();
    testsupport::set_switch("PSX_ICACHE", nullptr);
    psx_load_accel_reset_env();
    psx_icache_reset();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();  // next service point 16384 cycles ahead: no device has events
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    cpu = CPUState{};
    cpu.pending_load_target = 32;
    cpu.last_load_target = 32;
    memory_install_cpu_access(&cpu);
  }

  // Cycles that f charges, pending ones included.
  static uint64_t cost(const std::function<void()> &f) {
    const uint64_t before = psx_get_cycle_count();
    f();
    return psx_get_cycle_count() - before;
  }

  static void poke32(uint32_t offset, uint32_t value) { std::memcpy(memory_get_ram_ptr() + offset, &value, 4); }

  CPUState cpu;
};
