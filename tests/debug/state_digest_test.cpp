// State digests over the whole machine brought up on a BIOS image of zeros: each part's byte
// order against a bitwise CRC-32 of the test's own (checked against the standard check value),
// which changes move which digests, the controller-port split, the SPU mode switch and payload
// buffers that cannot grow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdrom/crc32.h"
#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "debug/state_digest.h"
#include "gpu/gpu.h"
#include "gpu/mdec.h"
#include "spu/spu.h"
#include "tests/support/bare_machine.h"
#include "tests/support/test_support.h"

namespace {

// CRC-32 bit by bit, as the standard defines it.
uint32_t ref_crc(const std::vector<uint8_t> &bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k)
      c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

struct Bytes {
  std::vector<uint8_t> v;
  Bytes &raw(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    v.insert(v.end(), b, b + n);
    return *this;
  }
  Bytes &u32(uint32_t x) { return raw(&x, 4); }
  uint32_t crc() const { return ref_crc(v); }
};

TEST(StateDigestCrc, TheCheckValue) {
  const std::string s = "123456789";
  EXPECT_EQ(ref_crc(std::vector<uint8_t>(s.begin(), s.end())), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(s.data(), s.size()), 0xCBF43926u);
}

class StateDigest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    testsupport::write_file(dir_->file("bios.rom"), std::vector<uint8_t>(524288, 0));
    testsupport::bare_machine_up(dir_->file("bios.rom").c_str(), &cpu);
    for (uint32_t i = 1; i < 32; ++i)
      cpu.gpr[i] = 0x11111111u * (i & 7) + i;
    cpu.pc = 0x80012340u;
    cpu.hi = 0xCAFE0001u;
    cpu.lo = 0xCAFE0002u;
    cpu.cop0[12] = 0x40000401u;
    cpu.cop0[13] = 0x00000400u;
    cpu.cop0[14] = 0x80015550u;
    for (uint32_t i = 0; i < 32; ++i) {
      cpu.gte_data[i] = 0xD0000000u + i;
      cpu.gte_ctrl[i] = 0xC0000000u + i;
    }
    for (uint32_t a = 0; a < 0x400; a += 4)
      psx_write_word(0x80020000u + a, a * 2654435761u);
    psx_write_word(0x1F800100u, 0x5CA7C400u);
    psx_write_word(0x1F801074u, 0x0Du);
    psx_advance_cycles(12345);
    psx_devices_service_to_now();
  }
  void TearDown() override {
    state_digest_test_fail_growth(0);
    unsetenv("PSX_RB_SPU_DIG_REGS_ONLY");
    psx_env_reset();
  }

  // Every digest of the module, in one list.
  std::vector<uint32_t> all() {
    CoreDigestParts c;
    netplay_core_digest_parts(&cpu, &c);
    SioDigestParts s;
    netplay_sio_digest_parts(&s);
    std::vector<uint32_t> v{c.cpu, c.clk, c.tim, c.ram, c.dirty, c.core, netplay_core_digest(&cpu),
                            netplay_av_digest(), netplay_cdrom_digest(), netplay_spu_regs_digest(),
                            netplay_spu_digest(), netplay_mdec_digest(), netplay_aux_digest(),
                            netplay_spad_digest(), netplay_dma_digest(), netplay_sio_digest(),
                            netplay_baseline_ext_digest(), netplay_master_digest(&cpu)};
    v.insert(v.end(), s.part, s.part + 5);
    return v;
  }

  std::unique_ptr<testsupport::TempDir> dir_;
  CPUState cpu{};
};

