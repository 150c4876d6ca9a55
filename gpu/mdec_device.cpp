// The MDEC's register record. Narrow loads take their lane of the register word; narrow stores
// merge into the last word written to the data port (reading it would pop decoded data) or into
// the status word for the control register.
#include "core/device_records.h"
#include "gpu/mdec.h"

namespace {

constexpr uint32_t kMdecData = 0x1F801820u; // commands and parameters in, decoded data out
constexpr uint32_t kMdecCtrl = 0x1F801824u; // control in, status out

uint32_t s_data_last; // last word written to the data port

// The MDEC's readiness paces DMA channels 0 and 1: a register access may move the DMA's next event.
uint32_t read(uint32_t p, uint32_t w) {
  psx_device_event_changed(PSX_DEV_DMA);
  return w == 4 ? mdec_read(p) : psx_lane_of(mdec_read(p & ~3u), p, w);
}

void write(uint32_t p, uint32_t v, uint32_t w) {
  psx_device_event_changed(PSX_DEV_DMA);
  const uint32_t reg = p & ~3u;
  uint32_t word = v;
  if (w != 4)
    word = psx_lane_merge(reg == kMdecData ? s_data_last : mdec_read(kMdecCtrl), v, p, w);
  if (reg == kMdecData)
    s_data_last = word;
  mdec_write(reg, word);
}

void reset() {
  s_data_last = 0;
  mdec_init();
}

int walk(PstCursor *c, int loading) { return mdec_snapshot_walk(c, loading); }

} // namespace

extern "C" const PsxDevice mdec_device = {
    .name = "mdec",
    .advance = nullptr,
    .next_event = nullptr,
    .next_irq = nullptr,
    .reset = reset,
    .resync = nullptr,
    .walk = walk,
    .section = 15,
    .base = kMdecData,
    .size = 8,
    .read = read,
    .write = write,
    .service = nullptr,
};
