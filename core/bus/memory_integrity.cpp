// Code integrity: whether translated code may run for a RAM address. Kernel-body verdicts
// against the ROM, dirty-RAM pages with the game's text image, and the overlay watch; fed by
// every RAM store of the bus and by the writers that place code in RAM.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory_internal.h"
#include "core/env_switches.h"
#include "core/psx_bios_backend.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"

extern "C" {
// The boot reset raises all three counters instead of zeroing them, so a verdict kept from before
// the reset cannot match a counter that has started over and pass as current.
uint32_t g_dirty_ram_code_gen;
uint64_t g_text_guard_gen;
uint64_t g_shell_code_gen;
}

namespace psxmem {
uint32_t dirty_ram_bitmap[PSX_PAGE_WORDS];
uint32_t overlay_watch_bitmap[PSX_PAGE_WORDS];
uint32_t text_ref_lo, text_ref_hi;
// A set bit means a store put bytes there that differ from the reference. It stays set even if a
// later store puts the old bytes back; from then on the page has to be compared byte by byte.
uint32_t text_modified_bitmap[PSX_PAGE_WORDS];
// Union of the overlay, text and shell watches plus the first 16 pages. refresh_store_watch
// derives it, so every change to one of those sources has to be followed by a call to it.
uint32_t store_watch_bitmap[PSX_PAGE_WORDS] = {0xFFFFu}; // the first 64 KiB always
uint32_t shell_watch_lo, shell_watch_hi;
}  // namespace psxmem

using namespace psxmem;

namespace {

// Size of the verdict array, which is indexed like psx_bios_kernel_bodies. A table with more
// bodies turns the bless off in kb_decide, which keeps the index in bounds.
constexpr uint32_t kMaxKernelBodies = 4096;
constexpr uint32_t kLowRamEnd = 0x10000u; // stores below this mark their page as code

// ---- kernel-body bless ----
int32_t kbless_enabled = -1; // -1 undecided, 0 off, 1 on
uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
uint8_t kbless_state[kMaxKernelBodies]; // 0 unknown, 1 clean, 2 diverged
// kb_set and kb_clear_all keep this equal to the number of nonzero entries in kbless_state.
// Writing the array any other way would make kbless_note_write skip verdicts it has to drop.
uint32_t s_kb_decided;                  // verdicts not 0: nothing to drop while this is 0
uint64_t kbless_verifies, kbless_mismatches, kbless_native_hits, kbless_invalidations;

// ---- dirty pages and the text image ----
uint8_t *s_text_image; // the registered reference bytes, null when none (dirty_ram_text_bless writes them)
// Latched by dirty_ram_text_native_ok after a failed comparison, so later queries on the page are
// refused without comparing again. A bless that changes the page's reference bytes or a guard
// reset clears it.
uint32_t text_diverged_bitmap[PSX_PAGE_WORDS];
uint64_t g_text_native_blocked;
uint32_t g_text_diverged_pages;
uint64_t g_text_exact_mismatches;
TextExactMismatch s_text_last_mismatch;
int8_t s_force_interp = -1, s_shellwin_interp = -1; // -1 until read

// ---- overlay watch ----
uint32_t overlay_page_gen[PSX_RAM_PAGES];

void forget_switches() {
  s_force_interp = s_shellwin_interp = -1;
  ++g_shell_code_gen; // the shell window's switch may read otherwise now
}

bool cached_env(int8_t &cache, PsxEnvSwitch s) {
  if (cache < 0) {
    // The callback puts both caches back to -1, so a switch changed by an environment reset is
    // read anew at the next query.
    psx_env_on_reset(forget_switches);
    cache = psx_env_on(s) ? 1 : 0;
  }
  return cache > 0;
}

// Pages [first, last] of a RAM range; the last is 511 when the range passes the end of RAM.
void page_span(uint32_t off, uint32_t len, uint32_t &first, uint32_t &last) {
  first = off >> 12;
  const uint64_t end = (uint64_t)off + len - 1;
  last = end > PSX_RAM_MASK ? PSX_RAM_PAGES - 1 : (uint32_t)(end >> 12);
}

uint32_t body_count() { return std::min(psx_bios_kernel_body_count, kMaxKernelBodies); }

// Only moves between 0 and nonzero change the count; replacing one decided verdict with another
// leaves it alone.
void kb_set(uint32_t i, uint8_t v) {
  if (kbless_state[i] == 0 && v != 0)
    ++s_kb_decided;
  else if (kbless_state[i] != 0 && v == 0)
    --s_kb_decided;
  kbless_state[i] = v;
}

// Forgets the verdicts without counting invalidations, for restores and boots. kb_drop_all_counted
// is the variant for RAM writes, whose drops must show up in psx_kernel_bless_events.
void kb_clear_all() {
  std::memset(kbless_state, 0, sizeof kbless_state);
  s_kb_decided = 0;
}

// Drops every verdict, counting those reset.
void kb_drop_all_counted() {
  if (s_kb_decided == 0)
    return;
  kbless_invalidations += s_kb_decided;
  kb_clear_all();
}

// Runs at the first dispatch query after start or a boot reset. No verdict can exist before it,
// which is why the write notes may ignore the undecided state.
void kb_decide() {
  const bool env_ok = !psx_env_starts_with(PSX_ENV_KERNEL_BLESS, '0');
  s_kb_lo = psx_bios_image.kernel_window_start;
  s_kb_span = psx_bios_image.kernel_window_end - psx_bios_image.kernel_window_start;
  s_kb_rom_off = psx_bios_image.kernel_rom_offset;
  // An empty window switches the bless off before its ROM offset is checked, so an image without a
  // kernel copy does not end the process below.
  if (psx_bios_image.kernel_window_start == psx_bios_image.kernel_window_end) {
    kbless_enabled = 0;
    return;
  }
  if ((uint64_t)s_kb_rom_off + s_kb_span > PSX_BIOS_SIZE) {
    std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                 s_kb_span, PSX_BIOS_SIZE);
    std::exit(1);
  }
  kbless_enabled = (env_ok && psx_bios_kernel_body_count <= kMaxKernelBodies) ? 1 : 0;
}

