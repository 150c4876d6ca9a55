/* The memory bus: guest RAM, scratchpad, BIOS ROM and the mod regions, the routing of every guest
 * access to a memory or a device register, and the code-integrity tracking that every RAM store
 * feeds (kernel-body verdicts, dirty-RAM pages, the game's text image, the overlay watch).
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_MEMORY_H
#define FERRULE_CORE_MEMORY_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SCRATCHPAD_SIZE 0x400u
#define PSX_BIOS_SIZE       0x80000u  /* a BIOS image is exactly this many bytes */
#define PSX_MOD_REGION_SIZE 0x100000u /* each of the two mod memory regions */
#define PSX_RAM_PAGES       512u      /* 4 KiB pages of RAM, as the code-integrity bitmaps count them */
#define PSX_PAGE_WORDS      16u       /* u32 words of a page bitmap */

/* Interrupt controller registers, kept here; their window is the interrupt controller's record
 * (core/irq/irq_device.cpp). */

/* Diagnostic counters, only incremented; read without locks (PSX_RELAXED_LOAD). */
extern uint64_t g_io_openbus_reads;     /* I/O reads that reach no register */
extern uint64_t g_io_openbus_writes;    /* I/O stores that reach no register */
extern uint64_t g_mmio_access_count;    /* every I/O access */
extern uint64_t g_shadow_mmio_hits;     /* I/O accesses while a shard runs against the interpreter */
extern uint64_t g_vblank_ack_count;     /* I_STAT writes that cleared a set bit 0 */
extern uint64_t g_guest_store_count;    /* every store through the bus: the CPU's and each DMA word */
extern uint64_t g_kseg2_ignored_reads;  /* reads above 0xBFFFFFFF other than the cache control word */
extern uint64_t g_kseg2_ignored_writes;

/* Diagnostic store hooks: the bus calls a hook only while its bit is set here, so a store with
 * every diagnostic off pays one test. The modules behind the hooks set and clear their bits. */
#define BUS_DIAG_PARITY_WRITES 0x1u /* parity_trace_note_write on every RAM store */
#define BUS_DIAG_CARD_WRITES   0x2u /* card_data_writes_check on every RAM store */
#define BUS_DIAG_TRACE_HOOKS   0x4u /* the debug server's I/O and write-check trace hooks */
#define BUS_DIAG_POLL_STORES   0x8u /* psx_poll_skip_store on every RAM store (a poll loop is watched) */
extern uint32_t g_bus_diag_hooks;
void memory_set_diag_hook(uint32_t bit, int on);

/* One I_MASK write, as kept in the I_MASK ring. */
typedef struct ImaskTraceEntry {
  uint32_t old_mask;
  uint32_t new_mask;
  uint32_t func;          /* translated function being run */
  uint32_t store_pc;      /* pc of the last store */
  uint8_t width;          /* 8, 16 or 32 */
  uint8_t bit7_set;       /* bit 7 newly set */
  uint8_t bit7_cleared;   /* bit 7 cleared (the serial port refused to hold it) */
  uint8_t in_exception;
} ImaskTraceEntry;
#define IMASK_TRACE_SIZE 4096u

/* One store to the watched word at RAM offset 0x79D44. */
typedef struct WordWatchEntry {
  uint64_t seq;
  uint32_t new_value;
  uint32_t old_value;
  uint32_t store_pc;
  int32_t dma_depth;
  int32_t dma_channel;
  uint32_t dma_madr;
  uint32_t dma_bcr;
  uint32_t frame;
} WordWatchEntry;
#define WORD_WATCH_OFFSET 0x79D44u
#define WORD_WATCH_SIZE   32u
extern WordWatchEntry g_d44_ring[WORD_WATCH_SIZE]; /* entry seq % 32 */
extern uint64_t g_d44_seq;

/* ---- life cycle and direct access -------------------------------------------------------- */

/* Zeroes the memories and loads the BIOS image (exactly PSX_BIOS_SIZE bytes; a longer file gives
 * its first PSX_BIOS_SIZE). A missing or short file ends the process with status 1. */
void memory_init(const char *bios_path);

/* Host addresses of RAM and scratchpad. Writes through them bypass all tracking: callers that
 * place code this way mark it (dirty_ram_mark_executable_range). */
