// SPU registers, sound RAM, manual and DMA transfers, and the IRQ9 address match.
#include <cstring>

#include "core/irq/irq_raise.h"
#include "debug/audio_trace.h"
#include "spu/spu_internal.h"
#include "spu/spu_shadow.h"

// Decodes guest accesses to the SPU registers and moves data in and out of sound RAM. A write is
// stored in regs first and then triggers its side effect by register index, while a read replaces
// some registers with live levels, latches or status. Manual and DMA transfers share one transfer
// address, which wraps at the end of sound RAM. Transfers and writes to the control and address
// registers test the IRQ address through spu_irq_check, whose latch holds until SPUCNT is written
// with bit 6 clear.
SpuState spu_state;

namespace {

constexpr uint32_t kRegBase = 0x1F801C00u;
constexpr uint32_t kRegEnd = 0x1F801DFFu;
constexpr uint32_t kCurVolBase = 0x1F801E00u; // voice v current volume left, right at + 4v, + 4v + 2
constexpr uint32_t kCurVolEnd = 0x1F801E5Fu;

// A volume register write: a fixed volume sets the sweep level to value x 2; a sweep restarts its
// counter from the level it has.
void volume_written(SpuSweep &s, uint16_t value) {
  // The doubling wraps in 16 bits, so bit 14 becomes the sign: 0x3FFF gives 0x7FFE, 0x4000 gives
  // -0x8000.
  if (!(value & kVolSweep))
    s.level = (int16_t)(uint16_t)(value * 2u);
  s.counter = 0;
}

// Built afresh on each read, so spu_read never returns a value the guest wrote to this register.
uint16_t spustat() {
  const SpuCore &c = spu_state.c;
  const uint16_t cnt = c.regs[spureg::kCtrl];
  uint16_t st = cnt & 0x3F;
  if (c.irq_flag)
    st |= 0x40;
  if (cnt & kCtrlXferMode)
    st |= 0x80;
  if (c.capture_pos & 0x200)
    st |= 0x800; // capture writes go to the second half of the buffers
  return st;
}

void manual_write(uint16_t value) {
  SpuCore &c = spu_state.c;
  // The check comes before the address moves on, so it covers the two bytes this write touches.
  if (spu_irq_enabled())
    spu_irq_check(c.transfer_addr, 2);
  if (c.transfer_addr + 1 <= kRamMask) {
    spu_state.ram[c.transfer_addr] = (uint8_t)value;
    spu_state.ram[c.transfer_addr + 1] = (uint8_t)(value >> 8);
  }
  c.transfer_addr = (c.transfer_addr + 2) & kRamMask;
}

} // namespace

void spu_irq_check(uint32_t address, uint32_t length) {
  SpuCore &c = spu_state.c;
  address &= kRamMask;
  // Addresses match in 8-byte units, so a range that only touches the target's unit counts.
  const uint32_t first = address / 8, last = (address + length - 1) / 8;
  if (length == 0 || last < first)
    return;
  const uint16_t target = c.regs[spureg::kIrqAddr];
  for (uint32_t u = first; u <= last; u++) {
    // The cast wraps the unit past the end of RAM: 4 bytes at 0x7FFFE cover units 0xFFFF and
    // 0x10000, and the second compares as 0.
    if ((uint16_t)u != target)
      continue;
    // While the latch is set, a further match raises and logs nothing.
    if (c.irq_flag)
      return;
    c.irq_flag = 1;
    psx_irq_raise(PSX_IRQ_SPU, u * 8);
    spu_event_record(SPU_EV_IRQ, 0xFF, u * 8);
    return;
  }
}