TEST_F(StateDigest, CorePartsHashTheirFieldsInOrder) {
  CoreDigestParts p;
  netplay_core_digest_parts(&cpu, &p);

  Bytes c;
  c.raw(cpu.gpr, 128).u32(cpu.pc).u32(cpu.hi).u32(cpu.lo).u32(cpu.cop0[12]).u32(cpu.cop0[13]).u32(cpu.cop0[14]);
  c.raw(cpu.gte_data, 128).raw(cpu.gte_ctrl, 128);
  ASSERT_EQ(c.v.size(), 408u);
  EXPECT_EQ(p.cpu, c.crc());

  Bytes k;
  const uint64_t cyc = psx_cycle_count;
  k.raw(&cyc, 8).u32(i_stat).u32(i_mask).u32(interrupts_get_cycles_since_vblank()).raw(g_psx_icache_tv, 4096);
  EXPECT_EQ(p.clk, k.crc());

  uint16_t count[3], target[3];
  uint32_t mode[3], toggle[3], frac[3];
  timers_get_snapshot(count, mode, target, toggle, frac);
  Bytes t;
  t.raw(count, 6).raw(mode, 12).raw(target, 6).raw(toggle, 12).raw(frac, 12);
  ASSERT_EQ(t.v.size(), 48u);
  EXPECT_EQ(p.tim, t.crc());

  EXPECT_EQ(p.ram, ref_crc(std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x200000)));
  Bytes d;
  ASSERT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
  for (uint32_t i = 0; i < 16; ++i)
    d.u32(dirty_ram_get_bitmap_word(i));
  EXPECT_EQ(p.dirty, d.crc());

  EXPECT_EQ(p.core, Bytes().u32(p.cpu).u32(p.clk).u32(p.tim).u32(p.ram).u32(p.dirty).crc());
  EXPECT_EQ(netplay_core_digest(&cpu), p.core);
  EXPECT_EQ(netplay_master_digest(&cpu), Bytes().u32(p.core).u32(netplay_cdrom_digest()).crc());
}

