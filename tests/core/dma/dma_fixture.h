// A machine with fresh DMA and root counters, and recording devices at the far end of the DMA
// channels (installed through the controller's device table; the product's devices are untouched).
#pragma once

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/bus/memory.h"
#include "core/timers/timers.h"
#include "core/timers/video_clock.h"

namespace dmatest {

struct Recorder {
  // GPU
  std::vector<uint32_t> gp0;          // words written to GP0
  std::vector<uint32_t> gp0_source;   // source address noted before each
  std::deque<uint32_t> gpuread;       // words GPUREAD will give
  std::vector<std::pair<uint32_t, uint32_t>> ll_nodes; // (node, words) notified
  std::vector<std::string> ws_calls;  // "begin", "end", "prepass:<addr>", "rank:<r>"
  // MDEC
  uint32_t mdec_in_room = 0;          // words the MDEC still takes
  std::vector<uint32_t> mdec_in;
  uint32_t mdec_in_runs = 0;          // calls of the run entry point
  std::deque<uint32_t> mdec_out;      // decoded words waiting
  std::vector<std::string> mdec_hooks;
  // CD-ROM
  std::deque<uint32_t> cd_data;       // words buffered by the drive
  uint32_t cd_sector_words = 512;
  int32_t setloc_lba = -1;
  // SPU
  std::vector<uint32_t> spu_in;
  std::deque<uint32_t> spu_out;
  // Capture store
  std::vector<std::pair<uint32_t, uint32_t>> capture_before, capture_after;
};

Recorder &rec();
const DmaDeviceTable &recording_devices();

using testsupport::FreshProcessDeathTests;

inline bool irq(int line) { return (i_stat >> line) & 1u; }

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rec() = Recorder{};
    dma_set_devices(&recording_devices());
    dma_init();
    dma_write(DMA_REG_DPCR, kAllEnabled);
    psx_video_set_console_pal(0);
    psx_video_set_mode(0, 0);
    psx_video_set_display(0x200, 0xC00, 0x10, 0x100, 10); // the GPU's reset display
    psx_video_clock_reset(); // the field starts where the counters count from
    timers_init();
    for (uint64_t &f : g_timer_irq_fired)
      f = 0;
    i_stat = 0;
    i_mask = 0;
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
  }
  void TearDown() override { dma_set_devices(nullptr); }

  static uint32_t peek(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + off, 4);
    return v;
  }
  static void poke(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }

  static constexpr uint32_t MADR(int ch) { return DMA_REG_BASE + 16u * ch; }
  static constexpr uint32_t BCR(int ch) { return DMA_REG_BASE + 16u * ch + 4; }
  static constexpr uint32_t CHCR(int ch) { return DMA_REG_BASE + 16u * ch + 8; }

  // Programs and starts a channel, with its DICR interrupt and the master enable on.
  static void start(int ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    dma_write(DMA_REG_DICR, (dma_get_dicr() & 0x00FF803Fu) | kMaster | (1u << (16 + ch)));
    dma_write(MADR(ch), madr);
    dma_write(BCR(ch), bcr);
    dma_write(CHCR(ch), chcr);
  }
  static bool busy(int ch) { return dma_read(CHCR(ch)) & DMA_CHCR_BUSY; }
  static bool flag(int ch) { return (dma_get_dicr() >> (24 + ch)) & 1u; }

  // Advances the controller event by event, as the scheduler would, until the channel is no
  // longer busy; returns the cycles that took (or limit when it never finished).
  static uint64_t run_to_completion(int ch, uint64_t limit = 100000000) {
    uint64_t t = 0;
    while (busy(ch) && t < limit) {
      uint32_t d = dma_cycles_to_internal_event();
      if (d == 0xFFFFFFFFu)
        return limit;
      d = d == 0 ? 1 : d;
      dma_advance(d);
      t += d;
    }
    return busy(ch) ? limit : t;
  }

  static constexpr uint32_t kAllEnabled = DMA_DPCR_RESET | 0x08888888u; // the reset value enables none
  static constexpr uint32_t kMaster = 1u << 23;
  static constexpr uint32_t kFromRam = DMA_CHCR_FROM_RAM;
  static constexpr uint32_t kBack = DMA_CHCR_STEP_BACK;
  static constexpr uint32_t kStart = DMA_CHCR_BUSY;
  static constexpr uint32_t kSync1 = 1u << 9;
  static constexpr uint32_t kSync2 = 2u << 9;
};

} // namespace dmatest
