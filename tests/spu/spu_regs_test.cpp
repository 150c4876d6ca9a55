// SPU registers, sound RAM transfers, SPUCNT/SPUSTAT, IRQ9 and the event log.
#include <vector>

#include "core/irq/interrupts.h"
#include "spu_fixture.h"

using namespace spu_test;

namespace {

class SpuRegs : public SpuTest {};

uint8_t ram(uint32_t a) { return spu_get_ram_ptr()[a]; }
uint32_t irq9_count_since(uint64_t events_before) {
  std::vector<SpuEvent> ev(64);
  const uint32_t n = spu_event_get(ev.data(), 64);
  uint32_t irqs = 0;
  for (uint32_t i = 0; i < n; i++)
    if (ev[i].seq >= events_before && ev[i].kind == SPU_EV_IRQ)
      irqs++;
  return irqs;
}

TEST_F(SpuRegs, ReadBackTable) {
  struct Case {
    uint32_t addr, value, expect;
  } cases[] = {
      {voice_reg(5, 2), 0x4000, 0x4000},   // pitch stored as written
      {voice_reg(5, 3), 0xFFFF, 0xFFFF},   // start address
      {voice_reg(5, 4), 0x80FF, 0x80FF},   // ADSR low
      {voice_reg(5, 7), 0x1234, 0x1234},   // repeat address
      {kRevVolL, 0x8001, 0x8001},          // reverb output volume: stored only
      {0x1F801D90, 0xFFFF, 0xFFFF},        // PMON
      {kEonHi, 0x00FF, 0x00FF},
      {kRevBase, 0xF000, 0xF000},
      {kIrqAddr, 0x0100, 0x0100},
      {kXferAddr, 0xFFFF, 0xFFFF},
      {0x1F801DAC, 0x0004, 0x0004},        // transfer control: no effect
      {kCdVolL, 0x7FFF, 0x7FFF},
      {0x1F801DB4, 0x1111, 0x1111},        // external volume
      {kRevCfg + 0x3E, 0x8000, 0x8000},    // vRIN
      {kEndxLo, 0xFFFF, 0x0000},           // ENDX reads the latch
      {kStat, 0xFFFF, 0x0000},             // SPUSTAT is composed
      {voice_reg(2, 6), 0x7FFF, 0x0000},   // ADSR current volume reads the envelope
  };
  for (const Case &c : cases) {
    w(c.addr, c.value);
    EXPECT_EQ(r(c.addr), c.expect) << std::hex << c.addr;
  }
  // Outside the register file and the current-volume window.
  w(0x1F801E60, 0x5555);
  EXPECT_EQ(r(0x1F801E60), 0u);
  EXPECT_EQ(r(0x1F801FFE), 0u);
  EXPECT_EQ(r(0x1F801BFE), 0u);
}

TEST_F(SpuRegs, VoiceVolumeFixedAndSweep) {
  for (uint32_t v : {0u, 7u, 23u}) {
    w(voice_reg(v, 0), 0x1234);
    EXPECT_EQ(r(voice_reg(v, 0)), 0x1234u);
    EXPECT_EQ(r(kCurVol + 4 * v), 0x2468u);
    w(voice_reg(v, 1), 0x4000);
    EXPECT_EQ(r(kCurVol + 4 * v + 2), 0x8000u); // x 2 taken as 16 bits
    // Sweep mode keeps the level reached and restarts the counter.
    w(voice_reg(v, 0), 0x8000 | 0x25);
    EXPECT_EQ(r(voice_reg(v, 0)), 0x2468u);
    EXPECT_EQ(r(kCurVol + 4 * v), 0x2468u);
  }
  w(kMainVolL, 0x3FFF);
  EXPECT_EQ(r(kMainVolL), 0x3FFFu);
  EXPECT_EQ(r(kCurMainL), 0x7FFEu);
  w(kMainVolL, 0xC07F);
  EXPECT_EQ(r(kMainVolL), 0x7FFEu);
  EXPECT_EQ(r(kCurMainL), 0x7FFEu);
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(g.sweep_l_mask, (1u << 0) | (1u << 7) | (1u << 23));
  EXPECT_EQ(g.sweep_r_mask, 0u);
  EXPECT_EQ(g.sweep_main, 1u);
}

TEST_F(SpuRegs, ManualTransferWrapsAtTheEndOfRam) {
  w(kXferAddr, 0xFFFF);
  for (uint16_t i = 0; i < 5; i++)
    w(kXferData, 0xA000 | i);
  EXPECT_EQ(ram(0x7FFF8), 0x00);
  EXPECT_EQ(ram(0x7FFF9), 0xA0);
  EXPECT_EQ(ram(0x7FFFE), 0x03);
  EXPECT_EQ(ram(0x7FFFF), 0xA0);
  EXPECT_EQ(ram(0x00000), 0x04); // the fifth write wrapped
  EXPECT_EQ(ram(0x00001), 0xA0);
  EXPECT_EQ(r(kXferData), 0xA004u); // the data port reads the last value written
}

TEST_F(SpuRegs, DmaWordAtTheLastHalfWordWritesNothing) {
  w(kXferAddr, 0xFFFF);                       // 0x7FFF8
  spu_dma_write(0x11223344);                  // 0x7FFF8-0x7FFFB
  w(kXferData, 0x5566);                       // 0x7FFFC-0x7FFFD
  spu_get_ram_ptr()[0] = 0xEE;
  spu_dma_write(0xDEADBEEF);                  // at 0x7FFFE: would cross the end
  EXPECT_EQ(ram(0x7FFF8), 0x44);
  EXPECT_EQ(ram(0x7FFFB), 0x11);
  EXPECT_EQ(ram(0x7FFFE), 0x00);
  EXPECT_EQ(ram(0x7FFFF), 0x00);
  EXPECT_EQ(ram(0x00000), 0xEE);
  spu_dma_write(0xCAFEF00D);                  // the address became 0x00002
  EXPECT_EQ(ram(0x00002), 0x0D);
  EXPECT_EQ(ram(0x00005), 0xCA);
  // Reads: the same crossing reads 0.
  w(kXferAddr, 0xFFFF);
  EXPECT_EQ(spu_dma_read(), 0x11223344u);
  w(kXferData, 0);
  EXPECT_EQ(spu_dma_read(), 0u);
  EXPECT_EQ(spu_dma_read(), 0xCAFEF00Du);
  EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRegs, SpustatComposition) {
  struct Case {
    uint16_t ctrl;
    uint16_t stat;
  } cases[] = {{0xC0A5, 0x00A5}, {0x0000, 0x0000}, {0x003F, 0x00BF}, {0x8000, 0x0000}, {0x001F, 0x001F}};
  for (const Case &c : cases) {
    w(kCtrl, c.ctrl);
    EXPECT_EQ(r(kStat), c.stat) << std::hex << c.ctrl;
    EXPECT_EQ(r(kCtrl), c.ctrl);
  }
  // Bit 11 follows capture position bit 9: 256 frames move it by 0x200.
  w(kCtrl, 0x8000);
  render(256);
  EXPECT_EQ(r(kStat) & 0x800u, 0x800u);
  render(256);
  EXPECT_EQ(r(kStat) & 0x800u, 0u);
}

TEST_F(SpuRegs, Irq9FiresOnceUntilSpucntBit6IsCleared) {
  w(kIrqAddr, 0x100); // byte 0x800
  w(kCtrl, 0x8040);
  w(kXferAddr, 0x7FE / 8);
  // 0x7F8: data-port writes at 0x7F8..0x7FE do not match.
  for (int i = 0; i < 4; i++)
    w(kXferData, 0x1111);
  EXPECT_EQ(i_stat & (1u << 9), 0u);
  const uint64_t before = spu_event_total();
  w(kXferData, 0x2222); // 0x800
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
  EXPECT_EQ(irq9_count_since(before), 1u);
  SpuEvent ev;
  ASSERT_EQ(spu_event_get(&ev, 1), 1u);
  EXPECT_EQ(ev.kind, SPU_EV_IRQ);
  EXPECT_EQ(ev.v, 0xFF);
  EXPECT_EQ(ev.addr, 0x800u);
  EXPECT_EQ(r(kStat) & 0x40u, 0x40u);
  // Latched: more matches raise nothing.
  i_stat = 0;
  w(kXferAddr, 0x100);
  w(kXferData, 0);
  spu_dma_write(0);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(irq9_count_since(before), 1u);
  // Clearing bit 6 drops the latch; setting it with the transfer address inside the unit fires at once.
  w(kCtrl, 0x8000);
  EXPECT_EQ(r(kStat) & 0x40u, 0u);
  w(kXferAddr, 0x100);
  EXPECT_EQ(i_stat, 0u); // IRQ disabled: no match
  w(kCtrl, 0x8040);
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
  EXPECT_EQ(irq9_count_since(before), 2u);
}

TEST_F(SpuRegs, Irq9FromDmaVoiceFetchAndCapture) {
  // DMA: the word at 0x7FC covers 0x7FC-0x7FF, unit 0xFF.
  w(kIrqAddr, 0xFF);
  w(kXferAddr, 0x7F8 / 8);
  w(kCtrl, 0x8040);
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9) << "unit 0xFF is the transfer address itself";
  w(kCtrl, 0x8000);
  i_stat = 0;
  w(kXferAddr, 0x7F0 / 8);
  w(kCtrl, 0x8040);
  spu_dma_write(0);
  EXPECT_EQ(i_stat, 0u);
  spu_dma_write(0); // 0x7F4
  EXPECT_EQ(i_stat, 0u);
  spu_dma_write(0); // 0x7F8: unit 0xFF
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9);

  // A voice block fetch covers 16 bytes: a block at 0x1000 matches unit 0x201.
  w(kCtrl, 0x8000);
  i_stat = 0;
  dma_fill(0x1000, block(0x00, 0x00, {}));
  w(kIrqAddr, 0x201);
  w(kXferAddr, 0);
  w(kCtrl, 0x8040);
  w(voice_reg(0, 3), 0x1000 / 8);
  w(kKonLo, 1);
  render(1);
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9);

  // Capture writes: voice 1's buffer at 0x800 + capture position.
  spu_init();
  i_stat = 0;
  w(kIrqAddr, (0x800 + 0x10) / 8);
  w(kXferAddr, 0x4000 / 8);
  w(kCtrl, 0x8040);
  render(8); // capture positions 0..0xE
  EXPECT_EQ(i_stat, 0u);
  render(1); // 0x10
  EXPECT_EQ(i_stat & (1u << 9), 1u << 9);
  SpuEvent ev;
  ASSERT_EQ(spu_event_get(&ev, 1), 1u);
  EXPECT_EQ(ev.addr, 0x810u);
}