TEST_F(StateDigest, WithoutACpuContextTheCorePartsAreCleared) {
  CoreDigestParts p;
  std::memset(&p, 0xA5, sizeof p);
  netplay_core_digest_parts(nullptr, &p);
  EXPECT_EQ(p.cpu | p.clk | p.tim | p.ram | p.dirty | p.core, 0u);
  netplay_core_digest_parts(&cpu, nullptr); // nothing to write to
  EXPECT_EQ(netplay_core_digest(nullptr), 0u);
  EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST_F(StateDigest, DevicePartsHashTheirPayloads) {
  std::vector<uint8_t> gpu(gpu_snapshot_bytes());
  gpu_snapshot_write(gpu.data());
  EXPECT_EQ(netplay_av_digest(), Bytes().raw(gpu.data(), gpu.size()).raw(gpu_get_vram(), 1024 * 1024).crc());

  std::vector<uint8_t> spu(spu_snapshot_bytes()), mdec(mdec_snapshot_bytes()), dma(dma_snapshot_bytes());
  spu_snapshot_write(spu.data());
  mdec_snapshot_write(mdec.data());
  dma_snapshot_write(dma.data());
  EXPECT_EQ(netplay_spu_regs_digest(), ref_crc(spu));
  EXPECT_EQ(netplay_mdec_digest(), ref_crc(mdec));
  EXPECT_EQ(netplay_dma_digest(), ref_crc(dma));
  const uint32_t spu_all = Bytes().u32(ref_crc(spu)).raw(spu_get_ram_ptr(), 524288).crc();
  EXPECT_EQ(netplay_spu_digest(), spu_all);
  EXPECT_EQ(netplay_aux_digest(), Bytes().u32(spu_all).u32(ref_crc(mdec)).crc());
  EXPECT_EQ(netplay_spad_digest(),
            ref_crc(std::vector<uint8_t>(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024)));

  std::vector<uint8_t> sio(sio_snapshot_bytes());
  sio_snapshot_write(sio.data());
  uint32_t e[5];
  sio_snapshot_section_ends(e);
  ASSERT_EQ(e[4], sio.size());
  SioDigestParts s;
  EXPECT_EQ(netplay_sio_digest_parts(nullptr), sio.size());
  netplay_sio_digest_parts(&s);
  const uint32_t from[5] = {0, e[0], e[1], e[2], e[3]}, to[5] = {e[0], e[1], e[2], e[3], e[4]};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(s.part[i], ref_crc(std::vector<uint8_t>(sio.begin() + from[i], sio.begin() + to[i]))) << i;
  const uint32_t sio_one = ref_crc(std::vector<uint8_t>(sio.begin(), sio.begin() + e[3]));
  EXPECT_EQ(netplay_sio_digest(), sio_one);

  EXPECT_EQ(netplay_baseline_ext_digest(), Bytes()
                                               .u32(netplay_aux_digest())
                                               .u32(netplay_cdrom_digest())
                                               .u32(netplay_spad_digest())
                                               .u32(netplay_dma_digest())
                                               .u32(sio_one)
                                               .crc());
}

TEST_F(StateDigest, OneStateGivesTheSameDigestsTwice) {
  const std::vector<uint32_t> a = all(), b = all();
  EXPECT_EQ(a, b);
}

TEST_F(StateDigest, TheDirtyBitmapMovesDirtyAndCoreButNotRam) {
  CoreDigestParts before, after;
  netplay_core_digest_parts(&cpu, &before);
  std::vector<uint32_t> words(16);
  for (uint32_t i = 0; i < 16; ++i)
    words[i] = dirty_ram_get_bitmap_word(i);
  words[5] ^= 0x00010000u;
  dirty_ram_set_bitmap_words(words.data(), 16);
  netplay_core_digest_parts(&cpu, &after);
  EXPECT_NE(after.dirty, before.dirty);
  EXPECT_NE(after.core, before.core);
  EXPECT_EQ(after.ram, before.ram);
  EXPECT_EQ(after.cpu, before.cpu);
  EXPECT_EQ(after.clk, before.clk);
  EXPECT_EQ(after.tim, before.tim);
}

// Each change moves its own part's digest; the master digest follows only the CD-ROM's.
TEST_F(StateDigest, TheMasterDigestFollowsTheCdRomNotTheOtherDevices) {
  struct Case {
    const char *what;
    void (*change)();
    uint32_t (*part)();
    bool master_moves;
  } cases[] = {
      {"VRAM", [] { gpu_get_vram()[777] ^= 0x1234u; }, netplay_av_digest, false},
      {"SPU RAM", [] { spu_get_ram_ptr()[4096] ^= 0x5Au; }, netplay_aux_digest, false},
      {"SPU register", [] { spu_write(0x1F801C00u, 0x1234u); }, netplay_aux_digest, false},
      {"MDEC", [] { psx_write_word(0x1F801820u, 0x60000000u | 64u); }, netplay_aux_digest, false},
      {"DMA", [] { psx_write_word(0x1F8010B0u, 0x00123450u); }, netplay_dma_digest, false},
      {"scratchpad", [] { psx_write_word(0x1F800200u, 0x0BADF00Du); }, netplay_spad_digest, false},
      {"controller port", [] { psx_write_half(0x1F80104Eu, 0x0099u); }, netplay_sio_digest, false},
      {"CD-ROM", [] { psx_write_byte(0x1F801800u, 0x01u); }, netplay_cdrom_digest, true},
  };
  for (const Case &c : cases) {
    const uint32_t master = netplay_master_digest(&cpu), part = c.part();
    c.change();
    EXPECT_NE(c.part(), part) << c.what << ": the change did not reach its part";
    EXPECT_EQ(netplay_master_digest(&cpu) != master, c.master_moves) << c.what;
  }
}

TEST_F(StateDigest, TheSpuModeIsReadOnceAndOnlyExactlyOneLeavesRamOut) {
  struct Case {
    const char *value;
    bool regs_only;
  } cases[] = {{"1", true}, {"10", false}, {"true", false}, {"0", false}, {"", false}};
  for (const Case &c : cases) {
    setenv("PSX_RB_SPU_DIG_REGS_ONLY", c.value, 1);
    psx_env_reset();
    testing::internal::CaptureStderr();
    const uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
    spu_get_ram_ptr()[0x2000] ^= 0xFFu;
    const uint32_t spu2 = netplay_spu_digest(), aux2 = netplay_aux_digest();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(spu2 == spu, c.regs_only) << c.value;
    EXPECT_EQ(aux2 == aux, c.regs_only) << c.value;
    EXPECT_EQ(err, c.regs_only ? "ferrule: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \u2014 skip SPU "
                                 "RAM in spu/aux)\n"
                               : "")
        << c.value;
    if (c.regs_only) {
      spu_write(0x1F801C02u, 0x2345u); // the registers still count
      EXPECT_NE(netplay_spu_digest(), spu2);
      EXPECT_EQ(netplay_spu_digest(), Bytes().u32(netplay_spu_regs_digest()).crc());
    }
  }
  // Decided for the run: a changed environment is not read again.
  setenv("PSX_RB_SPU_DIG_REGS_ONLY", "1", 1);
  const uint32_t with_ram = netplay_spu_digest();
  spu_get_ram_ptr()[0x2001] ^= 0xFFu;
  EXPECT_NE(netplay_spu_digest(), with_ram);
}

TEST(StateDigestSio, BoundariesThatDoNotAddUp) {
  std::vector<uint8_t> p(64);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = (uint8_t)(i * 7 + 1);
  const uint32_t n = (uint32_t)p.size();
  struct Case {
    const char *what;
    uint32_t ends[5];
    bool split;
  } cases[] = {
      {"rising", {4, 10, 20, 40, 64}, true},
      {"equal neighbours", {4, 4, 20, 64, 64}, true},
      {"falling", {10, 4, 20, 40, 64}, false},
      {"part 3 past the end", {4, 10, 20, 65, 64}, false},
      {"end short of the size", {4, 10, 20, 40, 63}, false},
      {"end past the size", {4, 10, 20, 40, 65}, false},
  };
  for (const Case &c : cases) {
    SioDigestParts s;
    std::memset(&s, 0xA5, sizeof s);
    state_digest_sio_split(p.data(), n, c.ends, &s);
    const uint32_t single = state_digest_sio_single(p.data(), n, c.ends);
    if (c.split) {
      const uint32_t from[5] = {0, c.ends[0], c.ends[1], c.ends[2], c.ends[3]};
      const uint32_t to[5] = {c.ends[0], c.ends[1], c.ends[2], c.ends[3], n};
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.part[i], ref_crc(std::vector<uint8_t>(p.begin() + from[i], p.begin() + to[i]))) << c.what << i;
      EXPECT_EQ(single, ref_crc(std::vector<uint8_t>(p.begin(), p.begin() + c.ends[3]))) << c.what;
    } else {
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.part[i], 0u) << c.what << i;
      if (c.ends[4] != n || c.ends[3] > n) {
        EXPECT_EQ(single, ref_crc(p)) << c.what << ": the whole payload";
      }
    }
  }
  // Falling parts with a sound end and part 3 inside: the single digest still stops at part 3.
  const uint32_t falling[5] = {10, 4, 20, 40, 64};
  EXPECT_EQ(state_digest_sio_single(p.data(), n, falling), ref_crc(std::vector<uint8_t>(p.begin(), p.begin() + 40)));
}

