// Emulator state digests: one CRC-32 per part of the machine, over fixed field lists or a
// device's snapshot payload, and combined digests over lists of part digests.
#include "debug/state_digest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/crc32.h"
#include "core/bus/memory.h"
#include "core/dma/dma.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "gpu/gpu.h"
#include "gpu/mdec.h"
#include "spu/spu.h"

namespace {

// Turns machine state into CRC-32 values that two runs can compare. Core state and plain memory
// are hashed from where they lie, while a device first writes its snapshot payload into a static
// buffer that reserve grows, and the payload is hashed from there. Combined digests hash part
// digests, so comparing the parts shows where two runs differ. Values match only if both sides
// hash the same fields in the same order. Buffers, growth counter and SPU mode are shared without
// locks.
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint64_t kVramBytes = 1024u * 512u * 2u;

// A heap block that grows to the largest payload seen; never shrunk or freed.
struct PayloadBuffer {
  uint8_t *data = nullptr;
  size_t cap = 0;
};

// SPU, MDEC and DMA can share s_dev_buf because payload_digest hashes each payload before the next
// is written, so keep no pointer into it.
PayloadBuffer s_cd_buf, s_gpu_buf, s_dev_buf, s_sio_buf, s_sio_parts_buf; // dev: SPU, MDEC and DMA
uint64_t s_growth_failures;
int s_fail_growth;

enum SpuMode { kSpuUndecided, kSpuWithRam, kSpuRegsOnly };
SpuMode s_spu_mode = kSpuUndecided;

// Room for size bytes; false (the old block kept) when it cannot grow.
bool reserve(PayloadBuffer &b, size_t size) {
  if (size <= b.cap)
    return true;
  // When realloc fails it leaves the old block valid, so the result goes through grown; assigning
  // it straight to b.data would lose that block.
  void *grown = s_fail_growth ? nullptr : std::realloc(b.data, size);
  if (!grown) {
    ++s_growth_failures;
    return false;
  }
  b.data = static_cast<uint8_t *>(grown);
  b.cap = size;
  return true;
}

// A running CRC-32 over several ranges.
struct Crc {
  // Starts at all ones and is complemented in done, so hashing nothing gives 0; chained adds
  // continue one CRC, so their order matters.
  uint32_t reg = 0xFFFFFFFFu;
  Crc &add(const void *p, uint64_t n) {
    reg = crc32_update(reg, p, n);
    return *this;
  }
  Crc &add32(uint32_t v) { return add(&v, 4); }
  uint32_t done() const { return ~reg; }
};

// The payload digest of a device: its size asked, the buffer grown, the payload written and
// hashed. 0 for an empty payload or a buffer that could not grow.
template <typename Size, typename Write>
uint32_t payload_digest(PayloadBuffer &b, Size size_of, Write write) {
  const size_t n = size_of();
  if (n == 0 || !reserve(b, n))
    return 0;
  write(b.data);
  // Hashes n bytes, not the capacity: after a 900-byte payload, a 600-byte one leaves 300 stale
  // bytes that must not count.
  return crc32_compute(b.data, n);
}

uint32_t spu_regs() {
  return payload_digest(s_dev_buf, spu_snapshot_bytes, [](uint8_t *p) { spu_snapshot_write(p); });
}

uint32_t mdec_payload() {
  return payload_digest(s_dev_buf, mdec_snapshot_bytes, mdec_snapshot_write);
}

bool spu_regs_only() {
  if (s_spu_mode == kSpuUndecided) {
    // The setting is read once and cached; this hook forgets it on a reset, so the next SPU digest
    // reads it again.
    psx_env_on_reset([] { s_spu_mode = kSpuUndecided; });
    const char *v = psx_env(PSX_ENV_RB_SPU_DIG_REGS_ONLY);
    s_spu_mode = v && std::strcmp(v, "1") == 0 ? kSpuRegsOnly : kSpuWithRam;
    if (s_spu_mode == kSpuRegsOnly) {
      std::fputs("ferrule: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 \u2014 skip SPU RAM in spu/aux)\n",
                 stderr);
      std::fflush(stderr);
    }
  }
  return s_spu_mode == kSpuRegsOnly;
}

// The controller-port payload written into b; its size (0 when empty or the buffer failed).
uint32_t sio_payload(PayloadBuffer &b, uint32_t ends[5]) {
  // ends is filled only when the return is nonzero, so callers test the size first.
  const uint32_t n = sio_snapshot_bytes();
  if (n == 0 || !reserve(b, n))
    return 0;
  sio_snapshot_write(b.data);
  sio_snapshot_section_ends(ends);
  return n;
}

} // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState *cpu, CoreDigestParts *out) {
  // Cleared before the CPU check, so a null cpu leaves zeros and netplay_core_digest returns 0.
  if (out)
    *out = CoreDigestParts{};
  if (!cpu || !out)
    return;
  out->cpu = Crc()
                 .add(cpu->gpr, sizeof cpu->gpr)
                 .add32(cpu->pc)
                 .add32(cpu->hi)
                 .add32(cpu->lo)
                 .add32(cpu->cop0[PSX_COP0_SR])
                 .add32(cpu->cop0[PSX_COP0_CAUSE])
                 .add32(cpu->cop0[PSX_COP0_EPC])
                 .add(cpu->gte_data, sizeof cpu->gte_data)
                 .add(cpu->gte_ctrl, sizeof cpu->gte_ctrl)
                 .done();
  const uint64_t cycles = psx_cycle_count;
  out->clk = Crc()
                 .add(&cycles, 8)
                 .add32(i_stat)
                 .add32(i_mask)
                 .add32(interrupts_get_cycles_since_vblank())
                 .add(g_psx_icache_tv, sizeof g_psx_icache_tv)
                 .done();
  uint16_t count[3], target[3];
  uint32_t mode[3], toggle[3], frac[3];
  timers_get_snapshot(count, mode, target, toggle, frac);
  out->tim = Crc()
                 .add(count, sizeof count)
                 .add(mode, sizeof mode)
                 .add(target, sizeof target)
                 .add(toggle, sizeof toggle)
                 .add(frac, sizeof frac)
                 .done();
  const uint8_t *ram = memory_get_ram_ptr();
  out->ram = ram ? crc32_compute(ram, PSX_RAM_SIZE) : 0;
  Crc dirty;
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  for (uint32_t i = 0; i < words; ++i)
    dirty.add32(dirty_ram_get_bitmap_word(i));
  out->dirty = dirty.done();
  out->core = Crc().add32(out->cpu).add32(out->clk).add32(out->tim).add32(out->ram).add32(out->dirty).done();
}

