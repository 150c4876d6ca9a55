// The in-place passes: glyph labels, messages and separators written into guest RAM at their
// fixed addresses once the game's own bytes are there, as 16-bit codes low byte first.
#include "mods/text_xlate_internal.h"

namespace FerruleV4 {

namespace {

constexpr uint8_t kSpace[2] = {0x40, 0x81}; // the full-width space, low byte first

void push_code(std::vector<uint8_t> &out, uint16_t code) {
  out.push_back((uint8_t)code);
  out.push_back((uint8_t)(code >> 8));
}

// Returns the labels still pending.
int glyph_pass(XlateState &st, uint8_t *ram) {
  int pending = 0;
  for (GlyphLabel &g : st.glyph_labels) {
    // Labels without text or width are passed over uncounted, so they cannot hold the pending
    // count above zero.
    if (g.patched || g.text.empty() || g.width == 0) continue;
    // The label waits until the expected source bytes are at its address; writing sooner would
    // overwrite whatever else is there.
    if (!range_in_window(g.addr, g.width) || !ram_equals(ram, g.addr, g.src)) {
      ++pending;
      continue;
    }
    // Codes take two bytes, so an odd width loses its last byte: width 7 gives cap 6, room for
    // three characters.
    const size_t cap = g.width & ~1u;
    std::vector<uint8_t> label;
    bool full = false;
    utf8_each(g.text, [&](uint32_t c) {
      if (full || label.size() + 2 > cap) {
        full = true;
        return;
      }
      push_code(label, sj_fullwidth(c)); // controls and U+3000 map to the full-width space too
    });
    if (label.empty()) {
      ++pending;
      continue;
    }
    // Spaces cover the rest of the game's label: two characters under a cap of 6 fill 4 bytes, and
    // one space fills the last 2.
    while (label.size() + 2 <= cap)
      label.insert(label.end(), kSpace, kSpace + 2);
    ram_write(ram, g.addr, label.data(), label.size());
    ram_bless(ram, g.addr, (uint32_t)label.size());
    g.patched = true;
  }
  return pending;
}

int message_pass(XlateState &st, uint8_t *ram) {
  int pending = 0;
  for (MsgInplace &m : st.msg_inplace) {
    if (m.done || m.text.empty() || m.src.empty()) continue;
    if (!range_in_window(m.addr, m.src.size()) || !ram_equals(ram, m.addr, m.src)) {
      ++pending;
      continue;
    }
    std::vector<uint8_t> msg;
    utf8_each(m.text, [&](uint32_t c) {
      // These three controls must be caught before sj_fullwidth, which would turn them into
      // spaces.
      if (c == 0x0A)
        push_code(msg, 0xFFFE);
      else if (c == 0x0C)
        push_code(msg, 0xFC30);
      else if (c == 0x0D)
        push_code(msg, 0xFC10);
      else
        push_code(msg, sj_fullwidth(c));
    });
    // A translation may not outgrow the source, so whole codes are dropped from its end: with 5
    // source bytes, a 6-byte message is cut to 4.
    while (msg.size() > m.src.size())
      msg.resize(msg.size() - 2);
    // The text is not empty here, so this happens only when a one-byte source has no room for a
    // code. Another pass would end the same way, so the record is closed.
    if (msg.empty()) {
      m.done = true;
      continue;
    }
    // Padding puts the terminator where an even-length source ended. Without a terminator nothing
    // is padded, and source bytes beyond a shorter translation stay in RAM.
    if (m.term != Term::none)
      while (msg.size() + 2 <= m.src.size())
        msg.insert(msg.end(), kSpace, kSpace + 2);
    const size_t term_len = m.term == Term::ffff ? 2 : m.term == Term::nul ? 1 : 0;
    // The terminator may land right after the game's text: it must reach RAM too.
    if (!range_in_window(m.addr, msg.size() + term_len)) {
      ++pending;
      continue;
    }
    static const uint8_t kEnd[2] = {0xFF, 0xFF}, kNul[1] = {0x00};
    ram_write(ram, m.addr, msg.data(), msg.size());
    ram_write(ram, m.addr + (uint32_t)msg.size(), m.term == Term::ffff ? kEnd : kNul, term_len);
    // The report covers two bytes after the text whatever the terminator: 6 bytes of text with a
    // NUL write 7 and report 8. Where those two would leave the window, only the written bytes are
    // reported.
    const uint64_t told = msg.size() + 2;
    ram_bless(ram, m.addr, (uint32_t)(range_in_window(m.addr, told) ? told : msg.size() + term_len));
    m.done = true;
  }
  return pending;
}

int separator_pass(XlateState &st, uint8_t *ram) {
  int pending = 0;
  for (MsgSep &s : st.msg_seps) {
    if (s.done) continue;
    // Only a full-width space is replaced, so the separator waits until the game has put one
    // there.
    if (!range_in_window(s.addr, 2) || ram_byte(ram, s.addr) != kSpace[0] || ram_byte(ram, s.addr + 1) != kSpace[1]) {
      ++pending;
      continue;
    }
    static const uint8_t kEnd[2] = {0xFF, 0xFF};
    ram_write(ram, s.addr, kEnd, 2);
    ram_bless(ram, s.addr, 2);
    s.done = true;
  }
  return pending;
}

} // namespace

void inplace_passes_run(uint8_t *ram) {
  XlateState &st = xlate_state();
  // The unlocked read keeps the common case, nothing pending, free of the lock. The count is read
  // again under the lock because another thread may have changed it meanwhile. The mutex is not
  // recursive, so the caller must not hold it.
  if (st.glyph_pending > 0) {
    std::lock_guard<std::mutex> hold(st.mtx);
    if (st.glyph_pending > 0) st.glyph_pending = glyph_pass(st, ram);
  }
  if (st.msg_inplace_pending > 0) {
    std::lock_guard<std::mutex> hold(st.mtx);
    if (st.msg_inplace_pending > 0) st.msg_inplace_pending = message_pass(st, ram);
  }
  if (st.msg_sep_pending > 0) {
    std::lock_guard<std::mutex> hold(st.mtx);
    if (st.msg_sep_pending > 0) st.msg_sep_pending = separator_pass(st, ram);
  }
}

} // namespace FerruleV4