// The body's RAM bytes equal the ROM bytes they were copied from.
bool kb_body_matches(const PsxBiosKernelBody &b) {
  // The order of the tests matters: the first two make sure that body_end - s_kb_lo cannot wrap
  // below zero before it is compared with the span.
  if (b.body_start < s_kb_lo || b.body_end < b.body_start || b.body_end - s_kb_lo > s_kb_span)
    return false; // a body outside the window has nothing to compare with
  // The ROM offset moves in step with the RAM offset. With a window at 0x500 copied from ROM
  // 0x10000, a body at 0x600 is compared with ROM 0x10100.
  const uint32_t rom = s_kb_rom_off + (b.body_start - s_kb_lo);
  return std::memcmp(g_psx_ram + b.body_start, bios_rom + rom, b.body_end - b.body_start) == 0;
}

// True when [addr, addr + len) (end saturating) overlaps the kernel window.
bool kb_overlaps(uint32_t addr, uint32_t len) {
  const uint64_t end = std::min<uint64_t>((uint64_t)addr + len, 0xFFFFFFFFu);
  return addr < (uint64_t)s_kb_lo + s_kb_span && end > s_kb_lo;
}

// Drops all verdicts, not just those of bodies the range touches; the others are simply verified
// again at their next dispatch.
void kb_note_range(uint32_t addr, uint32_t len) {
  const uint32_t n = psx_bios_kernel_body_count;
  if (kbless_enabled != 1 || len == 0 || n == 0 || n > kMaxKernelBodies || !kb_overlaps(addr, len))
    return;
  kb_drop_all_counted();
}

void clear_text_guard() {
  ++g_text_guard_gen;
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_diverged_pages = 0;
}

// The whole range must lie inside the registered image, since both pointers are formed without a
// check. *first_diff is written only on a mismatch, and the scan for it ends because memcmp has
// already found a difference.
bool text_matches(uint32_t off, uint32_t len, uint32_t *first_diff) {
  const uint8_t *live = g_psx_ram + off;
  const uint8_t *ref = s_text_image + (off - text_ref_lo);
  if (std::memcmp(live, ref, len) == 0)
    return true;
  if (first_diff) {
    uint32_t i = 0;
    while (live[i] == ref[i])
      ++i;
    *first_diff = i;
  }
  return false;
}

