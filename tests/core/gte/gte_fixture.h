// A zeroed CPU context with the cycle counter at 0, and shorthands for the GTE transfers and
// command words as guest code issues them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/gte/gte.h"
#include "core/psx_cycles.h"

namespace gtetest {

// COP2 command word: function, sf, lm, mx, v, cv.
constexpr uint32_t cmd(uint32_t fn, uint32_t sf = 1, uint32_t lm = 0, uint32_t mx = 0, uint32_t v = 0, uint32_t cv = 0) {
  return fn | lm << 10 | cv << 13 | v << 15 | mx << 17 | sf << 19;
}

constexpr uint32_t bit(int n) { return 1u << n; }
constexpr uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)x & 0xFFFFu) | (uint32_t)y << 16; }
constexpr uint32_t fixed(int32_t v) { return (uint32_t)(v * 65536); }

class GteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    g_event_step_conservative = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    cpu = CPUState{};
  }

  void mtc2(uint32_t i, uint32_t v) { gte_write_data(&cpu, i, v); }
  void ctc2(uint32_t i, uint32_t v) { gte_write_ctrl(&cpu, i, v); }
  uint32_t mfc2(uint32_t i) { return gte_read_data(&cpu, i); }
  uint32_t cfc2(uint32_t i) { return gte_read_ctrl(&cpu, i); }
  int32_t smfc2(uint32_t i) { return (int32_t)mfc2(i); }
  uint32_t flag() { return cfc2(GTE_FLAG); }
  void run(uint32_t command) { gte_execute(&cpu, command); }

  // Matrix at control word `base` from nine elements, row by row.
  void matrix(uint32_t base, std::initializer_list<int16_t> e) {
    const int16_t *m = e.begin();
    for (uint32_t i = 0; i < 4; i++)
      ctc2(base + i, (uint16_t)m[2 * i] | (uint32_t)(uint16_t)m[2 * i + 1] << 16);
    ctc2(base + 4, (uint16_t)m[8]);
  }
  void identity(uint32_t base) { matrix(base, {0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000}); }
  void vec(int n, int16_t x, int16_t y, int16_t z) {
    mtc2(GTE_VXY0 + 2 * n, xy(x, y));
    mtc2(GTE_VZ0 + 2 * n, (uint16_t)z);
  }
  void ir(int16_t a, int16_t b, int16_t c) {
    mtc2(GTE_IR1, (uint32_t)a);
    mtc2(GTE_IR2, (uint32_t)b);
    mtc2(GTE_IR3, (uint32_t)c);
  }
  void triple(uint32_t first, int32_t a, int32_t b, int32_t c) {
    ctc2(first, (uint32_t)a);
    ctc2(first + 1, (uint32_t)b);
    ctc2(first + 2, (uint32_t)c);
  }
  void mac(int32_t a, int32_t b, int32_t c) {
    mtc2(GTE_MAC1, (uint32_t)a);
    mtc2(GTE_MAC2, (uint32_t)b);
    mtc2(GTE_MAC3, (uint32_t)c);
  }

  CPUState cpu;
};

}  // namespace gtetest
