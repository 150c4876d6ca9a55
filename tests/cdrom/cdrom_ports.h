// The CD-ROM controller driven through its ports with the real cycle counter; line 2 is watched
// in the real interrupt controller's I_STAT.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/psx_cycles.h"

namespace cdromtest {

constexpr uint32_t kIndex = 0x1F801800, kCmd = 0x1F801801, kParam = 0x1F801802, kFlag = 0x1F801803;
constexpr uint32_t kLine2 = 1u << 2;
constexpr uint32_t kReqIndex0 = kFlag; // 0x1F801803 index 0: the request register

inline uint8_t bcd(int v) { return (uint8_t)((v / 10) << 4 | v % 10); }

class CdromRegs : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_cycles_reset_for_boot();
    psx_cycle_count = 1000;
    i_stat = 0;
    cdrom_init(""); // no disc: an empty path closes any disc a test left open
  }

  // n cycles pass and the scheduler catches the drive up.
  static void run(uint32_t n) {
    psx_cycle_count += n;
    cdrom_advance(n);
  }
  // Runs cycle by cycle-chunk until line 2 rises; returns the cycle it was seen, 0 for never.
  static uint64_t run_until_line2(uint32_t limit, uint32_t step = 1) {
    for (uint32_t t = 0; t < limit; t += step) {
      if (i_stat & kLine2)
        return psx_cycle_count;
      run(step);
    }
    return (i_stat & kLine2) ? psx_cycle_count : 0;
  }
  static void reg(uint32_t port, uint8_t index, uint8_t v) {
    cdrom_write(kIndex, index);
    cdrom_write(port, v);
  }
  // The parameters and the command byte, nothing more: the controller takes it later.
  static void send(uint8_t cmd, std::vector<uint8_t> params = {}) {
    for (uint8_t p : params)
      reg(kParam, 0, p);
    reg(kCmd, 0, cmd);
  }
  // Runs event to event until the controller's main loop has taken the command it was sent (the
  // status register's busy bit clears), or limit cycles pass; the cycles that took.
  static uint64_t run_until_taken(uint64_t limit = 1000000) {
    const uint64_t start = psx_cycle_count, end = start + limit;
    while ((cdrom_read(kIndex) & 0x80u) && psx_cycle_count < end) {
      uint64_t n = cdrom_cycles_to_event();
      n = n == 0 ? 1 : n;
      run((uint32_t)(n > end - psx_cycle_count ? end - psx_cycle_count : n));
    }
    return psx_cycle_count - start;
  }
  // A command sent and taken: its first response is there, and taken_at is the cycle it came.
  static void command(uint8_t cmd, std::vector<uint8_t> params = {}) {
    send(cmd, std::move(params));
    run_until_taken();
    taken_at = psx_cycle_count;
  }
  static inline uint64_t taken_at = 0;
  // The same while a stream interrupts: what comes before the main loop takes the command is
  // read and acknowledged, as a reader does.
  static void command_over_stream(uint8_t cmd, std::vector<uint8_t> params = {}) {
    send(cmd, std::move(params));
    for (int i = 0; i < 1000 && (cdrom_read(kIndex) & 0x80u); i++) {
      if (flag() != 0) {
        response();
        ack(0x07);
      }
      const uint64_t n = cdrom_cycles_to_event();
      run((uint32_t)(n == 0 ? 1 : n > 100000 ? 100000 : n));
    }
    taken_at = psx_cycle_count;
  }
  static uint8_t flag() {
    cdrom_write(kIndex, 1);
    return (uint8_t)(cdrom_read(kFlag) & 7);
  }
  static void ack(uint8_t v) { reg(kFlag, 1, v); }
  // Runs event to event until the flag shows irq (or limit cycles pass); the cycle, 0 for never.
  static uint64_t run_until_flag(uint8_t irq, uint64_t limit) {
    const uint64_t end = psx_cycle_count + limit;
    while (psx_cycle_count < end) {
      if (flag() == irq)
        return psx_cycle_count;
      uint64_t n = cdrom_cycles_to_event();
      if (n == 0)
        n = 1;
      if (n > end - psx_cycle_count)
        n = end - psx_cycle_count;
      run((uint32_t)n);
    }
    return flag() == irq ? psx_cycle_count : 0;
  }
  // A command and its first response acknowledged; returns the response.
  static std::vector<uint8_t> issue(uint8_t cmd, std::vector<uint8_t> params = {}) {
    command(cmd, params);
    auto r = response();
    ack(0x07);
    return r;
  }
  static void setloc(int lba) {
    const int a = lba + 150;
    issue(0x02, {bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
  }
  // Setmode, Setloc and ReadN, then the first sector's data ready taken; false when none came.
  static bool first_sector(uint8_t mode, int lba) {
    issue(0x0E, {mode});
    setloc(lba);
    issue(0x06);
    if (run_until_flag(1, 30000000) == 0) // a spin-up when the motor is off
      return false;
    ack(0x07);
    return true;
  }
  // n bytes from the data port.
  static std::vector<uint8_t> read_data_port(int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; i++)
      out.push_back((uint8_t)cdrom_read(kParam));
    return out;
  }
  static CdromDebugSnapshot snap() {
    CdromDebugSnapshot d;
    cdrom_debug_snapshot(&d);
    return d;
  }
  static std::vector<uint8_t> response() {
    std::vector<uint8_t> r;
    while (cdrom_read(kIndex) & 0x20)
      r.push_back((uint8_t)cdrom_read(kCmd));
    return r;
  }
};

} // namespace cdromtest
