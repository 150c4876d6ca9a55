// Our guest workload in RAM, run translated (a small loop over the program's own dispatch table
// stands in for the run loop) or interpreted (dirty_ram_dispatch until no successor is left).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/psx_bios_backend.h"
#if __has_include("Ramwork_funcs.h")
#include "Ramwork_funcs.h"
#define GUESTRUN_RAMWORK 1
#endif
#include "ramcode/dirty_ram.h"
#include "tests/ramcode/machine.h"

namespace guestrun {

struct Image {
  uint32_t t_addr = 0, t_size = 0, pc0 = 0;
  std::vector<uint8_t> body;
  std::map<std::string, uint32_t> sym;
};

inline std::string slurp(const char *path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The PS-X EXE and its symbol list (an empty image when the files cannot be read).
inline Image load_image(const char *exe, const char *symfile) {
  Image im;
  const std::string bytes = slurp(exe);
  if (bytes.size() <= 2048) return im;
  std::memcpy(&im.pc0, bytes.data() + 0x10, 4);
  std::memcpy(&im.t_addr, bytes.data() + 0x18, 4);
  std::memcpy(&im.t_size, bytes.data() + 0x1C, 4);
  if (im.t_size > bytes.size() - 2048) im.t_size = (uint32_t)(bytes.size() - 2048);
  im.body.assign(bytes.begin() + 2048, bytes.begin() + 2048 + im.t_size);
  std::istringstream in(slurp(symfile));
  std::string addr, name;
  while (in >> addr >> name) im.sym[name] = (uint32_t)(std::stoull(addr, nullptr, 16) & 0xFFFFFFFFu);
  return im;
}

inline void place(const Image &im) {
  std::memcpy(memory_get_ram_ptr() + (im.t_addr & PSX_RAM_MASK), im.body.data(), im.t_size);
}

// The dispatch lookups of one translated program.
struct Translation {
  uint32_t (*key)(uint32_t);
  PsxNativeFn (*find)(uint32_t);
};

// Translated: every successor through the dispatch table until none is left; returns the
// address that had no translated code, 0 when the guest stopped.
inline uint32_t run_translated(CPUState &cpu, uint32_t pc, uint64_t limit, Translation t) {
  for (uint64_t n = 0; pc != 0 && n < limit; ++n) {
    PsxNativeFn f = t.find(t.key(pc));
    if (!f) return pc;
    cpu.pc = pc;  // as the dispatcher passes it: resume points find their label from it
    f(&cpu);
    pc = cpu.pc;
  }
  return pc;
}

// The RAM-code workload's translation, the default where its header is on the include path.
#ifdef GUESTRUN_RAMWORK
inline constexpr Translation kRamwork{Ramwork_dispatch_key, Ramwork_dispatch_find};
inline uint32_t run_translated(CPUState &cpu, uint32_t pc, uint64_t limit = 100000000) {
  return run_translated(cpu, pc, limit, kRamwork);
}
#endif

// Interpreted: dispatches until no successor is left; returns the address it could not run, 0
// when the guest stopped.
inline uint32_t run_interpreted(CPUState &cpu, uint32_t pc, uint64_t limit = 100000000) {
  for (uint64_t n = 0; pc != 0 && n < limit; ++n) {
    if (!dirty_ram_dispatch(&cpu, pc, 0)) return pc;
    pc = cpu.pc;
  }
  return pc;
}

// A placed program image on the whole machine, translated (through t) or interpreted, from its
// entry: the text window set as the machine's start-up sets it for a program in RAM. Returns the
// address it could not run, 0 when the guest stopped.
inline uint32_t run_image(CPUState &cpu, const Image &im, bool translated, Translation t,
                          uint64_t limit = 100000000) {
  g_text_image_lo = im.t_addr & 0x1FFFFFu;
  g_overlay_region_floor = 0x180000u;
  if (translated)
    return run_translated(cpu, im.pc0, limit, t);
  dirty_ram_mark_executable_range(im.t_addr & 0x1FFFFFu, im.t_size);
  return run_interpreted(cpu, im.pc0, limit);
}

// A fresh machine with the image placed, its word at symbol `count` set to n, its text marked
// for the interpreter and the text window set as start-up sets it; the CPU at BEV.
inline CPUState interpreted_start(const Image &im, const char *count, uint32_t n) {
  reset_machine();
  place(im);
  std::memcpy(memory_get_ram_ptr() + (im.sym.at(count) & PSX_RAM_MASK), &n, 4);
  g_text_image_lo = im.t_addr & PSX_RAM_MASK;
  g_overlay_region_floor = 0x180000u;
  dirty_ram_mark_executable_range(im.t_addr & PSX_RAM_MASK, im.t_size);
  CPUState cpu = bus_cpu();
  cpu.cop0[PSX_COP0_SR] = 0x40400000u; // BEV, the GTE usable
  return cpu;
}

}  // namespace guestrun
