// The dispatch hook of the text translation: at every guest function entry, each of a0 to a3 that
// points at a Shift-JIS text record is captured for the report and, when the tables translate it,
// pointed at a translated copy written below the guest stack pointer.
#include "mods/text_xlate_internal.h"

#include "core/bus/memory.h"
#include "core/env_switches.h"

namespace FerruleV4 {

namespace {

constexpr uint32_t kStackFloor = 0x80001000u; // a stack pointer below this is not a game's stack
constexpr uint32_t kCopyBelowSp = 0x900u;     // the first copy of a call starts this far below sp

bool lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail_byte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// A byte a text record may start with: printable ASCII, a lead byte or half-width katakana.
bool text_start(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC); }

// PSX_XLATE_ALLOW_NUL and PSX_XLATE_LE, read on first use: -1 unread, else 0 or 1.
std::atomic<int> s_allow_nul{-1}, s_low_first{-1};
bool env_switch(std::atomic<int> &cache, PsxEnvSwitch s) {
  int v = cache.load(std::memory_order_relaxed);
  if (v < 0) {
    v = psx_env_starts_with(s, '1') ? 1 : 0;
    cache.store(v, std::memory_order_relaxed);
    psx_env_on_reset(xlate_switches_forget);
  }
  return v != 0;
}

// p lies inside one of the recent copies.
bool in_recent_copy(const XlateState &st, uint32_t p) {
  for (uint32_t s : st.scratch_ring)
    if (s - 1u < p && p < s + kScratchSpan) return true; // s = 0 never matches: s - 1 is the maximum
  return false;
}

// The record starts right after a terminator or at the window's start.
bool at_boundary(const uint8_t *ram, uint32_t p) {
  if (!in_window(p - 1) || ram_byte(ram, p - 1) == 0x00) return true;
  return in_window(p - 2) && ram_byte(ram, p - 2) == 0xFF && ram_byte(ram, p - 1) == 0xFF;
}

void capture(XlateState &st, uint64_t hash, const uint8_t *rec, size_t len, Term term, uint32_t p, uint32_t pc,
             uint32_t ra) {
  std::lock_guard<std::mutex> hold(st.mtx);
  auto it = st.inv.find(hash);
  if (it != st.inv.end()) {
    it->second.addr = p;
    it->second.pc = pc;
    it->second.ra = ra;
    ++it->second.count;
    return;
  }
  if (st.inv.size() >= kInventoryMax) return;
  CapturedText c;
  c.copied = (uint8_t)(len < kCaptureBytes ? len : kCaptureBytes);
  for (size_t i = 0; i < c.copied; ++i)
    c.first[i] = rec[i];
  c.len = (uint16_t)len;
  c.addr = p;
  c.pc = pc;
  c.ra = ra;
  c.count = 1;
  c.term = term;
  c.translated = st.table.count(hash) != 0;
  st.inv.emplace(hash, c);
}

// A nul-ended record holding a control byte other than 0x0A and 0x10 is not the game's plain text.
bool control_bytes_allowed(const uint8_t *b, size_t len) {
  for (size_t i = 0; i < len;) {
    if (lead_byte(b[i])) {
      if (i + 1 >= len) return true;
      if (trail_byte(b[i + 1])) {
        i += 2;
        continue;
      }
    }
    if (b[i] <= 0x1F && b[i] != 0x0A && b[i] != 0x10) return false;
    ++i;
  }
  return true;
}

// The translated copy's bytes, without the terminator: empty when nothing is substituted.
std::vector<uint8_t> copy_bytes(const std::string &text, Term end) {
  std::vector<uint8_t> sj, out;
  sj_transcode(text, sj);
  out.reserve(sj.size());
  for (uint8_t b : sj) {
    if (b == 0x0C) {
      out.push_back(0x30);
      out.push_back(0xFC);
    } else if (b == 0x0D) {
      out.push_back(0x10);
      out.push_back(0xFC);
    } else if (b == 0x0A) {
      if (end == Term::ffff) {
        out.push_back(0xFE);
        out.push_back(0xFF);
      }
    } else {
      out.push_back(b);
    }
  }
  return out;
}

} // namespace

