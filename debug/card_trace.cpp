// Memory-card debug records.
#include "debug/card_trace.h"

#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"

namespace {

// Filled front to back until full, with no wrap-around; entries 0 to s_read_count - 1 are the ones
// in use.
CardReadSummaryEntry s_reads[CARD_READ_SUMMARY_MAX];
uint32_t s_read_count;
uint64_t s_read_seq;

// A ring: s_write_head is the slot to fill next, and s_write_seq counts the writes recorded since
// the last reset.
CardDataWriteEntry s_writes[CARD_DATA_WRITES_MAX];
uint32_t s_write_head;
uint64_t s_write_seq;
bool s_armed;
uint8_t s_armed_value;
uint16_t s_armed_state;
uint8_t s_armed_idx;
uint8_t s_armed_slot;

}  // namespace

extern "C" {

void card_read_summary_record(uint8_t slot, uint8_t cmd, uint16_t sector, uint8_t checksum,
                              uint8_t data_idx, const uint8_t *data) {
  if (s_read_count >= CARD_READ_SUMMARY_MAX) return;
  CardReadSummaryEntry &e = s_reads[s_read_count];
  std::memset(&e, 0, sizeof e);
  e.seq = s_read_seq++;
  e.cyc = psx_get_cycle_count();
  e.current_func = g_debug_current_func_addr;
  e.last_store_pc = g_debug_last_store_pc;
  e.sector = sector;
  e.slot = slot;
  e.cmd = cmd;
  e.checksum = checksum;
  e.data_idx = data_idx;
  // Copies 16 bytes, so a non-null data must hold at least that many; null leaves the zeros from
  // the memset.
  if (data) std::memcpy(e.data_peek, data, sizeof e.data_peek);
  ++s_read_count;
}

uint32_t card_read_summary_get(const CardReadSummaryEntry **entries) {
  if (entries) *entries = s_reads;
  return s_read_count;
}

void card_read_summary_reset(void) {
  std::memset(s_reads, 0, sizeof s_reads);
  s_read_count = 0;
  s_read_seq = 0;
}

void card_read_summary_set_dest(uint32_t dest) {
  if (s_read_count > 0) s_reads[s_read_count - 1].dest_ram = dest;
}

void card_data_writes_arm(uint8_t value, uint16_t state, uint8_t idx, uint8_t slot) {
  s_armed = true;
  s_armed_value = value;
  s_armed_state = state;
  s_armed_idx = idx;
  s_armed_slot = slot;
  memory_set_diag_hook(BUS_DIAG_CARD_WRITES, 1);
}

int card_data_writes_check(uint32_t ram_offset, uint32_t value, uint8_t width) {
  // Compares the low byte alone: with 0x41 armed, a word write of 0x12345641 matches. A mismatch
  // returns with the watch still armed.
  if (__builtin_expect(!s_armed, 1) || (uint8_t)value != s_armed_value) return 0;
  CardDataWriteEntry &e = s_writes[s_write_head];
  e.seq = s_write_seq++;
  e.cyc = psx_get_cycle_count();
  e.addr = ram_offset;
  e.store_pc = g_debug_last_store_pc;
  e.func = g_debug_current_func_addr;
  e.value = value;
  e.mc_state = s_armed_state;
  e.mc_idx = s_armed_idx;
  e.width = width;
  e.slot = s_armed_slot;
  // One match per arming: the flag and the bus hook are dropped together, so later writes go
  // unrecorded until the next arm.
  s_armed = false;
  memory_set_diag_hook(BUS_DIAG_CARD_WRITES, 0);
  s_write_head = (s_write_head + 1) % CARD_DATA_WRITES_MAX;
  return 1;
}

uint32_t card_data_writes_get(const CardDataWriteEntry **ring, uint64_t *total, uint32_t *head) {
  if (ring) *ring = s_writes;
  if (total) *total = s_write_seq;
  if (head) *head = s_write_head;
  // After 4097 writes this gives 4096 while head is 1, the slot of the oldest record; before the
  // ring fills, slot 0 holds the oldest.
  return s_write_seq < CARD_DATA_WRITES_MAX ? (uint32_t)s_write_seq : CARD_DATA_WRITES_MAX;
}

void card_data_writes_reset(void) {
  std::memset(s_writes, 0, sizeof s_writes);
  s_write_seq = 0;
  s_write_head = 0;
  s_armed = false;
  memory_set_diag_hook(BUS_DIAG_CARD_WRITES, 0);
}
}
