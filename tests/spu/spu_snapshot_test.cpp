// SPU snapshot section 9: layout, round trips, refusal of sizes and corrupt sections, and getters.
#include <cstring>
#include <random>
#include <vector>

#include "cdrom/crc32.h"
#include "core/device.h"
#include "tests/support/board_rows.h"
#include "core/snapshot/pst_cursor.h"
#include "spu_fixture.h"

using namespace spu_test;

namespace {

// Saves the SPU's state as one 3,120-byte section, disturbs the SPU, loads the section back, and
// judges the result by saving again and by comparing rendered samples. The tests act on one global
// SPU through free functions, so the order of saving, rendering and loading decides what each
// comparison means. Sound RAM lies outside the section: a test that expects the same sound
// afterwards must restore both. The byte offsets follow one layout: registers from 0, 24 voices of
// 106 bytes from 512, and the remaining scalars from 3056 to the end.
class SpuSnapshot : public SpuTest {
 protected:
  // The writer returns the address just past its last byte, so the check shows that it filled
  // exactly the size it announces.
  std::vector<uint8_t> section() {
    std::vector<uint8_t> s(spu_snapshot_bytes());
    EXPECT_EQ(spu_snapshot_write(s.data()), s.data() + s.size());
    return s;
  }
  std::vector<uint8_t> ram() { return {spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES}; }
  // A busy scene: voices in every envelope phase, sweeps, noise, reverb and capture.
  void scene() {
    std::vector<int> wave(28);
    for (int i = 0; i < 28; i++)
      wave[i] = (i * 5) % 16;
    // Headers 0x12, 0x22, 0x32 and 0x42 repeat, giving shift 2 with filters 1 to 4, so each
    // decoded sample depends on earlier ones. Block 0 carries the loop start and block 7 end plus
    // repeat: the voices circle through 0x1000-0x107F and never run out.
    for (uint32_t b = 0; b < 8; b++)
      dma_fill(0x1000 + 16 * b, block((uint8_t)(0x12 + 0x10 * (b % 4)), b == 7 ? 0x03 : (b == 0 ? 0x04 : 0), wave));
    w(kCtrl, 0xC080 | 0x0D00);
    w(kMainVolL, 0x3FFF);
    w(kMainVolR, 0xC000 | 0x30);
    w(kRevVolL, 0x4000);
    w(kRevVolR, 0x4000);
    w(kEonLo, 0x00F0);
    for (uint32_t i = 0; i < 32; i++)
      w(kRevCfg + 2 * i, (uint16_t)(0x0040 + 0x0123 * i));
    w(kRevBase, 0xC000);
    w(kIrqAddr, 0xFFFF);
    for (uint32_t v = 0; v < 12; v++) {
      // Odd voices get an exponential sweep and even ones a fixed volume; voice 1 gets 0xC005, the
      // value Getters expects back.
      w(voice_reg(v, 0), v & 1 ? (0x8000 | 0x4000 | (v * 5)) : 0x2000 + v * 0x100);
      w(voice_reg(v, 1), 0x3000);
      w(voice_reg(v, 2), 0x0800 + 0x0333 * v);
      w(voice_reg(v, 3), 0x1000 / 8);
      w(voice_reg(v, 4), (uint16_t)(0x3F00 + v * 0x1111));
      w(voice_reg(v, 5), (uint16_t)(0x1000 + v * 0x0707));
    }
    w(kNonLo, 0x0800);
    // Key on comes last, so the twelve voices start together with the addresses, pitches and
    // envelopes already written.
    w(kKonLo, 0x0FFF);
  }
};

TEST_F(SpuSnapshot, LayoutOfTheScalars) {
  w(kXferAddr, 0x1234);
  // Bit 7 of the high key-on register is voice 16 + 7 = 23, the last voice. Its record starts at
  // 512 + 106 * 23 = 2950 and ends at 3056, so a wrong record size shows up here.
  w(kKonHi, 0x0080);
  w(kKoffLo, 0x0005);
  w(kMainVolR, 0x1000);
  const std::vector<uint8_t> s = section();
  ASSERT_EQ(s.size(), 3120u);
  auto u32 = [&](size_t o) { return (uint32_t)s[o] | s[o + 1] << 8 | s[o + 2] << 16 | (uint32_t)s[o + 3] << 24; };
  EXPECT_EQ(s[2 * 0xD3] | s[2 * 0xD3 + 1] << 8, 0x1234); // the transfer address register
  EXPECT_EQ(u32(3056), (0x1234u * 8) & 0x7FFF8);
  EXPECT_EQ(u32(3060), 1u);                               // key_on_count
  EXPECT_EQ(u32(3068), 0x00800000u);                      // kon
  EXPECT_EQ(u32(3072), 0x5u);                             // koff
  EXPECT_EQ(u32(512 + 106 * 23), 1u);                     // voice 23 active
  // 28 means that the block is used up: nothing has been rendered since key on, and the first
  // fetch is still due.
  EXPECT_EQ(u32(512 + 106 * 23 + 74), 28u);               // its sample index
  // A fixed volume is held at twice its register value, 0x1000 * 2.
  EXPECT_EQ(s[3114] | s[3115] << 8, 0x2000);              // main right sweep level
}

TEST_F(SpuSnapshot, RoundTripReproducesTheOutput) {
  scene();
  render(777);
  // Section and RAM must both be taken before the reference render, which moves voices, sweeps and
  // the reverb on.
  const std::vector<uint8_t> sec = section();
  const std::vector<uint8_t> mem = ram();
  const std::vector<int16_t> expect = render(3000);
  const std::vector<uint8_t> sec_after = section();

  // Disturb registers, voices, sweeps and RAM, then restore sections 9 and 10.
  w(kKonLo, 0xFFFF);
  w(kMainVolL, 0x8000 | 0x10);
  w(voice_reg(3, 0), 0x8000 | 0x2000);
  render(123);
  w(kRevBase, 0x1000);
  std::memset(spu_get_ram_ptr() + 0x1000, 0x77, 0x100);
  ASSERT_EQ(spu_snapshot_read(sec.data(), sec.size()), 1);
  std::memcpy(spu_get_ram_ptr(), mem.data(), mem.size());
  EXPECT_EQ(section(), sec);
  EXPECT_EQ(render(3000), expect);
  // Comparing the state after the replay also catches a difference that has not yet become audible
  // within the 3,000 frames.
  EXPECT_EQ(section(), sec_after);
}

TEST_F(SpuSnapshot, WrongSizesAndNullAreRefused) {
  scene();
  render(100);
  const std::vector<uint8_t> before = section();
  // One byte longer than a section, so that none of the sizes passed below reaches past the
  // buffer.
  std::vector<uint8_t> other(3121, 0);
  EXPECT_EQ(spu_snapshot_read(other.data(), 3119), 0);
  EXPECT_EQ(spu_snapshot_read(other.data(), 3121), 0);
  // The size is right here, so the null pointer alone must cause the refusal.
  EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
  EXPECT_EQ(section(), before);
  EXPECT_EQ(spu_snapshot_write(nullptr), nullptr);
}

TEST_F(SpuSnapshot, CorruptSectionsAreRefusedWithNothingChanged) {
  scene();
  render(50);
  const std::vector<uint8_t> good = section();
  auto put32 = [](std::vector<uint8_t> &s, size_t o, uint32_t v) {
    for (int i = 0; i < 4; i++)
      s[o + i] = (uint8_t)(v >> (8 * i));
  };
  // Offsets are built as 512 + 106 * voice + field, with the sample index at 74 and the envelope
  // phase at 93: voice 5's index is at 1116. The phase is a single byte, and a 4-byte write would
  // damage its neighbours as well.
  struct Case {
    const char *what;
    size_t offset;
    uint32_t value;
    int width;
  } cases[] = {
      {"sample index -1", 512 + 74, 0xFFFFFFFFu, 4},
      {"sample index 29", 512 + 106 * 5 + 74, 29, 4},
      {"sample index INT32_MIN", 512 + 106 * 23 + 74, 0x80000000u, 4},
      {"envelope phase 4", 512 + 106 * 2 + 93, 4, 1},
      {"envelope phase 0xFF", 512 + 106 * 11 + 93, 0xFF, 1},
      {"capture position 0x400", 3104, 0x400, 4},
      {"capture position 0xFFFFFFFF", 3104, 0xFFFFFFFFu, 4},
      {"transfer address past sound RAM", 3056, 0x80000, 4},
      {"transfer address 0xFFFFFFFE", 3056, 0xFFFFFFFEu, 4},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.width == 4)
      put32(bad, c.offset, c.value);
    else
      bad[c.offset] = (uint8_t)c.value;
    EXPECT_EQ(spu_snapshot_read(bad.data(), bad.size()), 0) << c.what;
    // The good state is not reloaded between cases, so a refused load that changed even one field
    // would show here.
    EXPECT_EQ(section(), good) << c.what;
  }
  // The edges that stay valid.
  std::vector<uint8_t> edge = good;
  put32(edge, 512 + 74, 28);
  put32(edge, 3104, 0x3FF);
  put32(edge, 3056, 0x7FFFF);
  edge[512 + 93] = 3;
  EXPECT_EQ(spu_snapshot_read(edge.data(), edge.size()), 1);
  // Rendering on from the limits makes the SPU fetch a block at once and carry the capture
  // position past its end.
  render(64);
}