// Algorithms of the native-ok pair check: a pair's pages pass without comparing.
bool pair_pages_trusted(uint32_t a, uint32_t len) {
  uint32_t first, last;
  page_span(a, len, first, last);
  for (uint32_t p = first; p <= last; ++p)
    if (page_bit(text_modified_bitmap, p) || dirty_ram_is_dirty(p << 12))
      return false;
  return true;
}

void watch_pages(uint32_t off, uint32_t len, bool on) {
  if (len == 0 || off > PSX_RAM_MASK)
    return;
  uint32_t first, last;
  page_span(off, len, first, last);
  for (uint32_t p = first; p <= last; ++p)
    on ? set_page_bit(overlay_watch_bitmap, p) : clear_page_bit(overlay_watch_bitmap, p);
  refresh_store_watch();
}

// All pairs must pass. The first bad one ends the check, so a call adds at most one to the blocked
// count. Unlike dirty_ram_text_native_ok, this neither reads nor sets the diverged bits: each call
// judges the current bytes of exactly the given ranges.
int native_ok_ranges(const uint32_t *pairs, int count) {
  if (!s_text_image || !pairs || count <= 0)
    return 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t a = pairs[2 * i] & 0x1FFFFFFFu;
    const uint32_t len = pairs[2 * i + 1];
    // The mask strips the segment bits, so 0x80012000 becomes 0x12000. Comparing the room left
    // with len, instead of a + len with the end, cannot overflow for a huge len.
    bool ok = len != 0 && a >= text_ref_lo && a < text_ref_hi && text_ref_hi - a >= len;
    if (ok && !pair_pages_trusted(a, len)) {
      uint32_t diff = 0;
      if (!text_matches(a, len, &diff)) {
        ++g_text_exact_mismatches;
        s_text_last_mismatch = {a, len, a + diff, g_psx_ram[a + diff], s_text_image[a + diff - text_ref_lo]};
        ok = false;
      }
    }
    if (!ok) {
      ++g_text_native_blocked;
      return 0;
    }
  }
  return 1;
}

} // namespace

namespace psxmem {

// Rebuilds the bitmap from its sources instead of editing single bits, so ending an overlay watch
// on a page that also holds game text or shell code keeps that page watched.
void refresh_store_watch() {
  for (uint32_t i = 0; i < PSX_PAGE_WORDS; ++i)
    store_watch_bitmap[i] = overlay_watch_bitmap[i];
  store_watch_bitmap[0] |= 0xFFFFu;
  if (text_ref_hi > text_ref_lo)
    for (uint32_t p = text_ref_lo >> 12; p <= (text_ref_hi - 1) >> 12; ++p)
      set_page_bit(store_watch_bitmap, p);
  if (shell_watch_hi > shell_watch_lo)
    for (uint32_t p = shell_watch_lo >> 12; p <= (shell_watch_hi - 1) >> 12; ++p)
      set_page_bit(store_watch_bitmap, p);
}

// Takes offsets below 0x10000 only, so the shift stays under 16 and word 0 is enough. The
// generation rises only when a page is newly marked, so repeated stores to kernel data do not void
// verdicts kept elsewhere.
void note_low_store(uint32_t offset) {
  const uint32_t bit = 1u << (offset >> 12);
  if (!(dirty_ram_bitmap[0] & bit)) {
    dirty_ram_bitmap[0] |= bit;
    ++g_dirty_ram_code_gen;
  }
  kbless_note_write(offset);
}

// The offset must not lie below text_ref_lo. The generation rises even when the stored bytes equal
// the reference, because the store may have put back a byte that differed before.
void note_text_store(uint32_t offset, uint32_t value, unsigned width) {
  ++g_text_guard_gen;
  if (offset + width > text_ref_hi)
    return;
  if (std::memcmp(&value, s_text_image + (offset - text_ref_lo), width) != 0)
    set_page_bit(text_modified_bitmap, offset >> 12);
}

// The page generation rises before the loader is told, so a sum taken during those calls already
// includes this store.
void note_overlay_store(uint32_t offset, unsigned width) {
  ++overlay_page_gen[offset >> 12];
  psx_services.overlay_loader_note_code_write();
  psx_services.overlay_loader_active_write_check(offset, (int)width);
}

} // namespace psxmem

