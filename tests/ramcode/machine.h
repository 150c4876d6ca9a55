// The machine the RAM-code tests and benchmark run guest code on: the cycle model, instruction
// cache and code-integrity state reset, and a CPU context wired to the bus.
#pragma once

#include "core/bus/load_accel.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/psx_icache.h"
#include "ramcode/dirty_ram.h"

namespace guestrun {

// Re-reads the cycle switches from the environment, counter at 0, no run-time code marked.
inline void reset_machine() {
  psx_load_accel_reset_env();
  psx_icache_reset();
  psx_cycles_reset_for_boot();
  psx_dispatch_set_ram_code_handler(dirty_ram_dispatch); // as the machine's bring-up does
  psx_devices_service_to_now();
  dirty_ram_reset_for_boot();
}

// Registers cleared, an idle load scoreboard, memory through the bus, the stack near the top of RAM.
inline CPUState bus_cpu() {
  CPUState cpu{};
  cpu.pending_load_target = 32;
  cpu.last_load_target = 32;
  memory_install_cpu_access(&cpu);
  cpu.gpr[29] = 0x801FFF00u;
  cpu.cop0[PSX_COP0_SR] = 0x40000000u; // the GTE usable, as the console's BIOSes leave it
  return cpu;
}

}  // namespace guestrun
