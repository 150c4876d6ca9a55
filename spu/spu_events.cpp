// The SPU event log: a ring of 1,048,576 records (32 MiB), allocated at the first record.
#include <cstdlib>
#include <cstring>

#include "debug/diag_frame.h"
#include "spu/spu_internal.h"

namespace {

constexpr uint32_t kSlotMask = SPU_EVENT_RING - 1;

SpuEvent *s_events;     // null until the first record
uint64_t s_event_seq;   // records ever written; the next sequence number
uint32_t s_event_idx;   // next slot counter; the slot is s_event_idx & kSlotMask

} // namespace

void spu_event_record(uint8_t kind, uint32_t voice, uint32_t value) {
  if (!s_events) {
    s_events = (SpuEvent *)std::calloc(SPU_EVENT_RING, sizeof(SpuEvent));
    if (!s_events)
      return; // diagnostics only: without the ring nothing is logged
  }
  SpuEvent &e = s_events[s_event_idx & kSlotMask];
  e.seq = s_event_seq;
  e.frame = diag_frame32();
  e.kind = kind;
  e.v = (uint8_t)voice;
  e.addr = value;
  if (voice < SPU_VOICES) {
    const uint16_t *r = &spu_state.c.regs[voice * 8];
    e.pitch = r[spureg::kVoicePitch];
    e.adsr_lo = r[spureg::kVoiceAdsrLo];
    e.adsr_hi = r[spureg::kVoiceAdsrHi];
    e.vol_l = r[spureg::kVoiceVolL];
    e.vol_r = r[spureg::kVoiceVolR];
  } else {
    e.pitch = e.adsr_lo = e.adsr_hi = e.vol_l = e.vol_r = 0;
  }
  s_event_seq++;
  s_event_idx++;
}

extern "C" {

uint64_t spu_event_total(void) { return s_event_seq; }

uint32_t spu_event_get(SpuEvent *out, uint32_t count) {
  if (!out || count == 0 || s_event_seq == 0 || !s_events)
    return 0;
  uint64_t n = count;
  if (n > s_event_seq)
    n = s_event_seq;
  if (n > SPU_EVENT_RING)
    n = SPU_EVENT_RING;
  for (uint32_t j = 0; j < (uint32_t)n; j++)
    out[j] = s_events[(s_event_idx - (uint32_t)n + j) & kSlotMask];
  return (uint32_t)n;
}

void spu_event_reset(void) {
  if (s_events)
    std::memset(s_events, 0, sizeof(SpuEvent) * SPU_EVENT_RING);
  s_event_seq = 0;
  s_event_idx = 0;
}

} // extern "C"
