// VRAM text patches, applied after every CPU-to-VRAM upload whose rectangle holds them, and the
// translation layer's status report for the debug server.
#include "mods/text_xlate_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/gpu_render_backend.h"

namespace FerruleV4 {

namespace {

// The report's text: everything asked for is counted, only what fits is written, and the buffer
// always ends in a NUL inside its size.
struct Report {
  char *buf;
  size_t size;
  // Length of the whole text asked for, without the NUL; it may pass size, and then the text in
  // buf is cut.
  size_t len = 0;

  // The text so far is shorter than size minus room (false when size is smaller than room).
  bool room(size_t room) const { return size > room && len < size - room; }
  // Includes the byte for the NUL, so 1 means that no more text fits.
  size_t left() const { return len < size ? size - len : 0; }

  // The format is argument 2 because the implicit this counts as argument 1.
  __attribute__((format(printf, 2, 3))) void put(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char scratch[1];
    const size_t n = left();
    // vsnprintf returns the full length even when it cuts the text. With size 10 and len 8, a
    // 5-character piece stores one character and the NUL, and len becomes 13; from then on output
    // goes to scratch and is only counted.
    const int k = std::vsnprintf(n ? buf + len : scratch, n ? n : sizeof scratch, fmt, ap);
    va_end(ap);
    if (k > 0) len += (size_t)k;
  }
  // A JSON string: quotation marks, reverse solidi and control characters escaped.
  void string(const std::string &s) {
    put("\"");
    for (unsigned char c : s) {
      if (c == '"' || c == '\\')
        put("\\%c", c);
      else if (c < 0x20)
        put("\\u%04x", c);
      else
        put("%c", c);
    }
    put("\"");
  }
};

// Patched and pending need not add up to the total, since the passes skip records without text and
// count them as neither. A message closed because no code fitted still counts as patched. The
// caller holds the lock.
void stats(const XlateState &st, Report &out) {
  size_t glyph_patched = 0, msg_done = 0;
  uint64_t vram_applied = 0;
  for (const GlyphLabel &g : st.glyph_labels) glyph_patched += g.patched;
  for (const MsgInplace &m : st.msg_inplace) msg_done += m.done;
  for (const VramPatch &v : st.vram_patches) vram_applied += v.applied;
  out.put("{\"lang\":");
  out.string(st.lang);
  out.put(",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,\"hits\":%llu,"
          "\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,\"vram_applied\":%llu,"
          "\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
          st.apply_armed ? "true" : "false", st.capture_on ? "true" : "false", st.table.size(), st.inv.size(),
          (unsigned long long)st.calls.load(), (unsigned long long)st.hits.load(), st.glyph_labels.size(),
          glyph_patched, st.glyph_pending.load(), st.vram_patches.size(), (unsigned long long)vram_applied,
          st.msg_inplace.size(), msg_done, st.msg_inplace_pending.load());
}

void vpatch(XlateState &st, Report &out) {
  // Applying comes before the listing so that the applied counts below include this run. With
  // force set the rectangle is not looked at, hence the zeros.
  const int now = st.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
  out.put("{\"applied_now\":%d,\"patches\":[", now);
  bool first = true;
  for (const VramPatch &v : st.vram_patches) {
    // An entry takes under 100 bytes, so one begun with this much room fits whole, along with the
    // closing brackets; later patches are left out.
    if (!out.room(159)) break;
    out.put("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", v.x, v.y, v.w, v.h,
            (unsigned long long)v.applied);
    first = false;
  }
  out.put("]}");
}

void glyphs(const XlateState &st, Report &out) {
  out.put("[");
  bool first = true;
  for (const GlyphLabel &g : st.glyph_labels) {
    // The label's text has no fixed limit, so this room does not guarantee that a very long one
    // fits.
    if (!out.room(255)) break;
    out.put("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", first ? "" : ",", g.addr, g.width,
            g.patched ? "true" : "false");
    out.string(g.text);
    out.put("}");
    first = false;
  }
  out.put("]");
}

void captured(const XlateState &st, Report &out, bool todo_only) {
  out.put("[");
  bool first = true;
  // The map has no set order, so which records a full buffer leaves out is not predictable.
  for (const auto &[hash, c] : st.inv) {
    if (todo_only && c.translated) continue;
    if (!out.room(511)) break;
    // Every ending other than ffff is reported as nul, Term::none included.
    out.put("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
            "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
            first ? "" : ",", (unsigned long long)hash, c.addr, c.pc, c.ra, (unsigned)c.len,
            (unsigned long long)c.count, c.term == Term::ffff ? "ffff" : "nul", c.translated ? "true" : "false");
    // Five bytes are one pair of digits, the closing quotation mark and brace, and the NUL.
    for (size_t i = 0; i < c.copied && out.left() >= 5; ++i)
      out.put("%02x", c.first[i]);
    out.put("\"}");
    first = false;
  }
  out.put("]");
}

} // namespace

// The caller holds the state's lock. Returns how many patches were written by this call.
int vram_patches_apply_locked(int32_t x, int32_t y, int32_t w, int32_t h, bool force) {
  int written = 0;
  for (VramPatch &v : xlate_state().vram_patches) {
    // Sums in 64 bits: a rectangle near the top of the 32-bit range must not wrap.
    if (!force && !(v.x >= x && v.y >= y && (int64_t)x + w >= (int64_t)v.x + v.w &&
                    (int64_t)y + h >= (int64_t)v.y + v.h))
      continue;
    // Every pixel must match the source before any is written, so other graphics in that place are
    // left alone. A patch already in VRAM no longer matches, unless both images are equal, and is
    // not counted again.
    bool same = true;
    for (int32_t r = 0; r < v.h && same; ++r)
      for (int32_t c = 0; c < v.w && same; ++c)
        same = gr_vram_read(v.x + c, v.y + r) == v.src[(size_t)r * v.w + c];
    if (!same) continue;
    for (int32_t r = 0; r < v.h; ++r)
      for (int32_t c = 0; c < v.w; ++c)
        gr_vram_write(v.x + c, v.y + r, v.rep[(size_t)r * v.w + c]);
    ++v.applied;
    ++written;
  }
  return written;
}

} // namespace FerruleV4

using namespace FerruleV4;

// Call it once the uploaded pixels are in VRAM, because the patches are compared with what is
// there, and without holding the state's lock, which is taken here.
extern "C" void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h) {
  XlateState &st = xlate_state();
  // Uploads with nothing to patch leave here without waiting for the lock.
  if (st.vram_patch_n.load(std::memory_order_relaxed) <= 0 || !st.apply_armed.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(st.mtx);
  vram_patches_apply_locked(x, y, w, h, false);
}

// A null word means stats, and any word not known here lists the whole inventory. The result is
// the full length of the text, so a value of size or more means it was cut; a smaller one does not
// prove a list complete, since lists stop early when room runs short.
extern "C" int text_xlate_debug_json(const char *word, char *out, int size) {
  if (!out || size <= 0) return 0;
  XlateState &st = xlate_state();
  const std::string w = word ? word : "stats";
  Report r{out, (size_t)size};
  out[0] = '\0';
  std::lock_guard<std::mutex> hold(st.mtx);
  if (w == "reload") {
    // The lock taken above already covers the load, which expects its caller to hold it.
    load_tables_locked();
    r.put("{\"reloaded\":true,\"entries\":%zu}", st.table.size());
  } else if (w == "stats") {
    stats(st, r);
  } else if (w == "vpatch") {
    vpatch(st, r);
  } else if (w == "glyph") {
    glyphs(st, r);
  } else {
    captured(st, r, w == "todo");
  }
  return (int)r.len;
}