void xlate_switches_forget() {
  s_allow_nul = -1;
  s_low_first = -1;
}

void ram_write(uint8_t *ram, uint32_t p, const uint8_t *bytes, size_t n) {
  for (size_t i = 0; i < n; ++i)
    ram[(p + (uint32_t)i) & 0x1FFFFFu] = bytes[i];
}

bool ram_equals(const uint8_t *ram, uint32_t p, const std::vector<uint8_t> &want) {
  for (size_t i = 0; i < want.size(); ++i)
    if (ram_byte(ram, p + (uint32_t)i) != want[i]) return false;
  return true;
}

void ram_bless(uint8_t *ram, uint32_t p, uint32_t n) {
  // In pieces that stay inside the RAM array: a range may run over a mirror's end.
  while (n > 0) {
    const uint32_t off = p & 0x1FFFFFu;
    const uint32_t piece = n < 0x200000u - off ? n : 0x200000u - off;
    dirty_ram_text_bless(p & 0x1FFFFFFFu, ram + off, piece);
    p += piece;
    n -= piece;
  }
}

bool sj_read_record(const uint8_t *ram, uint32_t p, uint8_t out[kCopyMax], size_t &len, Term &term) {
  if (!in_window(p) || !text_start(ram_byte(ram, p))) return false;
  size_t n = 0, chars = 0, doubles = 0;
  term = Term::nul;
  for (uint32_t a = p;;) {
    if (!in_window(a)) break;
    const uint8_t b = ram_byte(ram, a);
    if (b == 0x00) break;
    const bool next_in = in_window(a + 1);
    const uint8_t nb = next_in ? ram_byte(ram, a + 1) : 0;
    if (b == 0xFF && next_in && nb == 0xFF) {
      term = Term::ffff;
      break;
    }
    const size_t step = lead_byte(b) && next_in && trail_byte(nb) ? 2 : 1;
    if (n + step > kRecordMax) return false; // the text before the terminator is at most 511 bytes
    out[n] = b;
    if (step == 2) {
      out[n + 1] = nb;
      ++chars;
      ++doubles;
    } else if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) {
      ++chars;
    }
    n += step;
    a += (uint32_t)step;
  }
  len = n;
  return doubles >= 2 || chars >= 3;
}

bool sj_capture_worthy(const uint8_t *b, size_t len) {
  if (len <= 3) return false;
  size_t chars = 0, common = 0, kana = 0;
  for (size_t i = 0; i + 1 < len;) {
    const uint8_t l = b[i], t = b[i + 1];
    if (!lead_byte(l) || !trail_byte(t)) {
      ++i;
      continue;
    }
    ++chars;
    if ((l >= 0x81 && l <= 0x83) || (l >= 0x88 && l <= 0x9F) || (l >= 0xE0 && l <= 0xEA)) ++common;
    if (l == 0x83 || (l == 0x82 && t > 0x4E)) ++kana;
    i += 2;
  }
  return kana >= 2 && chars >= 1 && 5 * common >= 4 * chars && 4 * common >= len;
}

uint16_t sj_fullwidth(uint32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return (uint16_t)(c + 0x821F);
  if (c >= 'a' && c <= 'z') return (uint16_t)(c + 0x8220);
  switch (c) {
  case '!': return 0x8149;
  case '"': return 0x8168;
  case '$': return 0x8190;
  case '%': return 0x8193;
  case '&': return 0x8195;
  case '\'': return 0x8166;
  case '(': return 0x8169;
  case ')': return 0x816A;
  case '*': return 0x8196;
  case '+': return 0x817B;
  case ',': return 0x8143;
  case '-': return 0x817C;
  case '.': return 0x8144;
  case '/': return 0x815E;
  case ':': return 0x8146;
  case ';': return 0x8147;
  case '<': return 0x8183;
  case '=': return 0x8181;
  case '>': return 0x8184;
  case '?': return 0x8148;
  case '@': return 0x8197;
  case '[': return 0x816D;
  case ']': return 0x816E;
  case '_': return 0x8151;
  default: return 0x8140; // the full-width space: '#', '\\', '^', '`', '{' to '~', space, controls, the rest
  }
}

