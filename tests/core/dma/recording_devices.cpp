// Devices that record what the DMA controller hands them and give what the test queued.
#include <algorithm>

#include "tests/core/dma/dma_fixture.h"

namespace dmatest {
namespace {

// Backs every device callback in the table below with one shared record: words from the controller
// are appended to it, and words for the controller are popped from queues the test fills through
// rec().
Recorder s_rec;

// An empty queue gives 0, which a reader can't tell from a queued 0, so the ready callbacks test
// for emptiness separately.
template <typename Q> uint32_t pop(Q &q) {
  if (q.empty())
    return 0;
  const uint32_t v = q.front();
  q.pop_front();
  return v;
}

// Entries are matched to the table's members by position, so their order must follow the struct's
// declaration.
const DmaDeviceTable s_table = {
    [](uint32_t w) { s_rec.gp0.push_back(w); },
    [](uint32_t a) { s_rec.gp0_source.push_back(a); },
    []() { return pop(s_rec.gpuread); },
    []() { s_rec.ws_calls.push_back("begin"); },
    []() { s_rec.ws_calls.push_back("end"); },
    [](uint32_t a) { s_rec.ws_calls.push_back("prepass:" + std::to_string(a)); },
    [](uint16_t r) { s_rec.ws_calls.push_back("rank:" + std::to_string(r)); },
    [](uint32_t node, uint32_t words) { s_rec.ll_nodes.emplace_back(node, words); },
    []() { return s_rec.mdec_in_room > 0 ? 1 : 0; },
    [](const uint32_t *words, uint32_t count) {
      // Counts calls, not words, so a run that finds no room still adds one.
      s_rec.mdec_in_runs++;
      // Takes only what fits: with room for 4 and a run of 6, it stores 4, returns 4 and leaves
      // room 0.
      const uint32_t n = std::min(count, s_rec.mdec_in_room);
      s_rec.mdec_in.insert(s_rec.mdec_in.end(), words, words + n);
      s_rec.mdec_in_room -= n;
      return n;
    },
    [](uint32_t w) {
      s_rec.mdec_in.push_back(w);
      // The room is unsigned and must be above zero here, or it would wrap.
      s_rec.mdec_in_room--;
    },
    []() { return s_rec.mdec_out.empty() ? 0 : 1; },
    []() { return pop(s_rec.mdec_out); },
    [](uint32_t a) { s_rec.mdec_hooks.push_back("in_start:" + std::to_string(a)); },
    [](uint32_t a) { s_rec.mdec_hooks.push_back("out_start:" + std::to_string(a)); },
    [](uint32_t a, uint32_t w) { s_rec.mdec_hooks.push_back("in_end:" + std::to_string(a) + ":" + std::to_string(w)); },
    [](uint32_t a, uint32_t w) { s_rec.mdec_hooks.push_back("out_end:" + std::to_string(a) + ":" + std::to_string(w)); },
    []() { return s_rec.cd_sector_words; },
    []() { return s_rec.cd_data.empty() ? 0 : 1; },
    []() { return pop(s_rec.cd_data); },
    []() { return s_rec.setloc_lba; },
    [](CdromDebugSnapshot *out) {
      *out = CdromDebugSnapshot{};
      out->last_lba = s_rec.setloc_lba;
      out->sector_available = s_rec.cd_data.empty() ? 0 : 1;
    },
    [](uint32_t w) { s_rec.spu_in.push_back(w); },
    []() { return pop(s_rec.spu_out); },
    [](uint32_t a, uint32_t len) { s_rec.capture_before.emplace_back(a, len); },
    [](uint32_t a, uint32_t len, const uint8_t *) { s_rec.capture_after.emplace_back(a, len); },
};

} // namespace

Recorder &rec() { return s_rec; }
const DmaDeviceTable &recording_devices() { return s_table; }

} // namespace dmatest