// Random damage: whatever a damaged section holds, a load either is refused with nothing changed
// or leaves an SPU that renders, transfers and reports without touching memory it does not own
// (the sanitizer build checks the last part).
TEST_F(SpuSnapshot, RandomlyDamagedSectionsAreSafe) {
  scene();
  render(200);
  const std::vector<uint8_t> good = section();
  const std::vector<uint8_t> mem = ram();
  // The fixed seed and the plain use of the generator's output, without a distribution, repeat the
  // same damage in each run.
  std::mt19937 rng(20261219);
  uint32_t refused = 0;
  for (int round = 0; round < 600; round++) {
    // An accepted round leaves damaged state and altered RAM behind, so each round starts by
    // restoring both.
    ASSERT_EQ(spu_snapshot_read(good.data(), good.size()), 1);
    std::memcpy(spu_get_ram_ptr(), mem.data(), mem.size());
    std::vector<uint8_t> bad = good;
    const int hits = 1 + (int)(rng() % 24);
    for (int h = 0; h < hits; h++) {
      // Every third round hits only the voice records, bytes 512 to 3055, where the sample indices
      // and envelope phases are.
      const size_t at = round % 3 == 0 ? 512 + rng() % (106 * 24) : rng() % bad.size();
      bad[at] = (uint8_t)rng();
    }
    const std::vector<uint8_t> before = section();
    if (!spu_snapshot_read(bad.data(), bad.size())) {
      refused++;
      ASSERT_EQ(section(), before);
      continue;
    }
    render(97);
    // These transfers go through the transfer address, which the damaged section may have moved.
    w(kXferData, 0x1234);
    spu_dma_write(0xA5A5A5A5);
    (void)spu_dma_read();
    w(kKoffLo, 0x0F0F);
    render(33);
    SpuDebugInfo d;
    spu_debug_info(&d);
    for (int v = 0; v < 24; v++)
      voice(v);
  }
  // Guards against a loop in which no damage was ever refused and the unchanged-state check never
  // ran.
  EXPECT_GT(refused, 0u);
}

