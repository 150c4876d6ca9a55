// A busy machine for the snapshot and digest benchmarks: the whole machine up on a BIOS image of
// zeros in a fresh temporary folder, RAM, VRAM and SPU RAM full of noise, every general register
// random and the pc at the entry given.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "spu/spu.h"
#include "tests/support/bare_machine.h"

namespace benchsupport {

// The folder it made (the BIOS image lies in it).
inline std::string busy_machine_up(CPUState *cpu, uint32_t entry) {
  char tmpl[] = "/tmp/ferrule-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::vector<uint8_t> rom(524288, 0);
  const std::string bios = dir + "/bios.rom";
  FILE *f = std::fopen(bios.c_str(), "wb");
  std::fwrite(rom.data(), 1, rom.size(), f);
  std::fclose(f);
  testsupport::bare_machine_up(bios.c_str(), cpu);
  std::mt19937 rng(1);
  for (uint32_t i = 0; i < PSX_RAM_SIZE; ++i)
    memory_get_ram_ptr()[i] = (uint8_t)rng();
  for (uint32_t i = 0; i < 524288; ++i)
    spu_get_ram_ptr()[i] = (uint8_t)rng();
  // VRAM through the GPU: a CPU-to-VRAM upload of noise over the whole 1024 x 512.
  psx_write_word(0x1F801810u, 0xA0000000u);
  psx_write_word(0x1F801810u, 0);
  psx_write_word(0x1F801810u, 512u << 16 | 1024u);
  for (uint32_t i = 0; i < 1024u * 512u / 2u; ++i)
    psx_write_word(0x1F801810u, (uint32_t)rng());
  for (uint32_t &r : cpu->gpr)
    r = (uint32_t)rng();
  cpu->gpr[0] = 0;
  cpu->pc = entry;
  return dir;
}

} // namespace benchsupport
