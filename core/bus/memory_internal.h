// State shared by the sources of the memory module (memory.cpp, memory_io.cpp,
// memory_integrity.cpp) and the timed loads (load_accel.cpp). Nothing outside core/bus/ includes this.
#pragma once

#include <cstdint>

#include "core/bus/memory.h"

namespace psxmem {

extern uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
extern uint8_t bios_rom[PSX_BIOS_SIZE];

// I/O area, physical addresses 0x1F801000-0x1F803FFF; width in bytes (1, 2, 4).
uint32_t io_read(uint32_t phys, unsigned width);
void io_write(uint32_t phys, uint32_t value, unsigned width);
void io_reset();
// The memory control register at offset (0x00-0x3C from 1F801000h), as the guest wrote it.
uint32_t memory_control(uint32_t offset);
// Bytes of the mod memory at the start of expansion region 1 in use.
uint32_t mod_memory_used();

// Code integrity, fed by every RAM store (the bus keeps the bitmaps inline-testable).
extern uint32_t dirty_ram_bitmap[PSX_PAGE_WORDS];
extern uint32_t overlay_watch_bitmap[PSX_PAGE_WORDS];
extern uint32_t text_ref_lo, text_ref_hi; // the registered text image covers [lo, hi); lo = hi when none
extern uint32_t text_modified_bitmap[PSX_PAGE_WORDS];
extern uint32_t shell_watch_lo, shell_watch_hi; // the shell's watched RAM [lo, hi); lo = hi when none

// Pages whose stores the tracking must see: the first 64 KiB (dirty page, kernel verdicts), the
// text image, the shell's watched RAM, the watched overlay pages. Kept by memory_integrity.cpp; the bus tests it inline
// together with the interpreter's executed-page bitmap.
extern uint32_t store_watch_bitmap[PSX_PAGE_WORDS];
void refresh_store_watch();

// Out-of-line parts of a RAM store: a store into the first 64 KiB, into the text image, into a
// watched overlay page.
void note_low_store(uint32_t offset);
void note_text_store(uint32_t offset, uint32_t value, unsigned width);
void note_overlay_store(uint32_t offset, unsigned width);

inline bool page_bit(const uint32_t *bitmap, uint32_t page) { return (bitmap[page >> 5] >> (page & 31)) & 1u; }
inline void set_page_bit(uint32_t *bitmap, uint32_t page) { bitmap[page >> 5] |= 1u << (page & 31); }
inline void clear_page_bit(uint32_t *bitmap, uint32_t page) { bitmap[page >> 5] &= ~(1u << (page & 31)); }

}  // namespace psxmem