// A buffer that cannot grow gives 0 and counts a failure; the block it had stays in use. In a
// fresh process, where no buffer has grown yet.
class StateDigestGrowth : public StateDigest, public testsupport::FreshProcessDeathTests {};

int growth_failures_behave() {
  int bad = 0;
  const auto check = [&bad](bool ok, const char *what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++bad;
    }
  };
  check(dma_snapshot_bytes() < spu_snapshot_bytes(), "the shared buffer's first payload is the smaller");
  const uint32_t dma = netplay_dma_digest(), cd = netplay_cdrom_digest();
  check(dma != 0 && cd != 0, "digests before the failure");
  check(netplay_digest_buffer_failures() == 0, "no failure yet");
  state_digest_test_fail_growth(1);
  check(netplay_cdrom_digest() == cd, "a grown buffer needs no growth");
  check(netplay_spu_regs_digest() == 0, "the SPU payload cannot have the shared buffer grow");
  check(netplay_digest_buffer_failures() == 1, "one failure counted");
  check(netplay_dma_digest() == dma, "the old block is kept and still serves the DMA payload");
  check(netplay_av_digest() == 0, "av is 0 as a whole when its buffer cannot grow");
  SioDigestParts s;
  netplay_sio_digest_parts(&s);
  check((s.part[0] | s.part[1] | s.part[2] | s.part[3] | s.part[4]) == 0, "the port's parts stay 0");
  check(netplay_sio_digest() == 0, "the port's digest is 0");
  check(netplay_digest_buffer_failures() == 4, "each failed growth counted");
  state_digest_test_fail_growth(0);
  check(netplay_spu_regs_digest() != 0 && netplay_av_digest() != 0, "growth works again");
  return bad;
}

TEST_F(StateDigestGrowth, ABufferThatCannotGrowGivesZeroAndKeepsItsBlock) {
  EXPECT_EXIT(std::exit(growth_failures_behave()), ::testing::ExitedWithCode(0), "");
}

} // namespace