uint8_t *memory_get_ram_ptr(void);
/* The BIOS image's PSX_BIOS_SIZE bytes. */
const uint8_t *memory_get_bios_ptr(void);
/* Installs the bus's six access functions (word, half-word, byte reads and writes) in a CPU context. */
void memory_install_cpu_access(CPUState *cpu);
uint8_t *memory_get_scratchpad_ptr(void);
/* Zeroes RAM bytes 0-15; called when the game is found to have started. */
void memory_clear_low_boot_scratch(void);

/* The status register whose bit 16 (isolate cache) drops the CPU's stores (not DMA words); 0
 * until it is given. */
void memory_set_sr_ptr(uint32_t *sr);
uint32_t memory_get_sr(void);
/* The 32-bit sum of the BIOS image's little-endian words. */
uint32_t memory_get_bios_checksum(void);
/* The word at addr (rounded down to a word) of RAM, scratchpad or BIOS, read without touching
 * any device, counter or hook; 0 for every other address. For reports written after a run. */
uint32_t memory_peek_word(uint32_t addr);

/* ---- guest access ------------------------------------------------------------------------ */

/* Loads (zero-extended) and stores; callers pass aligned addresses. A narrow store's value is the
 * CPU register whole, as the store drives it on the bus: memory takes its low bits, a register
 * whatever its bus latches. */
uint32_t psx_read_word(uint32_t addr);
uint32_t psx_read_half(uint32_t addr);
uint32_t psx_read_byte(uint32_t addr);
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);
uint32_t psx_guest_read_word(uint32_t addr);
uint32_t psx_guest_read_half(uint32_t addr);
uint32_t psx_guest_read_byte(uint32_t addr);
/* The debug server's RAM read watch (debug/debug_server): psx_read_word reports watched words. */
extern int32_t g_ram_read_watch_active;
/* psx_read_word inline for a word of RAM while no read hook is armed (lockstep, shard capture,
 * read watch); every other read is psx_read_word itself. Same value, same effects. */
static inline uint32_t psx_read_word_inline(uint32_t addr) {
  if (PSX_LIKELY((addr & 0x1F800000u) == 0 && addr < 0xC0000000u &&
                 (g_ls_mode | g_ds_recording | g_ram_read_watch_active) == 0)) {
    uint32_t v;
    __builtin_memcpy(&v, g_psx_ram + (addr & PSX_RAM_MASK), 4);
    return v;
  }
  return psx_read_word(addr);
}

/* A word read of the I/O area at physical address phys. */
uint32_t mmio_read32(uint32_t phys);
/* The I_MASK write and its ring: core/irq/interrupts.h (the interrupt controller's registers). */

/* ---- mod memory ---------------------------------------------------------------------------
 * Two bump allocators outside the console's map: mod memory at guest 0x9F000000 (inside
 * expansion region 1) and the GPU-DMA region at 0x80F00000. 0 when the request does not fit,
 * len is 0, or align is not a power of two up to 4096. Nothing is ever freed. */
uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align);
/* A GPU list node address: its word in the allocated GPU-DMA region, else a RAM offset. */
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr);

/* ---- ordering-table hint cells kept for translated game code ------------------------------- */
void psx_lumen_note_wood_batch_ot(uint32_t addr);
void psx_lumen_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag);
uint32_t psx_lumen_wood_batch_ot(void);
void psx_lumen_note_sibling_ot_hint(uint32_t addr);
uint32_t psx_lumen_sibling_ot_hint(void);

/* ---- code integrity: kernel bodies ---------------------------------------------------------
 * The RAM copies of the BIOS kernel's translated functions run natively only while their bytes
 * equal the ROM's; the verdict is cached until RAM inside the body is written. */

typedef struct KernelBlessStats {
  uint64_t entries;
  uint64_t clean;
  uint64_t mismatch;
  uint64_t native_hits;
  uint64_t verifies;
  uint64_t invalidations;
} KernelBlessStats;