TEST_F(SpuSnapshot, WalksOverTheSharedCursor) {
  scene();
  render(300);
  // A cursor without a buffer only counts, which gives the payload size before anything is
  // allocated.
  PstCursor count = pst_cursor(nullptr, 0);
  ASSERT_EQ(spu_snapshot_walk(&count, 0), 1);
  EXPECT_EQ(count.count, 3120u);
  count = pst_cursor(nullptr, 0);
  ASSERT_EQ(spu_ram_walk(&count, 0), 1);
  EXPECT_EQ(count.count, 524288u);

  std::vector<uint8_t> sec(3120), mem(SPU_RAM_BYTES);
  PstCursor c9 = pst_cursor(sec.data(), sec.size()), c10 = pst_cursor(mem.data(), mem.size());
  ASSERT_EQ(spu_snapshot_walk(&c9, 0), 1);
  ASSERT_EQ(spu_ram_walk(&c10, 0), 1);
  EXPECT_EQ(sec, section());
  const std::vector<int16_t> expect = render(500);

  // Clears voices and RAM, so that a short load that applied part of its data would be visible.
  spu_init();
  // A short payload fails and changes nothing.
  PstCursor short9 = pst_cursor(sec.data(), 3119);
  EXPECT_EQ(spu_snapshot_walk(&short9, 1), 0);
  PstCursor short10 = pst_cursor(mem.data(), mem.size() - 1);
  EXPECT_EQ(spu_ram_walk(&short10, 1), 0);
  // The saved RAM holds block 0's flag byte, 0x04, at this address.
  EXPECT_EQ(spu_get_ram_ptr()[0x1001], 0);
  EXPECT_EQ(voice(0).active, 0u);

  c9 = pst_cursor(sec.data(), sec.size());
  c10 = pst_cursor(mem.data(), mem.size());
  ASSERT_EQ(spu_snapshot_walk(&c9, 1), 1);
  ASSERT_EQ(spu_ram_walk(&c10, 1), 1);
  EXPECT_EQ(render(500), expect);
}

TEST_F(SpuSnapshot, PartDigests) {
  scene();
  render(100);
  uint32_t d[3];
  spu_snapshot_part_digests(d);
  const std::vector<uint8_t> s = section();
  // The three ranges cover the section without a gap: 512 + 24 * 106 + 64 = 3120.
  EXPECT_EQ(d[0], crc32_compute(s.data(), 512));
  EXPECT_EQ(d[1], crc32_compute(s.data() + 512, 2544));
  EXPECT_EQ(d[2], crc32_compute(s.data() + 3056, 64));
  // A voice's state moves only the middle digest; a register only the first.
  std::vector<uint8_t> changed = s;
  // Any sample value is acceptable, so the flipped bit gets past the range checks and the load
  // succeeds.
  changed[512 + 106 * 20 + 12] ^= 1; // voice 20, first sample
  ASSERT_EQ(spu_snapshot_read(changed.data(), changed.size()), 1);
  uint32_t e[3];
  spu_snapshot_part_digests(e);
  EXPECT_EQ(e[0], d[0]);
  EXPECT_NE(e[1], d[1]);
  EXPECT_EQ(e[2], d[2]);
  w(voice_reg(23, 2), 0x1234);
  spu_snapshot_part_digests(e);
  EXPECT_NE(e[0], d[0]);
  spu_snapshot_part_digests(nullptr);
}

