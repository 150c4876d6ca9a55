// The whole machine brought up in start-up's order on a BIOS image file, with the services table
// filled as start-up fills it, no disc, no pads and the default renderer: for the tests, fuzz
// targets and benchmarks that need every device live.
#pragma once

#include "app/services_fill.h"
#include "core/machine.h"
#include "core/psx_abi.h"

namespace testsupport {

inline void bare_machine_up(const char *bios_path, CPUState *cpu) {
  fill_services();
  psx_machine_reset_for_boot();
  psx_machine_init_memory(bios_path);
  psx_machine_reset_devices();
  psx_machine_init_cpu(cpu);
  psx_machine_bind_cpu(cpu);
}

} // namespace testsupport