/* 1: the kernel body holding dispatch key entry may run natively; 0: leave it to RAM code. */
int psx_kernel_bless_dispatchable(uint32_t entry);
void kbless_note_write(uint32_t ram_offset);
/* Drops every verdict when [addr, addr + len) overlaps the kernel window. */
void psx_kernel_bless_note_range(uint32_t addr, uint32_t len);
void psx_kernel_bless_stats(KernelBlessStats *out);
/* Verifies, native runs and invalidations so far: unchanged while the bless did nothing. */
uint64_t psx_kernel_bless_events(void);
/* Native runs of blessed kernel bodies so far, and n more counted (the poll skip's periods). */
uint64_t psx_kernel_bless_native_hits(void);
void psx_kernel_bless_repeat_native_hits(uint64_t n);
void psx_kernel_bless_resync_after_restore(void);
/* Undecided switch, empty window, every verdict unknown. */
void psx_kernel_bless_reset_for_boot(void);

/* ---- code integrity: dirty-RAM pages and the game's text image ----------------------------- */

typedef struct TextExactMismatch {
  uint32_t range_lo;
  uint32_t range_len;
  uint32_t mismatch_addr;
  uint32_t live;
  uint32_t ref;
} TextExactMismatch;

/* Bumped whenever the dirty bitmap may have changed. The game's text bounds it is judged
 * against, g_text_image_lo and g_overlay_region_floor, are RAM code execution's (ramcode/dirty_ram.h). */
extern uint32_t g_dirty_ram_code_gen;
/* Bumped whenever the text image guard's verdict on game text may have changed without newly
 * marked code: every bus store into the image's range (CPU or DMA, whatever the value), the image
 * registered, blessed or its page bits cleared. A verdict kept with this and g_dirty_ram_code_gen
 * stays right while both are unchanged. */
extern uint64_t g_text_guard_gen;

void dirty_ram_mark_executable_range(uint32_t ram_offset, uint32_t len);
/* 1 when code at the RAM offset must not run as native code. */
int dirty_ram_is_dirty(uint32_t ram_offset);
/* 1 when PSX_SHELLWIN_INTERP leaves the shell window's RAM code (0x30000-0x5AFFF) to the interpreter. */
int dirty_ram_shell_window_interpreted(uint32_t ram_offset);
/* The game text that DMA marked while the EXE loaded is trusted again (once, at game start). */
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count);
void dirty_ram_reset_for_boot(void);

/* Registers the reference text image: the bytes are used in place and must stay valid. Returns
 * the end offset of the covered range, 0 when nothing was registered. */
uint32_t dirty_ram_register_text_image(uint32_t ram_offset, uint8_t *bytes, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t ram_offset);
/* pairs: count {guest address, length} pairs. */
int dirty_ram_text_native_ok_ranges(const uint32_t *pairs, int count);
int dirty_ram_text_native_ok_ranges_from(const uint32_t *pairs, int count);
/* Takes known-good bytes into the image; nonzero when it changed. */
int dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t len);
void dirty_ram_text_exact_mismatch_stats(uint64_t *total, TextExactMismatch *last);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
void dirty_ram_text_guard_resync_after_restore(void);

/* ---- code integrity: overlay watch ---------------------------------------------------------- */
void overlay_watch_set_range(uint32_t ram_offset, uint32_t len);
void overlay_watch_clear_range(uint32_t ram_offset, uint32_t len);
/* Sum of the write generations of the range's pages: a change means the code was rewritten. */
uint32_t overlay_watch_pagegen_sum(uint32_t ram_offset, uint32_t len);
void overlay_watch_invalidate_after_ram_restore(void);

/* ---- code integrity: the BIOS shell's RAM copy ------------------------------------------------ */
/* Bumped by every bus store into the watched range [lo, hi) (CPU or DMA, whatever the value), by
 * the range being set, when the switches are read again, and whenever RAM is replaced as a whole
 * (memory_init, a snapshot or boot state load). A
 * verdict on the range's bytes kept with this and g_dirty_ram_code_gen stays right while both are
 * unchanged. */
extern uint64_t g_shell_code_gen;
/* Watches [lo, hi) of RAM (the dispatcher's shell bodies); lo >= hi watches nothing. */
void shell_code_watch_set(uint32_t lo, uint32_t hi);

#ifdef __cplusplus
}
#endif
#endif
