// Stand-in for core/traps (CPU traps and fatal dispatch reports) until it is built: a trap ends
// the process with a one-line message.
#include <cstdio>
#include <cstdlib>

#include "core/traps.h"
#include "debug/crash_trace.h"

static void stub_trap(const char *what, uint32_t a, uint32_t b) {
  std::fprintf(stderr, "ferrule: %s 0x%08X 0x%08X (trap handling not built)\n", what, a, b);
  std::exit(1);
}

extern "C" {
void psx_break(CPUState *, uint32_t code, uint32_t pc) { stub_trap("BREAK", pc, code); }
void psx_arith_overflow(CPUState *cpu) { stub_trap("OVERFLOW", cpu->pc, 0); }
void psx_unaligned_access(CPUState *, uint32_t address, uint32_t pc) { stub_trap("unaligned access", address, pc); }
void psx_unknown_dispatch(CPUState *cpu, uint32_t, uint32_t) { cpu->pc = 0; }
void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
void trap_crash(const char *message) {
  if (FILE *f = std::fopen("psx_crash.txt", "w")) {
    std::fprintf(f, "%s\n", message);
    std::fclose(f);
  }
  psx_fatal_halt(message);
}
}