TEST_F(SpuRegs, RepeatAddressAndKeyLatches) {
  w(voice_reg(3, 7), 0x0123);
  EXPECT_EQ(voice(3).repeat_addr, (0x123u * 8) & 0x7FFF0);
  w(kKonLo, 0x0005);
  w(kKonHi, 0x00FF);
  w(kKoffHi, 0x0001);
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(g.kon, 0xFF0005u);
  EXPECT_EQ(g.koff, 0x010000u);
  EXPECT_EQ(g.active_mask, 0xFF0005u); // voice 16 is releasing, still active
  SpuDebugInfo d;
  spu_debug_info(&d);
  EXPECT_EQ(d.key_on_count, 10u);
}

TEST_F(SpuRegs, EventLogKeepsTheNewestRecords) {
  SpuEvent ev[16];
  EXPECT_EQ(spu_event_get(ev, 10), 0u);
  w(voice_reg(4, 2), 0x1000);
  w(voice_reg(4, 3), 0x0040);
  for (int i = 0; i < 3; i++)
    w(kKonLo, 1u << 4);
  EXPECT_EQ(spu_event_total(), 3u);
  ASSERT_EQ(spu_event_get(ev, 10), 3u);
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(ev[i].seq, i);
    EXPECT_EQ(ev[i].kind, SPU_EV_KEYON);
    EXPECT_EQ(ev[i].v, 4);
    EXPECT_EQ(ev[i].addr, 0x200u);
    EXPECT_EQ(ev[i].pitch, 0x1000);
  }
  EXPECT_EQ(spu_event_get(nullptr, 10), 0u);
  EXPECT_EQ(spu_event_get(ev, 0), 0u);
  // Past the ring's size the newest remain, in order.
  spu_event_reset();
  for (uint32_t i = 0; i < SPU_EVENT_RING + 4; i++)
    w(kKonLo, 1);
  EXPECT_EQ(spu_event_total(), (uint64_t)SPU_EVENT_RING + 4);
  ASSERT_EQ(spu_event_get(ev, 10), 10u);
  for (uint32_t i = 0; i < 10; i++)
    EXPECT_EQ(ev[i].seq, 1048570u + i);
  spu_event_reset();
  EXPECT_EQ(spu_event_total(), 0u);
  EXPECT_EQ(spu_event_get(ev, 10), 0u);
}

