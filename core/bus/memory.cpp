// The memory bus: the memories, address decoding, the public access functions with their
// lockstep, data-shard and diagnostic hooks, the RAM store path with its filters and side
// effects, the mod memory regions and the ordering-table hint cells. The I/O area is in
// memory_io.cpp, the code-integrity tracking in memory_integrity.cpp.
#include "core/bus/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dma/dma.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory_internal.h"
#include "core/cpu/poll_skip.h"
#include "debug/card_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "platform/platform.h"

extern "C" {
uint8_t g_psx_ram[PSX_RAM_SIZE];
uint32_t i_stat;
uint32_t i_mask;
uint64_t g_io_openbus_reads;
uint64_t g_io_openbus_writes;
uint64_t g_mmio_access_count;
uint64_t g_shadow_mmio_hits;
uint64_t g_vblank_ack_count;
uint64_t g_guest_store_count;
uint64_t g_kseg2_ignored_reads;
uint64_t g_kseg2_ignored_writes;
uint32_t g_bus_diag_hooks;
WordWatchEntry g_d44_ring[WORD_WATCH_SIZE];
uint64_t g_d44_seq;
}

namespace psxmem {
uint8_t scratchpad[PSX_SCRATCHPAD_SIZE];
uint8_t bios_rom[PSX_BIOS_SIZE];
}  // namespace psxmem

using namespace psxmem;