extern "C" {

// ---- kernel-body bless ------------------------------------------------------------------------

int psx_kernel_bless_dispatchable(uint32_t entry) {
  if (kbless_enabled < 0)
    kb_decide();
  // The unsigned subtraction tests both ends at once: an entry below the window wraps to a huge
  // value and fails as well.
  if (kbless_enabled != 1 || entry - s_kb_lo >= s_kb_span)
    return 0;
  const PsxBiosKernelBody *t = psx_bios_kernel_bodies;
  if (!t)
    return 0;
  // Binary search, so the table must be sorted by ascending key. The index found also selects the
  // body's verdict.
  uint32_t lo = 0, hi = psx_bios_kernel_body_count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t[mid].key > entry)
      hi = mid;
    else if (t[mid].key < entry)
      lo = mid + 1;
    else {
      switch (kbless_state[mid]) {
      case 1:
        ++kbless_native_hits;
        return 1;
      case 2:
        return 0;
      default:
        // The bytes are compared once and the result is kept, a mismatch too, so a patched body
        // costs no further comparison until a write inside it resets the verdict.
        ++kbless_verifies;
        if (kb_body_matches(t[mid])) {
          kb_set(mid, 1);
          ++kbless_native_hits;
          return 1;
        }
        ++kbless_mismatches;
        kb_set(mid, 2);
        return 0;
      }
    }
  }
  return 0;
}

void kbless_note_write(uint32_t ram_offset) {
  const uint32_t n = psx_bios_kernel_body_count;
  // The scan below is linear over all bodies, so the cheap tests come first; with no verdict
  // decided, a kernel store ends here.
  if (kbless_enabled != 1 || s_kb_decided == 0 || ram_offset - s_kb_lo >= s_kb_span || n == 0 || n > kMaxKernelBodies ||
      !psx_bios_kernel_bodies)
    return;
  // Does not stop at the first hit, so if bodies overlap, each one holding the offset loses its
  // verdict.
  for (uint32_t i = 0; i < n; ++i) {
    const PsxBiosKernelBody &b = psx_bios_kernel_bodies[i];
    if (kbless_state[i] != 0 && b.body_start <= ram_offset && ram_offset < b.body_end) {
      kb_set(i, 0);
      ++kbless_invalidations;
    }
  }
}

void psx_kernel_bless_note_range(uint32_t addr, uint32_t len) {
  // Raised before and apart from the kernel check, so it also happens when the bless is off or the
  // range misses the kernel window.
  ++g_shell_code_gen; // called where RAM was written past the bus
  kb_note_range(addr, len);
}

void psx_kernel_bless_stats(KernelBlessStats *out) {
  if (!out)
    return;
  *out = KernelBlessStats{};
  out->entries = psx_bios_kernel_body_count;
  for (uint32_t i = 0, n = body_count(); i < n; ++i) {
    out->clean += kbless_state[i] == 1;
    out->mismatch += kbless_state[i] == 2;
  }
  out->native_hits = kbless_native_hits;
  out->verifies = kbless_verifies;
  out->invalidations = kbless_invalidations;
}

uint64_t psx_kernel_bless_events(void) {
  return kbless_verifies + kbless_native_hits + kbless_invalidations;
}

uint64_t psx_kernel_bless_native_hits(void) { return kbless_native_hits; }
void psx_kernel_bless_repeat_native_hits(uint64_t n) { kbless_native_hits += n; }

void psx_kernel_bless_resync_after_restore(void) { kb_clear_all(); }

// Back to undecided, so the next dispatch reads the switch and the image's window again. The
// statistics keep their totals.
void psx_kernel_bless_reset_for_boot(void) {
  kbless_enabled = -1;
  s_kb_lo = s_kb_span = s_kb_rom_off = 0;
  kb_clear_all();
}

// ---- dirty-RAM pages --------------------------------------------------------------------------