TEST_F(SpuRegs, RamPeek) {
  std::vector<uint8_t> buf(100, 0xAA);
  spu_get_ram_ptr()[0x7FFFF] = 0x5A;
  EXPECT_EQ(spu_ram_peek(0x7FFF0, buf.data(), 100), 16u);
  EXPECT_EQ(buf[15], 0x5A);
  EXPECT_EQ(buf[16], 0xAA);
  EXPECT_EQ(spu_ram_peek(0x80000, buf.data(), 100), 0u);
  EXPECT_EQ(spu_ram_peek(0, nullptr, 100), 0u);
  EXPECT_EQ(spu_get_ram_bytes(), 524288u);
  EXPECT_EQ(spu_get_ram(), spu_get_ram_ptr());
}

} // namespace

namespace {

// The core schedules the mid-frame audio pump every 768 cycles only while SPUCNT bit 6 is set,
// reading it through spu_get_global_state.
TEST_F(SpuRegs, CoreSampleEventsFollowIrqEnable) {
  psx_set_midframe_audio_pump([] {});
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  w(kCtrl, 0x8040);
  EXPECT_LE(psx_spu_sample_event_cycles_to_next(), 768u);
  w(kCtrl, 0x8000);
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  psx_set_midframe_audio_pump(nullptr);
}

} // namespace