namespace {

constexpr uint32_t kCacheCtrlAddr = 0xFFFE0130u; // cache control, word access only
constexpr uint32_t kKseg2 = 0xC0000000u;
constexpr uint32_t kSrIsolateCache = 1u << 16;   // SR bit 16: stores go to the cache, not memory
constexpr uint32_t kModMemoryBase = 0x9F000000u; // guest address of mod memory (physical 0x1F000000)
constexpr uint32_t kModGpuDmaBase = 0x80F00000u; // guest address of the GPU-DMA region

uint32_t s_cache_ctrl;
const uint32_t s_no_sr = 0;        // stands for the status register until start-up gives it
const uint32_t *s_sr_ptr = &s_no_sr;
uint32_t s_bios_checksum;
int32_t s_ls_op_active; // a recorded access is being carried out (no nested recording)

uint8_t s_mod_memory[PSX_MOD_REGION_SIZE];
uint32_t s_mod_memory_used;
uint8_t s_mod_gpu_dma[PSX_MOD_REGION_SIZE];
uint32_t s_mod_gpu_dma_used;

// PSX_DUNE_CARD_EVCB_PROTECT: -1 until read, then 0 off or 1 on.
int8_t s_card_guard = -1;

// Ordering-table hints: the plain one, one per tag ("CODE", "GLOW", "BOX_"), the sibling one.
uint32_t s_ot_plain, s_ot_tagged[3], s_ot_sibling;

template <unsigned W> inline uint32_t ld(const uint8_t *p) {
  if constexpr (W == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else if constexpr (W == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return *p;
  }
}

template <unsigned W> inline void st(uint8_t *p, uint32_t v) {
  if constexpr (W == 4) {
    std::memcpy(p, &v, 4);
  } else if constexpr (W == 2) {
    const uint16_t h = (uint16_t)v;
    std::memcpy(p, &h, 2);
  } else {
    *p = (uint8_t)v;
  }
}

template <unsigned W> constexpr uint32_t all_ones() { return W == 4 ? 0xFFFFFFFFu : W == 2 ? 0xFFFFu : 0xFFu; }

inline bool is_ram(uint32_t addr) { return (addr & 0x1F800000u) == 0 && addr < kKseg2; }

// Isolation holds the CPU's stores only: the DMA controller writes memory whatever SR says.
inline bool cache_isolated() { return (*s_sr_ptr & kSrIsolateCache) != 0 && g_dma_exec_depth <= 0; }

// ---- decoding of everything but RAM and KSEG2 -------------------------------------------------

template <unsigned W> uint32_t read_other(uint32_t p) {
  const uint32_t lo24 = p & 0xFFFFFFu;
  if (lo24 >= 0xF00000u && lo24 - 0xF00000u + W <= s_mod_gpu_dma_used)
    return ld<W>(s_mod_gpu_dma + (lo24 - 0xF00000u));
  if (p < 0x1F000000u)
    return 0;
  if (p - 0x1F000000u + W <= s_mod_memory_used)
    return ld<W>(s_mod_memory + (p - 0x1F000000u));
  if (p < 0x1F800000u)
    return all_ones<W>(); // expansion region 1: nothing attached
  if (p < 0x1F800000u + PSX_SCRATCHPAD_SIZE)
    return ld<W>(scratchpad + (p & 0x3FFu));
  if (p >= 0x1F801000u && p < 0x1F804000u)
    return io_read(p, W);
  if (p >= 0x1FA00000u && p < 0x1FC00000u)
    return all_ones<W>(); // expansion region 3: nothing attached
  if (p >= 0x1FC00000u && p < 0x1FC00000u + PSX_BIOS_SIZE)
    return ld<W>(bios_rom + (p - 0x1FC00000u));
  return 0;
}

template <unsigned W> void write_other(uint32_t p, uint32_t value) {
  const uint32_t lo24 = p & 0xFFFFFFu;
  if (lo24 >= 0xF00000u && lo24 - 0xF00000u + W <= s_mod_gpu_dma_used) {
    st<W>(s_mod_gpu_dma + (lo24 - 0xF00000u), value);
    return;
  }
  if (p < 0x1F000000u)
    return;
  if (p - 0x1F000000u + W <= s_mod_memory_used) {
    st<W>(s_mod_memory + (p - 0x1F000000u), value);
    return;
  }
  if (p < 0x1F800000u)
    return;
  if (p < 0x1F800000u + PSX_SCRATCHPAD_SIZE) {
    uint8_t *d = scratchpad + (p & 0x3FFu);
    if (PSX_UNLIKELY(g_bus_diag_hooks & BUS_DIAG_TRACE_HOOKS))
      debug_server_trace_write_check(p, ld<W>(d), value, (int)W);
    st<W>(d, value);
    return;
  }
  if (p >= 0x1F801000u && p < 0x1F804000u)
    io_write(p, value, W);
  // BIOS ROM and the rest: dropped.
}

// ---- the RAM store path -----------------------------------------------------------------------

// Diagnostic hooks of a RAM store, in their order, each only while armed.
__attribute__((noinline)) void ram_store_diag(uint32_t off, uint32_t value, unsigned width) {
  const uint32_t hooks = g_bus_diag_hooks;
  if (hooks & BUS_DIAG_TRACE_HOOKS) {
    uint32_t old = 0;
    std::memcpy(&old, g_psx_ram + off, width);
    debug_server_trace_write_check(off, old, value, (int)width);
  }
  if (hooks & BUS_DIAG_PARITY_WRITES) {
    const uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc;
    parity_trace_note_write(off, width, pc);
  }
  if (hooks & BUS_DIAG_CARD_WRITES)
    (void)card_data_writes_check(off, value, (uint8_t)width);
}

__attribute__((noinline)) void clear_exec_page(uint32_t page) {
  clear_page_bit(g_dirty_ram_exec_page_bitmap, page);
  std::memset(&g_dirty_ram_exec_pc_bitmap[page * 32u], 0, 128);
  std::memset(&g_dirty_ram_dispatch_pc_bitmap[page * 32u], 0, 128);
}

bool card_guard_on() {
  if (s_card_guard < 0) {
    s_card_guard = psx_env_starts_with(PSX_ENV_DUNE_CARD_EVCB_PROTECT, '1') ? 1 : 0;
  }
  return s_card_guard > 0;
}

inline uint32_t ram_word(uint32_t off) { return ld<4>(g_psx_ram + off); }

// The store filters of word stores to RAM, in their order; true when the store is dropped.
__attribute__((noinline)) bool word_store_filtered(uint32_t off, uint32_t value) {
  const uint32_t pc = g_debug_last_store_pc;
  if (off < 0x10u && fntrace_is_game_started()) {
    // The BIOS's boot scratch words stay as the game left them.
    if (pc == 0xBFC10A00u)
      return true;
    static const uint32_t kZeroWordWriters[] = {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u,
                                                0xBFC0D634u, 0xBFC3EEB4u, 0xBFC405E4u, 0xBFC40788u, 0xBFC41C50u};
    if (off == 0)
      for (uint32_t w : kZeroWordWriters)
        if (pc == w)
          return true;
  }
  if (card_guard_on() && pc == 0xBFC117E4u && value == 0x2000u && off > 3u && off + 8u <= PSX_RAM_MASK &&
      fntrace_is_game_started()) {
    // A card event control block: keep its status at 0x4000 (enabled) against this one store.
    const uint32_t cls = ram_word(off + 4u);
    if (ram_word(off) == 0x4000u && ram_word(off - 4u) == 0xF0000011u && ram_word(off + 8u) == 0x2000u &&
        (cls == 4u || cls == 0x8000u || cls == 0x100u || cls == 0x200u || cls == 0x2000u))
      return true;
  }
  if (off == WORD_WATCH_OFFSET) {
    WordWatchEntry &e = g_d44_ring[g_d44_seq % WORD_WATCH_SIZE];
    e.seq = g_d44_seq;
    e.new_value = value;
    e.old_value = ram_word(off);
    e.store_pc = pc;
    e.dma_depth = g_dma_exec_depth;
    e.dma_channel = g_dma_cur_ch;
    e.dma_madr = g_dma_cur_madr;
    e.dma_bcr = g_dma_cur_bcr;
    e.frame = (uint32_t)s_frame_count;
    PSX_RELAXED_ADD(g_d44_seq, 1u);
  }
  return false;
}

// The side effects of a store into a page that some tracking watches, in their order.
template <unsigned W> __attribute__((noinline)) void ram_store_watched(uint32_t off, uint32_t value) {
  const uint32_t page = off >> 12;
  if (off <= 0xFFFFu)
    note_low_store(off);
  if (off - text_ref_lo < text_ref_hi - text_ref_lo)
    note_text_store(off, value, W);
  if (off - shell_watch_lo < shell_watch_hi - shell_watch_lo)
    ++g_shell_code_gen;
  if (page_bit(g_dirty_ram_exec_page_bitmap, page))
    clear_exec_page(page);
  if (page_bit(overlay_watch_bitmap, page))
    note_overlay_store(off, W);
}

// A RAM store with a filter, a diagnostic hook or a watched page to see to, in their order.
template <unsigned W> __attribute__((noinline)) void ram_store_slow(uint32_t off, uint32_t value) {
  if (g_bus_diag_hooks & BUS_DIAG_POLL_STORES) {
    // A store a repeated poll may make: the value already there, and nothing but the log sent it
    // here (no filter, watched page or other hook would have seen it).
    const uint32_t word = off >> 17, bit = 1u << ((off >> 12) & 31u);
    uint32_t other = (g_bus_diag_hooks & ~BUS_DIAG_POLL_STORES) |
                     ((store_watch_bitmap[word] | g_dirty_ram_exec_page_bitmap[word]) & bit);
    if constexpr (W == 4)
      other |= (uint32_t)(off < 0x10u) | (uint32_t)(off == WORD_WATCH_OFFSET) | (uint32_t)(s_card_guard != 0);
    psx_poll_skip_store(other == 0 && ld<W>(g_psx_ram + off) == (W == 4 ? value : value & ((1u << (8 * W)) - 1u)));
  }
  if constexpr (W == 4) {
    if (word_store_filtered(off, value))
      return;
  }
  if (g_bus_diag_hooks != 0)
    ram_store_diag(off, value, W);
  ram_store_watched<W>(off, value);
  st<W>(g_psx_ram + off, value);
}

// ---- loads and stores after the hooks ---------------------------------------------------------

template <unsigned W> inline uint32_t load(uint32_t addr) {
  if (PSX_LIKELY(is_ram(addr))) {
    const uint32_t off = addr & PSX_RAM_MASK;
    const uint32_t v = ld<W>(g_psx_ram + off);
    if constexpr (W == 4) {
      if (PSX_UNLIKELY(g_ram_read_watch_active))
        debug_server_trace_ram_read_watch(off, v);
    }
    return v;
  }
  if (PSX_UNLIKELY(addr >= kKseg2)) {
    if (W == 4 && addr == kCacheCtrlAddr)
      return s_cache_ctrl;
    PSX_RELAXED_ADD(g_kseg2_ignored_reads, 1u);
    return 0;
  }
  return read_other<W>(addr & 0x1FFFFFFFu);
}

template <unsigned W> __attribute__((noinline)) void store_other(uint32_t addr, uint32_t value) {
  if constexpr (W == 4) {
    if (addr >= kKseg2) {
      if (addr == kCacheCtrlAddr)
        s_cache_ctrl = value;
      else
        PSX_RELAXED_ADD(g_kseg2_ignored_writes, 1u);
      return;
    }
    if (cache_isolated())
      return;
  } else {
    if (cache_isolated())
      return;
    if (addr >= kKseg2) {
      // The cache control register takes a narrow store at its address whole; elsewhere dropped.
      if (addr == kCacheCtrlAddr)
        s_cache_ctrl = value;
      else
        PSX_RELAXED_ADD(g_kseg2_ignored_writes, 1u);
      return;
    }
  }
  write_other<W>(addr & 0x1FFFFFFFu, value);
}

// Every test a plain RAM store needs is folded into one branch; anything else is a tail call.
template <unsigned W> inline void store(uint32_t addr, uint32_t value) {
  PSX_RELAXED_ADD(g_guest_store_count, 1u);
  if (PSX_UNLIKELY(!is_ram(addr))) {
    store_other<W>(addr, value);
    return;
  }
  if (PSX_UNLIKELY(cache_isolated()))
    return;
  const uint32_t off = addr & PSX_RAM_MASK;
  const uint32_t word = off >> 17, bit = 1u << ((off >> 12) & 31u);
  uint32_t special = g_bus_diag_hooks | ((store_watch_bitmap[word] | g_dirty_ram_exec_page_bitmap[word]) & bit);
  if constexpr (W == 4)
    special |= (uint32_t)(off < 0x10u) | (uint32_t)(off == WORD_WATCH_OFFSET) | (uint32_t)(s_card_guard != 0);
  if (PSX_UNLIKELY(special != 0)) {
    ram_store_slow<W>(off, value);
    return;
  }
  st<W>(g_psx_ram + off, value);
}

inline bool ls_may_record() { return !s_ls_op_active && g_ls_suppress_record == 0 && g_dma_exec_depth <= 0; }

// ---- the public wrappers: lockstep, data-shard capture -----------------------------------------

template <unsigned W> __attribute__((noinline)) uint32_t guest_load_hooked(uint32_t addr) {
  if (g_ls_mode == 2)
    return psx_services.ls_read_hook(addr, (int)W, 0);
  if (g_ds_recording && g_dma_exec_depth == 0 && !psx_get_in_exception())
    psx_services.ds_note_read(addr, (int)W);
  if (g_ls_mode == 1 && ls_may_record()) {
    s_ls_op_active = 1;
    const uint32_t v = load<W>(addr);
    s_ls_op_active = 0;
    if (!psx_get_in_exception())
      psx_services.ls_read_hook(addr, (int)W, v);
    return v;
  }
  return load<W>(addr);
}

template <unsigned W> inline uint32_t guest_load(uint32_t addr) {
  if (PSX_UNLIKELY((g_ls_mode | g_ds_recording) != 0))
    return guest_load_hooked<W>(addr);
  return load<W>(addr);
}

template <unsigned W> __attribute__((noinline)) void guest_store_hooked(uint32_t addr, uint32_t value) {
  if (void (*flush)(uint32_t, uint32_t) = g_overlay_flush_pending_cycles)
    flush(addr, value);
  if (g_ls_mode == 2) {
    psx_services.ls_write_hook(addr, (int)W, value);
    return;
  }
  if (g_ds_recording) {
    if (g_dma_exec_depth > 0)
      psx_services.ds_note_dma_write();
    else if (!psx_get_in_exception())
      psx_services.ds_note_write(addr, (int)W);
  }
  if (g_ls_mode == 1 && ls_may_record()) {
    if (!psx_get_in_exception())
      psx_services.ls_write_hook(addr, (int)W, value);
    s_ls_op_active = 1;
    store<W>(addr, value);
    s_ls_op_active = 0;
    return;
  }
  store<W>(addr, value);
}

template <unsigned W> inline void guest_store(uint32_t addr, uint32_t value) {
  if (PSX_UNLIKELY(g_overlay_flush_pending_cycles != nullptr || (g_ls_mode | g_ds_recording) != 0)) {
    guest_store_hooked<W>(addr, value);
    return;
  }
  store<W>(addr, value);
}

// The plain RAM store of guest_store alone (no hook armed, RAM, the cache not isolated, no page
// or word the slow store watches), with the store's own address noted; false, with nothing done,
// for every other store.
template <unsigned W> inline int store_plain(uint32_t addr, uint32_t value, uint32_t pc) {
  if (g_overlay_flush_pending_cycles != nullptr || (g_ls_mode | g_ds_recording) != 0 || !is_ram(addr) ||
      cache_isolated())
    return 0;
  const uint32_t off = addr & PSX_RAM_MASK;
  const uint32_t word = off >> 17, bit = 1u << ((off >> 12) & 31u);
  uint32_t special = g_bus_diag_hooks | ((store_watch_bitmap[word] | g_dirty_ram_exec_page_bitmap[word]) & bit);
  if constexpr (W == 4)
    special |= (uint32_t)(off < 0x10u) | (uint32_t)(off == WORD_WATCH_OFFSET) | (uint32_t)(s_card_guard != 0);
  if (special != 0)
    return 0;
  g_debug_last_store_pc = pc;
  PSX_RELAXED_ADD(g_guest_store_count, 1u);
  st<W>(g_psx_ram + off, value);
  return 1;
}

// ---- mod memory -------------------------------------------------------------------------------

uint32_t bump_alloc(uint8_t *region, uint32_t &used, uint32_t len, uint32_t align, uint32_t base) {
  if (align == 0)
    align = 1;
  if (len == 0 || (align & (align - 1)) != 0 || align > 4096u)
    return 0;
  const uint32_t off = (used + align - 1) & ~(align - 1);
  if ((uint64_t)off + len > PSX_MOD_REGION_SIZE)
    return 0;
  std::memset(region + off, 0, len);
  used = off + len;
  return base + off;
}

bool ot_hint_valid(uint32_t addr) { return (addr & 3u) == 0 && addr >= 0x800F0000u && addr <= 0x800F7FFFu; }

} // namespace

uint32_t psxmem::mod_memory_used() { return s_mod_memory_used; }

extern "C" {

void memory_init(const char *bios_path) {
  std::memset(g_psx_ram, 0, sizeof g_psx_ram);
  std::memset(scratchpad, 0, sizeof scratchpad);
  io_reset();
  i_stat = 0;
  i_mask = 0;
  s_card_guard = -1;
  dirty_ram_reset_for_boot();
  psx_kernel_bless_reset_for_boot();

  std::FILE *f = bios_path ? plat_fopen_regular(bios_path) : nullptr;
  if (!f) {
    std::fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path ? bios_path : "(none)");
    std::exit(1);
  }
  const size_t got = std::fread(bios_rom, 1, PSX_BIOS_SIZE, f);
  std::fclose(f);
  if (got < PSX_BIOS_SIZE) {
    std::fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, (int)PSX_BIOS_SIZE);
    std::exit(1);
  }
  uint32_t sum = 0;
  for (uint32_t i = 0; i < PSX_BIOS_SIZE; i += 4)
    sum += ld<4>(bios_rom + i);
  s_bios_checksum = sum;
}