void dirty_ram_mark_executable_range(uint32_t ram_offset, uint32_t len) {
  if (len == 0 || ram_offset > PSX_RAM_MASK)
    return;
  kb_note_range(ram_offset, len);
  uint32_t first, last;
  page_span(ram_offset, len, first, last);
  for (uint32_t p = first; p <= last; ++p)
    set_page_bit(dirty_ram_bitmap, p);
  ++g_dirty_ram_code_gen;
}

// The page bit is consulted last. Everything from the overlay floor up, and everything between 64
// KiB and the start of the text, counts as dirty whatever its bit says. The first 64 KiB are
// exempt from the force-interpreter switch.
int dirty_ram_is_dirty(uint32_t ram_offset) {
  if (ram_offset > PSX_RAM_MASK)
    return 0;
  if (ram_offset > 0xFFFFu && cached_env(s_force_interp, PSX_ENV_FORCE_INTERP))
    return 1;
  if (dirty_ram_shell_window_interpreted(ram_offset))
    return 1;
  if (ram_offset >= g_overlay_region_floor)
    return 1;
  if (ram_offset > 0xFFFFu && ram_offset < g_text_image_lo)
    return 1;
  return page_bit(dirty_ram_bitmap, ram_offset >> 12) ? 1 : 0;
}

int dirty_ram_shell_window_interpreted(uint32_t ram_offset) {
  return ram_offset >= 0x30000u && ram_offset <= 0x5AFFFu && cached_env(s_shellwin_interp, PSX_ENV_SHELLWIN_INTERP);
}

