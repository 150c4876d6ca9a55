// A fresh GPU behind the recording renderer, with the DMA controller and the bus of the runtime
// library in front of it (the product's DMA device table: channel 2 reaches this GPU).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
#include "tests/gpu/recording_backend.h"
#include "tests/support/test_support.h"

namespace gputest {

using Calls = std::vector<std::string>;

constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;

inline uint16_t &vram_px(uint32_t x, uint32_t y) { return gpu_get_vram()[(y & 511u) * 1024u + (x & 1023u)]; }

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dma_set_devices(nullptr);
    dma_init();
    psx_cycles_reset_for_boot();
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    i_stat = 0;
    i_mask = 0;
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
    ws_fb_n = 0;
    install();
  }
  void TearDown() override { uninstall(); }

  // GP0 words as CPU stores through the bus (uncached mirror, as games write them).
  static void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
      psx_write_word(0xA0000000u | kGp0, w);
  }
  static void gp0(const std::vector<uint32_t> &words) {
    for (uint32_t w : words)
      psx_write_word(0xA0000000u | kGp0, w);
  }
  static void gp1(uint32_t w) { psx_write_word(0xA0000000u | kGp1, w); }
  static uint32_t gpuread() { return psx_read_word(0xA0000000u | kGp0); }
  static uint32_t gpustat() { return psx_read_word(0xA0000000u | kGp1); }

  static void poke(uint32_t off, uint32_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 4); }
  static uint32_t peek(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + off, 4);
    return v;
  }
};

}  // namespace gputest
