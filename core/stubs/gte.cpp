// Stand-in for core/gte (GTE registers and commands) until it is built: raw register words, and
// commands that only take their time.
#include "core/psx_abi.h"

extern "C" {
void gte_execute(CPUState *cpu, uint32_t command) { psx_gte_set(cpu, psx_gte_cmd_latency(command)); }
uint32_t gte_read_data(CPUState *cpu, uint32_t index) { return index < 32 ? cpu->gte_data[index] : 0; }
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index) { return index < 32 ? cpu->gte_ctrl[index] : 0; }
void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value) {
  if (index < 32)
    cpu->gte_data[index] = value;
}
void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value) {
  if (index < 32)
    cpu->gte_ctrl[index] = value;
}
void gte_precision_store_word(uint32_t, uint32_t) {}
}