TEST_F(SpuSnapshot, Getters) {
  SpuVoiceState s;
  // The filler shows that the zeros come from the call and were not there before.
  std::memset(&s, 0xAB, sizeof s);
  EXPECT_EQ(spu_get_voice_state(24, &s), &s);
  const SpuVoiceState zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  EXPECT_EQ(spu_get_voice_state(-1, &s), &s);
  EXPECT_EQ(spu_get_voice_state(0, nullptr), nullptr);
  spu_debug_info(nullptr);
  spu_get_global_state(nullptr);
  scene();
  render(10);
  const SpuVoiceState v1 = voice(1);
  EXPECT_EQ(v1.active, 1u);
  EXPECT_EQ(v1.start, 0x1000u / 8);
  // The address is already one block past the playing one: ten frames at pitch 0x0B33 advance just
  // under seven samples, still inside the block at 0x1000.
  EXPECT_EQ(v1.cur_addr, 0x1010u);
  EXPECT_EQ(v1.vol_l, 0x8000u | 0x4000u | 5u);
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(g.ctrl, 0xCD80u);
  EXPECT_EQ(g.active_mask & 0xFFF, 0xFFFu);
  EXPECT_EQ(g.reverb_on, 1u);
  EXPECT_EQ(g.irq_addr, 0x7FFF8u);
  EXPECT_EQ(g.reverb_mbase, 0x60000u);
  EXPECT_EQ(g.non, 0x0800u);
  EXPECT_EQ(g.eon, 0x00F0u);
  // Capture advances two bytes a frame, so ten frames give 20.
  EXPECT_EQ(g.capture_pos, 20u);
  SpuDebugInfo d;
  spu_debug_info(&d);
  EXPECT_EQ(d.render_frames, 10u);
  // One register write counts once for each voice it keys, here twelve.
  EXPECT_EQ(d.key_on_count, 12u);
  EXPECT_EQ(d.main_l, 0x3FFF);
}

} // namespace

namespace {

// The record the machine reaches the SPU through: reset, section 9's walk, the register window.
TEST_F(SpuSnapshot, DeviceRecord) {
  EXPECT_STREQ(spu_device.name, "spu");
  EXPECT_EQ(testsupport::board_section_of(&spu_device), 9u);
  EXPECT_EQ(spu_device.base, 0x1F801C00u);
  EXPECT_EQ(spu_device.size, 0x400u);
  spu_device.write(kMainVolL, 0x1234, 2);
  EXPECT_EQ(spu_device.read(kMainVolL, 2), 0x1234u);
  EXPECT_EQ(spu_device.read(kMainVolL, 4), 0x1234u); // the high half: main volume right, 0
  spu_device.write(kMainVolR, 0xABCD5678, 4); // two half-words: main volume right, reverb volume left
  EXPECT_EQ(r(kMainVolR), 0x5678u);
  EXPECT_EQ(r(kMainVolR + 2), 0xABCDu);
  // A word access at an address that is only halfword-aligned joins the two registers, the lower
  // address in the low half.
  EXPECT_EQ(spu_device.read(kMainVolR, 4), 0xABCD5678u);
  spu_device.write(kMainVolR + 1, 0x11, 1); // a byte at an odd address strobes the high byte alone: ignored
  EXPECT_EQ(r(kMainVolR), 0x5678u);
  spu_device.write(kMainVolR, 0x2211, 1);   // at an even one the low strobe writes the halfword
  EXPECT_EQ(r(kMainVolR), 0x2211u);
  EXPECT_EQ(spu_device.read(kMainVolR, 1), 0u); // byte loads are open bus

  std::vector<uint8_t> sec(3120);
  PstCursor c = pst_cursor(sec.data(), sec.size());
  ASSERT_EQ(spu_device.walk(&c, 0), 1);
  // The reset must clear the register first; otherwise the final check would pass even if the load
  // did nothing.
  spu_device.reset();
  EXPECT_EQ(r(kMainVolL), 0u);
  c = pst_cursor(sec.data(), sec.size());
  ASSERT_EQ(spu_device.walk(&c, 1), 1);
  EXPECT_EQ(r(kMainVolL), 0x1234u);
}

} // namespace
