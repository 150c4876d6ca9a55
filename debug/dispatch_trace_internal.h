// The stores of debug/dispatch_trace.cpp as the dispatch commands read them. C++ only.
#pragma once

#include <stdint.h>

#include "debug/debug_stores.h"
#include "debug/dispatch_trace.h"

constexpr uint32_t UNKNOWN_RING_SIZE = 65536;
constexpr uint32_t UNKNOWN_UNIQUE_SLOTS = 1024;
constexpr uint32_t BIOSCALL_UNIQUE_SLOTS = 2048;

struct UnknownHitSlot {
  uint32_t phys;  // 0: empty
  uint64_t count;
};
struct BiosCallHitSlot {
  uint32_t table, index;
  uint64_t count;  // 0: empty
};

extern UnknownDispatchRecord *s_unknown_ring;  // taken on the first miss
extern uint64_t s_unknown_seq;
extern UnknownHitSlot s_unknown_unique[UNKNOWN_UNIQUE_SLOTS];
extern int s_unknown_unique_count;
extern BiosCallRecord *s_bioscall_ring;
extern uint64_t s_bioscall_seq;
extern BiosCallHitSlot s_bioscall_unique[BIOSCALL_UNIQUE_SLOTS];
extern int s_bioscall_unique_count;

// Counts phys in the hit table; true when it took an empty slot.
bool unknown_hit_count(uint32_t phys);
// The slot of record n (null before the first miss).
const UnknownDispatchRecord *unknown_record_at(uint64_t n);
BiosCallRecord *bioscall_ring();