uint8_t *memory_get_ram_ptr(void) { return g_psx_ram; }
const uint8_t *memory_get_bios_ptr(void) { return bios_rom; }

void memory_install_cpu_access(CPUState *cpu) {
  cpu->read32 = psx_read_word;
  cpu->write32 = psx_write_word;
  cpu->read16 = psx_read_half;
  cpu->write16 = psx_write_half;
  cpu->read8 = psx_read_byte;
  cpu->write8 = psx_write_byte;
}
uint8_t *memory_get_scratchpad_ptr(void) { return scratchpad; }
void memory_clear_low_boot_scratch(void) { std::memset(g_psx_ram, 0, 16); }
void memory_set_sr_ptr(uint32_t *sr) { s_sr_ptr = sr ? sr : &s_no_sr; }
uint32_t memory_get_sr(void) { return *s_sr_ptr; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }

void memory_set_diag_hook(uint32_t bit, int on) {
  if (on)
    g_bus_diag_hooks |= bit;
  else
    g_bus_diag_hooks &= ~bit;
}

uint32_t memory_peek_word(uint32_t addr) {
  addr &= ~3u;
  if (is_ram(addr))
    return ld<4>(g_psx_ram + (addr & PSX_RAM_MASK));
  if (addr >= kKseg2)
    return 0;
  const uint32_t p = addr & 0x1FFFFFFFu;
  if (p >= 0x1F800000u && p < 0x1F800000u + PSX_SCRATCHPAD_SIZE)
    return ld<4>(scratchpad + (p & 0x3FFu));
  if (p >= 0x1FC00000u && p < 0x1FC00000u + PSX_BIOS_SIZE)
    return ld<4>(bios_rom + (p - 0x1FC00000u));
  return 0;
}

