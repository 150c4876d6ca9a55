// Stand-in for core/memory (the memory bus) until it is built: RAM, scratchpad, and I/O accesses
// that catch the devices up and read 0.
#include "core/memory.h"

#include <cstring>

#include "core/psx_cycles.h"

extern "C" {
uint8_t g_psx_ram[PSX_RAM_SIZE];
uint32_t i_stat;
uint32_t i_mask;
uint64_t g_guest_store_count;
uint64_t g_mmio_access_count;
}

static uint8_t s_scratchpad[0x400];

namespace {

enum class Region { Ram, Scratch, Io, None };

// Dropping the top three address bits folds the segment mirrors together: 0x80010000 and
// 0xA0010000 both give p = 0x10000. The unmasked address is still tested, since 0xC0000000 and up
// must not alias RAM. off is set for Ram and Scratch only.
Region decode(uint32_t addr, uint32_t &off) {
  uint32_t p = addr & 0x1FFFFFFFu;
  if (addr < 0xC0000000u && p < 0x800000u) {
    off = p & PSX_RAM_MASK;
    return Region::Ram;
  }
  if (addr < 0xC0000000u && p >= 0x1F800000u && p < 0x1F800400u) {
    off = p & 0x3FFu;
    return Region::Scratch;
  }
  if (addr < 0xC0000000u && p >= 0x1F801000u && p < 0x1F804000u) {
    // This happens while decoding, so I/O reads and writes both catch the devices up and count as
    // accesses, though no data moves.
    psx_devices_mmio_sync();
    PSX_RELAXED_ADD(g_mmio_access_count, 1u);
    return Region::Io;
  }
  return Region::None;
}

uint32_t read_n(uint32_t addr, unsigned width) {
  // Starting from zero makes unmapped and I/O reads give 0 and leaves narrow reads zero-extended
  // on a little-endian host: byte 0x80 reads as 0x00000080.
  uint32_t off = 0, v = 0;
  switch (decode(addr, off)) {
  case Region::Ram: std::memcpy(&v, g_psx_ram + off, width); break;
  case Region::Scratch: std::memcpy(&v, s_scratchpad + off, width); break;
  default: break;
  }
  return v;
}

void write_n(uint32_t addr, uint32_t value, unsigned width) {
  // Counted before decoding, so stores that land nowhere count too.
  PSX_RELAXED_ADD(g_guest_store_count, 1u);
  uint32_t off = 0;
  switch (decode(addr, off)) {
  case Region::Ram: std::memcpy(g_psx_ram + off, &value, width); break;
  case Region::Scratch: std::memcpy(s_scratchpad + off, &value, width); break;
  default: break;
  }
}

} // namespace

extern "C" {
uint8_t *memory_get_ram_ptr(void) { return g_psx_ram; }
uint8_t *memory_get_scratchpad_ptr(void) { return s_scratchpad; }
// Clears the first 16 bytes directly, so g_guest_store_count does not move.
void memory_clear_low_boot_scratch(void) { std::memset(g_psx_ram, 0, 16); }
uint32_t psx_read_word(uint32_t addr) { return read_n(addr, 4); }
uint32_t psx_read_half(uint32_t addr) { return read_n(addr, 2); }
uint32_t psx_read_byte(uint32_t addr) { return read_n(addr, 1); }
void psx_write_word(uint32_t addr, uint32_t value) { write_n(addr, value, 4); }
void psx_write_half(uint32_t addr, uint32_t value) { write_n(addr, value, 2); }
void psx_write_byte(uint32_t addr, uint32_t value) { write_n(addr, value, 1); }
}