void dirty_ram_clear_image_baseline(void) {
  // Pages below 64 KiB keep their bits, which record stores to low RAM. A floor inside a page
  // clears that whole page: a floor of 0x90800 clears page 0x90, yet offsets from 0x90800 up stay
  // dirty through the floor test in dirty_ram_is_dirty.
  const uint32_t from = std::max(g_text_image_lo, kLowRamEnd);
  const uint32_t to = std::min(g_overlay_region_floor, PSX_RAM_SIZE);
  if (g_overlay_region_floor <= kLowRamEnd || from >= to)
    return;
  for (uint32_t p = from >> 12; p <= (to - 1) >> 12; ++p)
    clear_page_bit(dirty_ram_bitmap, p);
  ++g_dirty_ram_code_gen;
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < PSX_PAGE_WORDS ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap_word_count(void) { return PSX_PAGE_WORDS; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count) {
  // With fewer than 16 words the remaining pages keep their bits; surplus words are ignored.
  if (words)
    std::memcpy(dirty_ram_bitmap, words, std::min(count, PSX_PAGE_WORDS) * sizeof(uint32_t));
  ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_boot(void) {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  clear_text_guard();
  std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
  std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  s_force_interp = s_shellwin_interp = -1;
  // The registered text image and the shell range survive this reset, so the rebuilt watch still
  // covers their pages.
  refresh_store_watch();
  ++g_dirty_ram_code_gen;
  ++g_shell_code_gen;
}

// ---- the game's text image --------------------------------------------------------------------

uint32_t dirty_ram_register_text_image(uint32_t ram_offset, uint8_t *bytes, uint32_t size) {
  if (size == 0 || ram_offset > PSX_RAM_MASK || !bytes)
    return 0;
  s_text_image = bytes;
  text_ref_lo = ram_offset;
  // The end is exclusive and cut at the end of RAM, so comparisons against live RAM stay inside
  // it.
  text_ref_hi = ram_offset + std::min(size, PSX_RAM_SIZE - ram_offset);
  g_text_native_blocked = 0;
  g_text_exact_mismatches = 0;
  s_text_last_mismatch = TextExactMismatch{};
  clear_text_guard();
  refresh_store_watch();
  return text_ref_hi;
}

int dirty_ram_text_image_registered(void) { return s_text_image != nullptr; }

int dirty_ram_text_native_ok(uint32_t ram_offset) {
  if (s_text_image && ram_offset >= text_ref_lo && ram_offset < text_ref_hi) {
    const uint32_t page = ram_offset >> 12;
    if (page_bit(text_diverged_bitmap, page)) {
      ++g_text_native_blocked;
      return 0;
    }
    // Fast path: an unmodified, undirtied page needs no comparison. Otherwise up to 256 bytes from
    // this offset decide, fewer near the end of the image.
    if (!page_bit(text_modified_bitmap, page) && !dirty_ram_is_dirty(ram_offset))
      return 1;
    if (text_matches(ram_offset, std::min(256u, text_ref_hi - ram_offset), nullptr))
      return 1;
    // One mismatch condemns the whole page, including offsets whose own bytes still match.
    ++g_text_diverged_pages;
    set_page_bit(text_diverged_bitmap, page);
    ++g_text_native_blocked;
    return 0;
  }
  if (ram_offset > PSX_RAM_MASK)
    return 1;
  return !dirty_ram_is_dirty(ram_offset);
}

int dirty_ram_text_native_ok_ranges(const uint32_t *pairs, int count) { return native_ok_ranges(pairs, count); }
int dirty_ram_text_native_ok_ranges_from(const uint32_t *pairs, int count) { return native_ok_ranges(pairs, count); }

int dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t len) {
  if (!s_text_image || !bytes || len == 0)
    return 0;
  const uint32_t a = address & 0x1FFFFFFFu;
  const uint64_t end = (uint64_t)a + len;
  // Clips the input to the image. With an image at 0x10000, address 0x8000F000 and len 0x2000 give
  // 0x10000 to 0x11000, and the source skips its first 0x1000 bytes.
  const uint32_t lo = std::max(a, text_ref_lo);
  const uint32_t hi = (uint32_t)std::min<uint64_t>(end, text_ref_hi);
  if (lo >= hi)
    return 0;
  const uint8_t *src = bytes + (lo - a);
  uint8_t *dst = s_text_image + (lo - text_ref_lo);
  if (std::memcmp(dst, src, hi - lo) == 0)
    return 0;
  std::memmove(dst, src, hi - lo);
  ++g_text_guard_gen;
  // Only the diverged latch is lifted. The modified bits stay, so the next query compares live RAM
  // with the new reference instead of trusting the page.
  for (uint32_t p = lo >> 12; p <= (hi - 1) >> 12; ++p)
    clear_page_bit(text_diverged_bitmap, p);
  return 1;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t *total, TextExactMismatch *last) {
  if (total)
    *total = g_text_exact_mismatches;
  if (last)
    *last = s_text_last_mismatch;
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < PSX_PAGE_WORDS ? text_modified_bitmap[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < PSX_PAGE_WORDS ? text_diverged_bitmap[i] : 0; }
void dirty_ram_text_guard_resync_after_restore(void) { clear_text_guard(); }

// ---- overlay watch ----------------------------------------------------------------------------

void overlay_watch_set_range(uint32_t ram_offset, uint32_t len) { watch_pages(ram_offset, len, true); }
void overlay_watch_clear_range(uint32_t ram_offset, uint32_t len) { watch_pages(ram_offset, len, false); }

// Useful only for comparing with an earlier sum of the same range. Generations belong to whole
// pages, so a store beside the range but on one of its pages changes the sum too.
uint32_t overlay_watch_pagegen_sum(uint32_t ram_offset, uint32_t len) {
  if (len == 0 || ram_offset > PSX_RAM_MASK)
    return 0;
  uint32_t first, last, sum = 0;
  page_span(ram_offset, len, first, last);
  for (uint32_t p = first; p <= last; ++p)
    sum += overlay_page_gen[p];
  return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
  ++g_shell_code_gen;
  // Raised rather than zeroed, so sums kept from before the restore no longer match: a three-page
  // range's sum grows by 3.
  for (uint32_t &g : overlay_page_gen)
    ++g;
  psx_services.overlay_loader_note_code_write();
  clear_text_guard();
  kb_clear_all();
  psx_services.overlay_loader_resync_validation_after_restore();
}

// ---- the shell's RAM copy ----------------------------------------------------------------------

void shell_code_watch_set(uint32_t lo, uint32_t hi) {
  shell_watch_lo = std::min(lo, PSX_RAM_SIZE);
  // A reversed range collapses to an empty one at lo, so refresh_store_watch adds no pages for it.
  shell_watch_hi = std::max(shell_watch_lo, std::min(hi, PSX_RAM_SIZE));
  ++g_shell_code_gen;
  refresh_store_watch();
}

} // extern "C"
