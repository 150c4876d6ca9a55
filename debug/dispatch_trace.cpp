// The unknown-dispatch record (every dispatch miss the machine core could not follow) and the
// BIOS-call record, each a ring with a hit table of distinct addresses.
#include "debug/dispatch_trace.h"

#include <cstring>

#include "core/diag_context.h"
#include "core/cpu/interrupt_delivery.h"
#include "debug/debug_stores.h"
#include "debug/dispatch_trace_internal.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"

// Each recorder here appends to a ring taken from the platform allocator at the first event, then
// counts the event's key in a fixed hash table. A 64-bit sequence number gives the slot once
// masked by the ring's size, so new records overwrite the oldest while the counts of distinct keys
// last. Numbering and counting go on even when the ring could not be had; only the record itself
// is then lost.
UnknownDispatchRecord *s_unknown_ring;
uint64_t s_unknown_seq;
UnknownHitSlot s_unknown_unique[UNKNOWN_UNIQUE_SLOTS];
int s_unknown_unique_count;

BiosCallRecord *s_bioscall_ring;
uint64_t s_bioscall_seq;
BiosCallHitSlot s_bioscall_unique[BIOSCALL_UNIQUE_SLOTS];
int s_bioscall_unique_count;

namespace {

UnknownDispatchRecord *unknown_ring() {
  if (!s_unknown_ring)
    s_unknown_ring = (UnknownDispatchRecord *)plat_mem_zeroed(sizeof(UnknownDispatchRecord) * UNKNOWN_RING_SIZE);
  return s_unknown_ring;
}

}  // namespace

BiosCallRecord *bioscall_ring() {
  if (!s_bioscall_ring)
    s_bioscall_ring = (BiosCallRecord *)plat_mem_zeroed(sizeof(BiosCallRecord) * BIOSCALL_RING_SIZE);
  return s_bioscall_ring;
}

// Linear probing starts from the word address, as the two low bits of an aligned address carry
// nothing: 0x1000 and 0x2000 both start at slot 0, so the second one seen lands in slot 1. Entries
// are never removed singly, so the first empty slot proves the address is new. With the table
// full, a new address goes uncounted and the result is false.
bool unknown_hit_count(uint32_t phys) {
  for (uint32_t k = 0; k < UNKNOWN_UNIQUE_SLOTS; ++k) {
    UnknownHitSlot &s = s_unknown_unique[((phys >> 2) + k) % UNKNOWN_UNIQUE_SLOTS];
    if (s.phys == phys && phys != 0) {
      ++s.count;
      return false;
    }
    if (s.phys == 0) {
      s.phys = phys;
      s.count = 1;
      ++s_unknown_unique_count;
      return true;
    }
  }
  return false;
}

// Only the low 16 bits of n pick the slot: n = 65536 gives slot 0 again. A caller that needs
// exactly record n has to compare the seq it finds.
const UnknownDispatchRecord *unknown_record_at(uint64_t n) {
  return s_unknown_ring ? &s_unknown_ring[n & (UNKNOWN_RING_SIZE - 1)] : nullptr;
}

extern "C" {

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  UnknownDispatchRecord *ring = unknown_ring();
  if (ring) {
    UnknownDispatchRecord &r = ring[s_unknown_seq & (UNKNOWN_RING_SIZE - 1)];
    r = UnknownDispatchRecord{s_unknown_seq, addr, phys, ra, a0, a1, (uint32_t)s_frame_count};
  }
  ++s_unknown_seq;
  unknown_hit_count(phys);
}

void crash_trace_unknown_get(UnknownDispatchRecord *out, uint32_t index) {
  if (!out) return;
  if (const UnknownDispatchRecord *r = unknown_record_at(index)) *out = *r;
  else std::memset(out, 0, sizeof *out);
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
int crash_trace_unknown_unique_get(void) { return s_unknown_unique_count; }

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
  BiosCallRecord r{s_bioscall_seq, table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                   (uint32_t)s_frame_count, (uint8_t)(psx_get_in_exception() ? 1 : 0)};
  debug_test_append_bioscall(&r);
}

// The recorder's body: the record at its number, then the (table, index) pair counted.
void debug_test_append_bioscall(const BiosCallRecord *in) {
  if (!in) return;
  if (BiosCallRecord *ring = bioscall_ring()) {
    BiosCallRecord &r = ring[s_bioscall_seq & (BIOSCALL_RING_SIZE - 1)];
    // The caller's seq is replaced, so a stored record's number matches its slot whatever the
    // input carried.
    r = *in;
    r.seq = s_bioscall_seq;
  }
  ++s_bioscall_seq;
  // The table size is a power of two, so the mask below can stand for a modulo. Table 0xA0 with
  // index 1 starts at slot 409.
  const uint32_t h = (in->index * 0x9E3779B1u) ^ (in->table >> 2);
  for (uint32_t k = 0; k < BIOSCALL_UNIQUE_SLOTS; ++k) {
    BiosCallHitSlot &s = s_bioscall_unique[(h + k) & (BIOSCALL_UNIQUE_SLOTS - 1)];
    // Emptiness is told by the count, since table 0 with index 0 is a valid key. This test must
    // come before the key comparison, or that pair would match an untouched slot.
    if (s.count == 0) {
      s.table = in->table;
      s.index = in->index;
      s.count = 1;
      ++s_bioscall_unique_count;
      return;
    }
    if (s.table == in->table && s.index == in->index) {
      ++s.count;
      return;
    }
  }
}

// The ring stays allocated and is only zeroed, so pointers to it remain valid. The BIOS-call
// stores are left as they are.
void debug_test_unknown_reset(void) {
  if (s_unknown_ring) plat_mem_rezero(s_unknown_ring, sizeof(UnknownDispatchRecord) * UNKNOWN_RING_SIZE);
  s_unknown_seq = 0;
  std::memset(s_unknown_unique, 0, sizeof s_unknown_unique);
  s_unknown_unique_count = 0;
}

}  // extern "C"