uint32_t netplay_core_digest(const CPUState *cpu) {
  CoreDigestParts p;
  netplay_core_digest_parts(cpu, &p);
  return p.core;
}

uint32_t netplay_av_digest(void) {
  const size_t n = gpu_snapshot_bytes();
  // A failed growth gives 0 rather than a digest of VRAM alone, which would pass for a real value;
  // an empty payload still hashes VRAM.
  if (n && !reserve(s_gpu_buf, n))
    return 0;
  Crc c;
  if (n) {
    gpu_snapshot_write(s_gpu_buf.data);
    c.add(s_gpu_buf.data, n);
  }
  if (const uint16_t *vram = gpu_get_vram())
    c.add(vram, kVramBytes);
  return c.done();
}

uint32_t netplay_cdrom_digest(void) {
  return payload_digest(s_cd_buf, cdrom_snapshot_bytes, cdrom_snapshot_write);
}

uint32_t netplay_spu_regs_digest(void) { return spu_regs(); }

uint32_t netplay_spu_digest(void) {
  Crc c;
  // The register digest goes in as four bytes, so even in registers-only mode the result is not
  // comparable with netplay_spu_regs_digest. Both runs need the same mode.
  c.add32(spu_regs());
  const uint8_t *ram = spu_get_ram_ptr();
  if (!spu_regs_only() && ram)
    c.add(ram, spu_get_ram_bytes());
  return c.done();
}

uint32_t netplay_mdec_digest(void) { return mdec_payload(); }

uint32_t netplay_aux_digest(void) {
  const uint32_t spu = netplay_spu_digest();
  return Crc().add32(spu).add32(mdec_payload()).done();
}

uint32_t netplay_spad_digest(void) {
  const uint8_t *spad = memory_get_scratchpad_ptr();
  return spad ? crc32_compute(spad, kScratchpadBytes) : 0;
}

uint32_t netplay_dma_digest(void) {
  return payload_digest(s_dev_buf, dma_snapshot_bytes, dma_snapshot_write);
}

void state_digest_sio_split(const uint8_t *payload, uint32_t size, const uint32_t ends[5], SioDigestParts *out) {
  *out = SioDigestParts{};
  // Ordered ends keep the unsigned to - from from wrapping. With size 20 and ends {4, 10, 10, 16,
  // 20} the parts are 4, 6, 0, 6 and 4 bytes long.
  if (ends[4] != size || ends[0] > ends[1] || ends[1] > ends[2] || ends[2] > ends[3] || ends[3] > size)
    return;
  uint32_t from = 0;
  for (int i = 0; i < 5; ++i) {
    const uint32_t to = i < 4 ? ends[i] : size;
    out->part[i] = Crc().add(payload + from, to - from).done();
    from = to;
  }
}

uint32_t state_digest_sio_single(const uint8_t *payload, uint32_t size, const uint32_t ends[5]) {
  // The earlier ends are not used, so their order is not checked. Ends {4, 10, 10, 16, 20} hash
  // the first 16 bytes, and a change confined to part 4 does not show.
  if (ends[4] == size && ends[3] <= size)
    return Crc().add(payload, ends[3]).done();
  return crc32_compute(payload, size);
}

uint32_t netplay_sio_digest_parts(SioDigestParts *out) {
  // The size query writes no payload, so it can be nonzero where the full call returns 0 after a
  // failed growth.
  if (!out)
    return sio_snapshot_bytes();
  *out = SioDigestParts{};
  uint32_t ends[5];
  const uint32_t n = sio_payload(s_sio_parts_buf, ends);
  if (n)
    state_digest_sio_split(s_sio_parts_buf.data, n, ends, out);
  return n;
}

uint32_t netplay_sio_digest(void) {
  uint32_t ends[5];
  const uint32_t n = sio_payload(s_sio_buf, ends);
  return n ? state_digest_sio_single(s_sio_buf.data, n, ends) : 0;
}

uint32_t netplay_baseline_ext_digest(void) {
  // A part that reads 0 after a failed growth is hashed like any other value; only the failure
  // counter tells.
  const uint32_t aux = netplay_aux_digest(), cd = netplay_cdrom_digest(), spad = netplay_spad_digest();
  const uint32_t dma = netplay_dma_digest(), sio = netplay_sio_digest();
  return Crc().add32(aux).add32(cd).add32(spad).add32(dma).add32(sio).done();
}

uint32_t netplay_master_digest(const CPUState *cpu) {
  if (!cpu)
    return 0;
  const uint32_t core = netplay_core_digest(cpu);
  return Crc().add32(core).add32(netplay_cdrom_digest()).done();
}

uint64_t netplay_digest_buffer_failures(void) { return s_growth_failures; }

// Buffers already large enough keep working, since reserve checks the capacity before this flag.
void state_digest_test_fail_growth(int fail) { s_fail_growth = fail; }

} // extern "C"
