// Snapshots: the input loaded into a machine brought up once. An input starting with 'M' is a list
// of (offset, byte) edits to a good compressed snapshot of that machine, so the fuzzer reaches
// past the header and the zlib streams; any other input is loaded as it is. A loaded snapshot is
// followed by the machine's resync, as the product's load does (the devices then stand at the
// loaded counter, and the next load's copy of the running machine has nothing to catch up).
#include <cstdlib>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/snapshot/boot_state.h"
#include "core/bus/memory.h"
#include "core/machine.h"
#include "spu/spu.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/bare_machine.h"

namespace {

CPUState s_cpu;
uint32_t s_checksum;
std::vector<uint8_t> s_good;

void bring_up() {
  std::vector<uint8_t> rom(524288, 0);
  testsupport::bare_machine_up(fuzz::write_input("bios.rom", rom.data(), rom.size()).c_str(), &s_cpu);
  s_checksum = memory_get_bios_checksum();
  uint8_t *p = nullptr;
  uint64_t n = 0;
  if (!boot_state_save_buffer(&s_cpu, s_checksum, 0x80010000u, &p, &n))
    std::abort();
  s_good.assign(p, p + n);
  std::free(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool up = (bring_up(), true);
  (void)up;
  if (size > 0 && data[0] == 'M') {
    std::vector<uint8_t> snap = s_good;
    for (size_t i = 1; i + 3 <= size; i += 3)
      snap[((size_t)data[i] << 8 | data[i + 1]) % snap.size()] = data[i + 2];
    if (boot_state_load_buffer(snap.data(), snap.size(), s_checksum, 0x80010000u, &s_cpu) == 1)
      psx_machine_resync_after_restore(&s_cpu);
  } else if (boot_state_load_buffer(data, size, s_checksum, 0x80010000u, &s_cpu) == 1) {
    psx_machine_resync_after_restore(&s_cpu);
  }
  return 0;
}