uint32_t psx_read_word(uint32_t addr) { return guest_load<4>(addr); }
uint32_t psx_read_half(uint32_t addr) { return guest_load<2>(addr); }
uint32_t psx_read_byte(uint32_t addr) { return guest_load<1>(addr); }
uint32_t psx_guest_read_word(uint32_t addr) { return guest_load<4>(addr); }
uint32_t psx_guest_read_half(uint32_t addr) { return guest_load<2>(addr); }
uint32_t psx_guest_read_byte(uint32_t addr) { return guest_load<1>(addr); }
void psx_write_word(uint32_t addr, uint32_t value) { guest_store<4>(addr, value); }
void psx_write_half(uint32_t addr, uint32_t value) { guest_store<2>(addr, value); }
void psx_write_byte(uint32_t addr, uint32_t value) { guest_store<1>(addr, value); }
int psx_write_word_plain(uint32_t addr, uint32_t value, uint32_t pc) { return store_plain<4>(addr, value, pc); }
int psx_write_half_plain(uint32_t addr, uint32_t value, uint32_t pc) { return store_plain<2>(addr, value, pc); }
int psx_write_byte_plain(uint32_t addr, uint32_t value, uint32_t pc) { return store_plain<1>(addr, value, pc); }

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
  return bump_alloc(s_mod_memory, s_mod_memory_used, len, align, kModMemoryBase);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
  return bump_alloc(s_mod_gpu_dma, s_mod_gpu_dma_used, len, align, kModGpuDmaBase);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t addr) {
  const uint32_t a = addr & 0xFFFFFCu;
  if (a >= 0xF00000u && a - 0xF00000u + 4u <= s_mod_gpu_dma_used)
    return a;
  return addr & 0x1FFFFCu;
}

void psx_lumen_note_wood_batch_ot(uint32_t addr) {
  if (ot_hint_valid(addr))
    s_ot_plain = addr;
}

void psx_lumen_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag) {
  if (!ot_hint_valid(addr))
    return;
  s_ot_plain = addr;
  static const uint32_t kTags[3] = {0x45444F43u /* "CODE" */, 0x574F4C47u /* "GLOW" */, 0x5F584F42u /* "BOX_" */};
  for (int i = 0; i < 3; ++i)
    if (tag == kTags[i])
      s_ot_tagged[i] = addr;
}

uint32_t psx_lumen_wood_batch_ot(void) {
  for (uint32_t h : s_ot_tagged)
    if (h)
      return h;
  return s_ot_plain;
}

void psx_lumen_note_sibling_ot_hint(uint32_t addr) {
  if (ot_hint_valid(addr))
    s_ot_sibling = addr;
}

uint32_t psx_lumen_sibling_ot_hint(void) { return s_ot_sibling; }

} // extern "C"
