// A machine brought up the way start-up does (our own 512 KiB BIOS image of zeros, every device
// of the board, the software renderer), a way to put every device into a state of its own, and a
// reader and writer of the container's sections so that tests can build odd snapshots.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/snapshot/boot_state.h"
#include "core/bus/memory.h"
#include "core/cpu/psx_icache.h"
#include "core/gte/gte.h"
#include "core/irq/interrupts.h"
#include "core/machine.h"
#include "core/psx_cycles.h"
#include "spu/spu.h"
#include "tests/support/bare_machine.h"
#include "tests/support/test_support.h"

namespace snaptest {

struct Section {
  uint32_t id = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> bytes; // the payload, inflated
  bool pack = false;          // build() stores it as a zlib section
};

inline uint32_t rd32(const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline void wr32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = (uint8_t)(v >> (8 * i));
}

// The sections of a well-formed snapshot in file order.
inline std::vector<Section> parse(const std::vector<uint8_t> &snap) {
  std::vector<Section> out;
  size_t off = 36;
  const uint32_t n = rd32(snap.data() + 28);
  for (uint32_t i = 0; i < n; ++i) {
    Section s;
    s.id = rd32(&snap[off]);
    s.flags = rd32(&snap[off + 4]);
    const uint64_t len = rd32(&snap[off + 8]) | (uint64_t)rd32(&snap[off + 12]) << 32;
    off += 16;
    if (s.flags == 1) {
      uLongf raw = rd32(&snap[off]);
      s.bytes.resize(raw);
      EXPECT_EQ(uncompress(s.bytes.data(), &raw, &snap[off + 4], (uLong)(len - 4)), Z_OK);
    } else {
      s.bytes.assign(snap.begin() + (long)off, snap.begin() + (long)(off + len));
    }
    off += len;
    out.push_back(std::move(s));
  }
  return out;
}

// A snapshot of the header of snap and the given sections, stored as is unless packed.
inline std::vector<uint8_t> build(const std::vector<uint8_t> &snap, const std::vector<Section> &sections) {
  std::vector<uint8_t> out(snap.begin(), snap.begin() + 36);
  wr32(&out[28], (uint32_t)sections.size());
  for (const Section &s : sections) {
    std::vector<uint8_t> body;
    if (!s.pack) {
      body = s.bytes;
    } else {
      uLongf n = compressBound((uLong)s.bytes.size());
      body.assign(4 + n, 0);
      wr32(body.data(), (uint32_t)s.bytes.size());
      EXPECT_EQ(compress2(body.data() + 4, &n, s.bytes.data(), (uLong)s.bytes.size(), 9), Z_OK);
      body.resize(4 + n);
    }
    uint8_t h[16] = {};
    wr32(h, s.id);
    wr32(h + 4, s.pack ? 1u : 0u);
    wr32(h + 8, (uint32_t)body.size());
    out.insert(out.end(), h, h + 16);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

inline Section *find(std::vector<Section> &v, uint32_t id) {
  for (Section &s : v)
    if (s.id == id)
      return &s;
  return nullptr;
}

// The sections in which two snapshots differ, with the first differing byte ("" when equal).
inline std::string diff(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  std::string out;
  if (!std::equal(a.begin(), a.begin() + 36, b.begin()))
    out += "header ";
  const std::vector<Section> x = parse(a), y = parse(b);
  for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
    if (i >= x.size() || i >= y.size()) {
      out += "count ";
      break;
    }
    if (x[i].id != y[i].id || x[i].bytes != y[i].bytes) {
      size_t at = 0;
      while (at < x[i].bytes.size() && at < y[i].bytes.size() && x[i].bytes[at] == y[i].bytes[at])
        ++at;
      out += "section " + std::to_string(x[i].id) + "@" + std::to_string(at) + " ";
    }
  }
  return out;
}

class MachineTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kEntry = 0x80010000u;

  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    std::vector<uint8_t> rom(524288, 0);
    rom[0] = 0x11; // a checksum that is not 0
    testsupport::write_file(dir_->file("bios.rom"), rom);
    testsupport::bare_machine_up(dir_->file("bios.rom").c_str(), &cpu);
    checksum = memory_get_bios_checksum();
  }

  // Every part of the machine moved to a state that depends on k.
  void scramble(uint32_t k) {
    for (uint32_t i = 0; i < 32; ++i)
      cpu.gpr[i] = i ? k * 0x01010101u + i : 0;
    cpu.pc = 0x80010000u + 4 * k;
    cpu.hi = k + 1;
    cpu.lo = k + 2;
    cpu.cop0[12] = 0x401u | (k & 1u) << 8;
    cpu.gte_data[3] = k * 3;
    cpu.gte_ctrl[7] = k * 7;
    for (uint32_t a = 0x10000; a < 0x10400; a += 4)
      psx_write_word(0x80000000u | a, a * k);
    psx_write_word(0x1F800010u, 0xABC00000u + k);         // scratchpad
    psx_write_word(0x1F801074u, 0x0Du + (k & 1u) * 0x70u); // I_MASK
    psx_write_half(0x1F801108u + 0x10u, (uint16_t)(0x800 + k)); // counter 1 target
    psx_write_half(0x1F801104u, 0x0058u);                       // counter 0 mode
    psx_write_word(0x1F8010F0u, 0x07654321u + k);                // DPCR
    psx_write_word(0x1F8010A0u, 0x00100000u + 16 * k);           // channel 2 address
    psx_write_word(0x1F801810u, 0x02000000u | (k * 0x1234u & 0xFFFFFFu)); // fill rectangle
    psx_write_word(0x1F801810u, (8u * k) << 16 | 16u);
    psx_write_word(0x1F801810u, 32u << 16 | 64u);
    psx_write_word(0x1F801814u, 0x05000000u | (k & 0x3FFu));  // display area
    psx_write_word(0x1F801814u, 0x08000001u);                  // 320 wide
    spu_write(0x1F801C00u, 0x3FFFu - k);                       // voice 0 volume
    spu_get_ram_ptr()[0x1000 + k] = (uint8_t)(0x5A ^ k);
    g_psx_icache_tv[k & 0x3FFu] = 0x80010000u + 4 * k;
    psx_advance_cycles(1000 + 37 * k);
    psx_devices_service_to_now();
    gte_canonicalize_cpu_state(&cpu); // the derived GTE registers as the GTE itself keeps them
  }

  using Saver = int (*)(CPUState *, uint32_t, uint32_t, uint8_t **, uint64_t *);
  std::vector<uint8_t> saved(Saver save) {
    uint8_t *p = nullptr;
    uint64_t n = 0;
    EXPECT_EQ(save(&cpu, checksum, kEntry, &p, &n), 1);
    std::vector<uint8_t> v(p, p + n);
    std::free(p);
    return v;
  }
  std::vector<uint8_t> raw() { return saved(boot_state_save_buffer_raw); }
  std::vector<uint8_t> compressed() { return saved(boot_state_save_buffer); }

  // The machine run on by steps of cycles each, the devices serviced, then saved raw.
  std::vector<uint8_t> run_on(int steps, uint32_t cycles) {
    for (int i = 0; i < steps; ++i)
      psx_advance_cycles(cycles);
    psx_devices_service_to_now();
    return raw();
  }

  int load(const std::vector<uint8_t> &snap) {
    return boot_state_load_buffer(snap.data(), snap.size(), checksum, kEntry, &cpu);
  }

  std::unique_ptr<testsupport::TempDir> dir_;
  CPUState cpu{};
  uint32_t checksum = 0;
};

} // namespace snaptest
