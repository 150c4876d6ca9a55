// The shared state and rules of the text translation: its four source files and its tests use
// these; nothing else does.
//
//   text_xlate.cpp          the tables: files, decoders, the load, the language
//   text_xlate_hook.cpp     the dispatch hook: record walk, capture, substitution on the stack
//   text_xlate_inplace.cpp  the in-place passes: glyph labels, messages, separators
//   text_xlate_report.cpp   VRAM patches on upload and the status report
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mods/text_xlate.h"

namespace FerruleV4 {

// How a text record ends in guest memory.
enum class Term : uint8_t { none = 0, nul = 1, ffff = 2 };

struct XlateEntry {
  std::string text; // UTF-8, never empty
  Term term = Term::nul;
};

struct MsgInplace {
  uint32_t addr = 0;
  std::vector<uint8_t> src;
  std::string text;
  Term term = Term::nul;
  bool done = false;
};

struct GlyphLabel {
  uint32_t addr = 0;
  uint32_t width = 0; // bytes the label may occupy
  std::vector<uint8_t> src;
  std::string text;
  bool patched = false;
};

struct VramPatch {
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::vector<uint16_t> src; // w * h, row-major
  std::vector<uint16_t> rep; // w * h, row-major
  uint64_t applied = 0;
};

struct MsgSep {
  uint32_t addr = 0;
  bool done = false;
};

// One captured text of the inventory.
inline constexpr size_t kCaptureBytes = 96;
struct CapturedText {
  uint8_t first[kCaptureBytes] = {};
  uint8_t copied = 0;
  uint16_t len = 0;
  uint32_t addr = 0;
  uint32_t pc = 0;
  uint32_t ra = 0;
  uint64_t count = 0;
  Term term = Term::nul;
  bool translated = false;
};

inline constexpr size_t kInventoryMax = 60000; // records the inventory ever holds
inline constexpr size_t kRecordMax = 511;      // text bytes of a record before its terminator
inline constexpr size_t kCopyMax = 512;        // bytes of a substituted copy before its terminator
inline constexpr uint32_t kScratchSlots = 32;
inline constexpr uint32_t kScratchSpan = 516;  // bytes after a ring address taken as a recent copy
inline constexpr uint32_t kPassEvery = 512;    // calls between two runs of the in-place passes

// The whole state; one per process. g_mtx guards everything but the atomics.
struct XlateState {
  std::mutex mtx;
  std::unordered_map<uint64_t, XlateEntry> table;
  std::vector<MsgInplace> msg_inplace;
  std::vector<GlyphLabel> glyph_labels;
  std::vector<VramPatch> vram_patches;
  std::vector<MsgSep> msg_seps;
  // Records not yet written, read without the lock by the hook before it takes it for a pass.
  std::atomic<int> glyph_pending{0}, msg_inplace_pending{0}, msg_sep_pending{0};
  std::atomic<int> vram_patch_n{0};
  std::string dir;
  std::string lang = "en";
  std::atomic<bool> capture_on{false};
  std::atomic<bool> apply_armed{false};
  std::unordered_map<uint64_t, CapturedText> inv;
  uint32_t scratch_ring[kScratchSlots] = {};
  std::atomic<uint32_t> scratch_pos{0};
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> hits{0};
};
XlateState &xlate_state();

// ---- text_xlate.cpp ----------------------------------------------------------------------------
// 64-bit FNV-1a from the basis 0x14650fb0739d0383.
uint64_t text_hash(const uint8_t *bytes, size_t n);
// Two hex digits a byte; any other character gives nothing, an odd last digit is ignored.
std::vector<uint8_t> hex_to_bytes(std::string_view hex);
// Byte hex taken two bytes a halfword, low byte first; an odd or zero byte count gives nothing.
std::vector<uint16_t> hex_to_halfwords(std::string_view hex);
// Empty, "jp" and "off" keep the game's own text.
bool language_applies(std::string_view lang);
// The load; the caller holds the lock.
void load_tables_locked();

// ---- text_xlate_hook.cpp -----------------------------------------------------------------------
// Guest addressing: p reaches RAM when (p & 0x1F800000) is 0, at offset p & 0x1FFFFF.
inline bool in_window(uint32_t p) { return (p & 0x1F800000u) == 0; }
// n bytes from p (n >= 1) lie in one piece of the window.
inline bool range_in_window(uint32_t p, uint64_t n) {
  const uint64_t last = (uint64_t)p + n - 1;
  return n >= 1 && n <= 0x800000u && last <= 0xFFFFFFFFu && in_window(p) && in_window((uint32_t)last) &&
         (p & 0xE0000000u) == ((uint32_t)last & 0xE0000000u);
}
inline uint8_t ram_byte(const uint8_t *ram, uint32_t p) { return ram[p & 0x1FFFFFu]; }
// Writes bytes at guest p one by one through the RAM mask (a range may cross a mirror's end).
void ram_write(uint8_t *ram, uint32_t p, const uint8_t *bytes, size_t n);
// The n bytes at guest p equal want.
bool ram_equals(const uint8_t *ram, uint32_t p, const std::vector<uint8_t> &want);
// Reports n written bytes from guest p to the RAM-code tracker, on 29 address bits.
void ram_bless(uint8_t *ram, uint32_t p, uint32_t n);

bool sj_read_record(const uint8_t *ram, uint32_t p, uint8_t out[kCopyMax], size_t &len, Term &term);
bool sj_capture_worthy(const uint8_t *b, size_t len);
// The Shift-JIS code of one character (U+FF01..U+FF5E as ASCII; everything unmapped 0x8140).
uint16_t sj_fullwidth(uint32_t c);
// Calls each(code point) for every character of UTF-8 text; a broken sequence is one 0xFFFD.
template <typename F>
void utf8_each(std::string_view s, F each) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = (uint8_t)s[i];
    size_t n = b < 0x80 ? 1 : b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 0;
    if (n == 0 || i + n > s.size()) {
      each(0xFFFDu);
      ++i;
      continue;
    }
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : b & 0x0Fu;
    for (size_t k = 1; k < n; ++k)
      c = c << 6 | ((uint8_t)s[i + k] & 0x3Fu);
    each(c);
    i += n;
  }
}
// Appends the full-width Shift-JIS form of UTF-8 text; 0x0A, 0x0C and 0x0D stay single bytes.
void sj_transcode(std::string_view text, std::vector<uint8_t> &out);
// Forgets the two switches read from the environment (tests).
void xlate_switches_forget();

// ---- text_xlate_inplace.cpp --------------------------------------------------------------------
// The three passes, each under the lock while something is pending.
void inplace_passes_run(uint8_t *ram);

// ---- text_xlate_report.cpp ---------------------------------------------------------------------
int vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force);

} // namespace FerruleV4