void sj_transcode(std::string_view text, std::vector<uint8_t> &out) {
  const bool low_first = env_switch(s_low_first, PSX_ENV_XLATE_LE);
  utf8_each(text, [&](uint32_t c) {
    if (c == 0x0A || c == 0x0C || c == 0x0D) {
      out.push_back((uint8_t)c);
      return;
    }
    const uint16_t sj = sj_fullwidth(c);
    out.push_back((uint8_t)(low_first ? sj : sj >> 8));
    out.push_back((uint8_t)(low_first ? sj >> 8 : sj));
  });
}

} // namespace FerruleV4

using namespace FerruleV4;

extern "C" void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc) {
  XlateState &st = xlate_state();
  const bool apply = st.apply_armed.load(std::memory_order_relaxed);
  const bool capture_on = st.capture_on.load(std::memory_order_relaxed);
  if (!apply && !capture_on) return;
  uint8_t *ram = memory_get_ram_ptr();
  if (!ram) return;
  const uint64_t n = st.calls.fetch_add(1, std::memory_order_relaxed);
  if (apply && n % kPassEvery == 0) inplace_passes_run(ram);

  const uint32_t sp = cpu->gpr[29];
  uint32_t last_copy = 0; // where this call's previous copy starts; the next goes below it
  for (int r = 4; r <= 7; ++r) {
    const uint32_t p = cpu->gpr[r];
    if (!in_window(p) || !text_start(ram_byte(ram, p)) || in_recent_copy(st, p)) continue;
    uint8_t rec[kCopyMax];
    size_t len = 0;
    Term rec_term = Term::nul;
    if (!sj_read_record(ram, p, rec, len, rec_term)) continue;
    const uint64_t hash = text_hash(rec, len);
    if (capture_on && at_boundary(ram, p) && sj_capture_worthy(rec, len))
      capture(st, hash, rec, len, rec_term, p, pc, cpu->gpr[31]);
    if (!apply) continue;

    XlateEntry entry;
    {
      std::lock_guard<std::mutex> hold(st.mtx);
      auto it = st.table.find(hash);
      if (it == st.table.end()) continue;
      entry = it->second;
    }
    if (rec_term == Term::nul && !env_switch(s_allow_nul, PSX_ENV_XLATE_ALLOW_NUL) && !control_bytes_allowed(rec, len))
      continue;
    const Term end = entry.term == Term::nul ? rec_term : entry.term;
    const std::vector<uint8_t> copy = copy_bytes(entry.text, end);
    if (copy.empty() || copy.size() > kCopyMax || sp < kStackFloor || !in_window(sp - kCopyBelowSp)) continue;
    // Each copy of one call has its own place: the first below sp, each further one below the last.
    const uint32_t from = last_copy ? last_copy - (uint32_t)copy.size() - 2u : sp - kCopyBelowSp;
    const uint32_t y = from & ~7u;
    if (!in_window(y) || !in_window(y + (uint32_t)copy.size() + 2u)) continue;
    ram_write(ram, y, copy.data(), copy.size());
    static const uint8_t kFfff[2] = {0xFF, 0xFF}, kNul[1] = {0x00};
    if (end == Term::ffff)
      ram_write(ram, y + (uint32_t)copy.size(), kFfff, 2);
    else
      ram_write(ram, y + (uint32_t)copy.size(), kNul, 1);
    const uint32_t slot = st.scratch_pos.fetch_add(1, std::memory_order_relaxed) & (kScratchSlots - 1);
    st.scratch_ring[slot] = y;
    cpu->gpr[r] = y;
    last_copy = y;
    st.hits.fetch_add(1, std::memory_order_relaxed);
  }
}
