// A machine with the serial port reset and the cycle counter at 0. Registers are reached the way
// the bus reaches them: the devices are caught up first, and an I_STAT read ticks the port.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/sio/sio.h"
#include "tests/support/switches.h"

namespace sio_test {

constexpr uint32_t DATA = 0x1F801040u, STAT = 0x1F801044u, MODE = 0x1F801048u, CTRL = 0x1F80104Au,
                   BAUD = 0x1F80104Eu;
constexpr uint16_t kCtrlPort1 = 0x1003; // select, TX enable, acknowledge interrupt
constexpr uint16_t kCtrlPort2 = 0x3003;

inline uint16_t rd(uint32_t a) {
  psx_devices_mmio_sync();
  return sio_read(a);
}
inline void wr(uint32_t a, uint32_t v) {
  psx_devices_mmio_sync();
  sio_write(a, v);
}
inline uint32_t istat() {
  psx_devices_mmio_sync();
  sio_tick(0);
  return i_stat;
}
inline void advance(uint32_t n) {
  psx_advance_cycles(n);
  psx_devices_service_to_now();
}

struct Byte {
  uint8_t rx;
  bool ack;
};

class SioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::set_switch("PSX_SIO_PAD_SYNC_RX", nullptr);
    testsupport::set_switch("PSX_KITE_CARD_UNSTICK", nullptr);
    sio_reset_env();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    i_stat = 0;
    i_mask = 0;
    sio_init();
  }

  // One byte at the port's pace: the answer after 1088 cycles, the acknowledge 170 later. An
  // acknowledge interrupt is acknowledged at once, as a BIOS handler would.
  Byte xfer(uint8_t b) {
    wr(DATA, b);
    advance(1088);
    const uint8_t rx = (uint8_t)rd(DATA);
    advance(170);
    const bool ack = istat() & 0x80;
    if (ack) {
      i_stat &= ~0x80u;
      wr(CTRL, ctrl_ | 0x10);
    }
    return {rx, ack};
  }

  void select(uint16_t ctrl = kCtrlPort1) {
    ctrl_ = ctrl;
    wr(CTRL, ctrl);
  }
  void deselect() { wr(CTRL, 0); }

  // A whole select period: the answers to bytes.
  std::vector<Byte> transaction(const std::vector<uint8_t> &bytes, uint16_t ctrl = kCtrlPort1) {
    select(ctrl);
    std::vector<Byte> out;
    for (uint8_t b : bytes)
      out.push_back(xfer(b));
    deselect();
    return out;
  }

  static std::vector<uint8_t> rx_of(const std::vector<Byte> &v) {
    std::vector<uint8_t> r;
    for (const Byte &b : v)
      r.push_back(b.rx);
    return r;
  }
  static std::vector<bool> ack_of(const std::vector<Byte> &v) {
    std::vector<bool> r;
    for (const Byte &b : v)
      r.push_back(b.ack);
    return r;
  }

  uint16_t ctrl_ = kCtrlPort1;
};

} // namespace sio_test