extern "C" {

void spu_init(void) {
  std::memset(&spu_state.c, 0, sizeof spu_state.c);
  std::memset(spu_state.ram, 0, sizeof spu_state.ram);
  spu_state.render_frames = spu_state.nonzero_frames = 0;
  spu_state.last_peak = spu_state.peak = 0;
  spu_state.render_cycle = 0;
  spu_event_reset();
  spu_cd_audio_reset();
  spu_render_reset();
  spu_shadow_reset();
  // Clearing the registers directly bypassed spu_write, which otherwise marks changed voices, so
  // all 24 are marked here.
  spu_voices_registers_changed(0xFFFFFFu);
}

uint32_t spu_read(uint32_t address) {
  const SpuCore &c = spu_state.c;
  if (address >= kCurVolBase && address <= kCurVolEnd) {
    // 0x1F801E06 gives i = 3, voice 1 right: register 9 and sweep entry 3.
    const uint32_t i = (address - kCurVolBase) / 2; // voice i / 2, left or right
    return (uint16_t)spu_volume_now(c.regs[(i / 2) * 8 + (i & 1)], c.sweep_voice_env[i]);
  }
  if (address < kRegBase || address > kRegEnd)
    return 0;
  const uint32_t idx = (address - kRegBase) / 2;
  if (idx < SPU_VOICES * 8) {
    const uint32_t v = idx / 8, r = idx % 8;
    // A fixed volume reads back as written, not doubled as in the current-volume window; a sweep
    // shows its moving level.
    if (r == spureg::kVoiceVolL || r == spureg::kVoiceVolR) {
      const uint16_t reg = c.regs[idx];
      return (reg & kVolSweep) ? (uint16_t)c.sweep_voice_env[2 * v + r].level : reg;
    }
    if (r == spureg::kVoiceAdsrVol)
      return (uint16_t)c.voices[v].env_level;
    return c.regs[idx];
  }
  switch (idx) {
  case spureg::kMainVolL:
  case spureg::kMainVolR: {
    const uint16_t reg = c.regs[idx];
    return (reg & kVolSweep) ? (uint16_t)c.sweep_main_env[idx - spureg::kMainVolL].level : reg;
  }
  // ENDX comes from the latch, not from regs, so guest writes to it do not show; the high half
  // holds voices 16 to 23.
  case spureg::kEndxLo:
    return c.endx_latch & 0xFFFF;
  case spureg::kEndxHi:
    return (c.endx_latch >> 16) & 0xFF;
  case spureg::kStat:
    return spustat();
  case spureg::kCurMainVolL:
  case spureg::kCurMainVolR: {
    const uint32_t ch = idx - spureg::kCurMainVolL;
    return (uint16_t)spu_volume_now(c.regs[spureg::kMainVolL + ch], c.sweep_main_env[ch]);
  }
  default:
    return c.regs[idx];
  }
}

void spu_write(uint32_t address, uint32_t value32) {
  if (address < kRegBase || address > kRegEnd)
    return;
  const uint16_t value = (uint16_t)value32;
  audio_trace_event(AUDIO_EV_REG, (int32_t)address, value);
  SpuCore &c = spu_state.c;
  const uint32_t idx = (address - kRegBase) / 2;
  // Must precede the side effects: the IRQ helpers read SPUCNT and the IRQ address from regs and
  // would otherwise see the old values.
  c.regs[idx] = value;
  if (idx < SPU_VOICES * 8) {
    const uint32_t v = idx / 8, r = idx % 8;
    spu_voices_registers_changed(1u << v);
    // The repeat address is rounded down to a 16-byte block: 0x1235 x 8 = 0x91A8 is kept as
    // 0x91A0.
    if (r == spureg::kVoiceVolL || r == spureg::kVoiceVolR)
      volume_written(c.sweep_voice_env[2 * v + r], value);
    else if (r == spureg::kVoiceRepeat)
      c.voices[v].repeat_addr = (value * 8u) & 0x7FFF0u;
    return;
  }
  switch (idx) {
  case spureg::kMainVolL:
  case spureg::kMainVolR:
    volume_written(c.sweep_main_env[idx - spureg::kMainVolL], value);
    break;
  // Only the half just written is passed on, so writing one half does not key the other half's
  // voices again; bit 0 of the high half is voice 16.
  case spureg::kKonLo:
    c.kon_latch = (c.kon_latch & 0xFFFF0000u) | value;
    spu_key_on(value);
    break;
  case spureg::kKonHi:
    c.kon_latch = (c.kon_latch & 0xFFFFu) | (uint32_t)value << 16;
    spu_key_on((uint32_t)value << 16);
    break;
  case spureg::kKoffLo:
    c.koff_latch = (c.koff_latch & 0xFFFF0000u) | value;
    spu_key_off(value);
    break;
  case spureg::kKoffHi:
    c.koff_latch = (c.koff_latch & 0xFFFFu) | (uint32_t)value << 16;
    spu_key_off((uint32_t)value << 16);
    break;
  case spureg::kNonLo:
  case spureg::kNonHi:
  case spureg::kEonLo:
  case spureg::kEonHi:
    spu_voices_registers_changed(0xFFFFFFu);
    break;
  // Setting the base also restarts the reverb's current position there, in bytes.
  case spureg::kRevBase:
    c.rev_cur = value * 8u;
    break;
  // Moving the IRQ address onto the current transfer address can raise the interrupt at once,
  // without a transfer.
  case spureg::kIrqAddr:
    if (spu_irq_enabled())
      spu_irq_check(c.transfer_addr, 2);
    break;
  case spureg::kTransferAddr:
    c.transfer_addr = (value * 8u) & 0x7FFF8u;
    if (spu_irq_enabled())
      spu_irq_check(c.transfer_addr, 2);
    break;
  case spureg::kTransferData:
    manual_write(value);
    break;
  // Writing bit 6 set again does not rearm a raised IRQ9; it must be written clear first, then
  // set, and the set write itself tests the transfer address.
  case spureg::kCtrl:
    if (value & kCtrlIrqEnable)
      spu_irq_check(c.transfer_addr, 2);
    else
      c.irq_flag = 0;
    break;
  default:
    break;
  }
}

void spu_dma_write(uint32_t word) {
  SpuCore &c = spu_state.c;
  if (spu_irq_enabled())
    spu_irq_check(c.transfer_addr, 4);
  // A word at 0x7FFFC just fits. At 0x7FFFE, reachable after a manual halfword, nothing is stored
  // and the address wraps to 2.
  if (c.transfer_addr + 3 <= kRamMask) {
    uint8_t *p = spu_state.ram + c.transfer_addr;
    p[0] = (uint8_t)word;
    p[1] = (uint8_t)(word >> 8);
    p[2] = (uint8_t)(word >> 16);
    p[3] = (uint8_t)(word >> 24);
  }
  c.transfer_addr = (c.transfer_addr + 4) & kRamMask;
}

// Continues from wherever the last manual or DMA transfer left the shared address. A word that
// would cross the end of RAM reads as 0, and the address still advances.
uint32_t spu_dma_read(void) {
  SpuCore &c = spu_state.c;
  if (spu_irq_enabled())
    spu_irq_check(c.transfer_addr, 4);
  uint32_t word = 0;
  if (c.transfer_addr + 3 <= kRamMask) {
    const uint8_t *p = spu_state.ram + c.transfer_addr;
    word = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  }
  c.transfer_addr = (c.transfer_addr + 4) & kRamMask;
  return word;
}

int spu_dma_ready(void) { return 1; }

uint8_t *spu_get_ram(void) { return spu_state.ram; }
uint8_t *spu_get_ram_ptr(void) { return spu_state.ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

} // extern "C"
