// Memory-card files: the launcher's summary of the raw input, and a whole card whose first bytes
// are the input loaded and read frame by frame.
#include <vector>

#include "core/sio/memcard.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemcardSummary summary;
  memcard_summary_path(fuzz::write_input("raw.mcd", data, size).c_str(), &summary);

  std::vector<uint8_t> image(MEMCARD_SIZE);
  memcard_format(image.data());
  std::copy(data, data + std::min<size_t>(size, MEMCARD_SIZE), image.begin());
  const std::string card = fuzz::write_input("card1.mcd", image.data(), image.size());
  memcard_summary_path(card.c_str(), &summary);
  const MemcardSlotConfig slots[2] = {{card.c_str(), 1}, {nullptr, 0}};
  memcard_init_slots(fuzz::scratch().c_str(), slots);
  uint8_t frame[MEMCARD_FRAME_SIZE];
  for (uint32_t f = 0; f < MEMCARD_FRAMES; f++) memcard_read_sector(0, f, frame);
  return 0;
}
