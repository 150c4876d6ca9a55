// Translation tables: every ".toml" file of the translations folder read into one hash table of
// texts and four lists of records, the language they are read for, and the one lock around it.
#include "mods/text_xlate_internal.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>

#include "config/config_internal.h"
#include "core/env_switches.h"
#include "debug/fntrace.h"

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;

// Start value and multiplier of text_hash. The table keys and the dispatch hook's lookups both go
// through that one function, so they agree only while both use these same two values.
constexpr uint64_t kFnvBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key of the wrong type is present and gives its default.
std::optional<std::string> string_key(const toml::value &t, const std::string &key) {
  if (!t.contains(key)) return std::nullopt;
  const toml::value &v = t.at(key);
  return v.is_string() ? v.as_string() : std::string();
}
std::optional<int64_t> int_key(const toml::value &t, const std::string &key, int64_t dflt) {
  if (!t.contains(key)) return std::nullopt;
  const toml::value &v = t.at(key);
  return v.is_integer() ? v.as_integer() : dflt;
}

// The text for the language, else the en fallback when the language has no key.
std::string text_for(const toml::value &t, const std::string &lang) {
  // An empty or non-string value under the language still counts as present: fr = "" gives an
  // empty text, not the en one, and the record is then passed over.
  if (auto s = string_key(t, lang)) return *s;
  if (auto s = string_key(t, "en")) return *s;
  return {};
}

// A missing or unknown term gives nul, which the dispatch hook takes as "end the copy as the
// captured record ended"; ffff and none override that.
Term term_of(const toml::value &t) {
  const std::string s = string_key(t, "term").value_or("nul");
  if (s == "ffff" || s == "FFFF") return Term::ffff;
  if (s == "none") return Term::none;
  return Term::nul;
}

// The tables of one key when it holds an array, with their 1-based place in it; elements that are
// not tables are passed over.
template <typename F>
void each_table(const toml::value &doc, const char *key, F each) {
  if (!doc.contains(key) || !doc.at(key).is_array()) return;
  size_t i = 0;
  for (const toml::value &e : doc.at(key).as_array())
    if (++i, e.is_table()) each(e, i);
}

struct Counts {
  size_t entries = 0, files = 0;
};

// A record the file gets wrong is left out with a line naming the file, the record and the fault.
// Records without a text for the language are left out quietly: tables in progress have them.
struct LeftOut {
  // Only a reference, so a LeftOut must not outlive the string; read_file makes one for the length
  // of its own call.
  const std::string &file;
  void operator()(const char *kind, size_t i, const std::string &why) const {
    std::fprintf(stderr, "[xlate] %s: [[%s]] %zu left out: %s\n", file.c_str(), kind, i, why.c_str());
  }
};

// The source bytes of a record, or a fault when it has none.
std::vector<uint8_t> source_bytes(const toml::value &e, std::string &why) {
  // The caller must have checked that src_hex is there: at() throws for a missing key, and
  // read_file runs outside the loader's try block.
  if (!e.at("src_hex").is_string()) {
    why = "src_hex is not a string";
    return {};
  }
  const std::string &hex = e.at("src_hex").as_string();
  std::vector<uint8_t> src = hex_to_bytes(hex);
  if (src.empty()) why = "src_hex \"" + hex + "\" holds no whole byte of hex digits";
  return src;
}

// Entries are read even for a language that does not apply, because the table also decides which
// captured texts are marked translated. The other three kinds serve only replacement and are
// skipped then.
void read_file(XlateState &st, const toml::value &doc, bool applies, Counts &n, const std::string &file) {
  const LeftOut left_out{file};
  each_table(doc, "entry", [&](const toml::value &e, size_t i) {
    std::string why;
    if (!e.contains("src_hex")) return left_out("entry", i, "no src_hex");
    std::vector<uint8_t> src = source_bytes(e, why);
    if (src.empty()) return left_out("entry", i, why);
    std::string text = text_for(e, st.lang);
    if (text.empty()) return;
    const Term term = term_of(e);
    const uint32_t ram_addr = (uint32_t)int_key(e, "ram_addr", 0).value_or(0);
    // Must come before the next statement, which moves text away; the in-place list needs its own
    // copy.
    if (ram_addr != 0) st.msg_inplace.push_back({ram_addr, src, text, term, false});
    // The last entry with the same source bytes wins, and directory order between files is
    // unspecified. Both are still counted, so two such entries log as 2 while the table holds one.
    st.table[text_hash(src.data(), src.size())] = {std::move(text), term};
    ++n.entries;
  });
  if (!applies) return;
  each_table(doc, "glyph_label", [&](const toml::value &e, size_t i) {
    std::string why;
    if (!e.contains("addr") || !e.contains("src_hex")) return left_out("glyph_label", i, "it needs addr and src_hex");
    std::vector<uint8_t> src = source_bytes(e, why);
    if (src.empty()) return left_out("glyph_label", i, why);
    std::string text = text_for(e, st.lang);
    const uint32_t addr = (uint32_t)int_key(e, "addr", 0).value_or(0);
    const uint32_t width = (uint32_t)int_key(e, "width", 0).value_or(0);
    if (addr == 0) return left_out("glyph_label", i, "addr is 0 or not an integer");
    if (width == 0 || width < src.size())
      return left_out("glyph_label", i, "width " + std::to_string(width) + " holds less than its " +
                                            std::to_string(src.size()) + " source bytes");
    // Tested after the address and width, so a faulty label is reported even while it has no text
    // yet.
    if (text.empty()) return;
    st.glyph_labels.push_back({addr, width, std::move(src), std::move(text), false});
  });
  each_table(doc, "vram_patch", [&](const toml::value &e, size_t i) {
    if (!e.contains("src_hex")) return left_out("vram_patch", i, "no src_hex");
    // The defaults fail the test below, so a missing or non-integer key is reported as a bad
    // rectangle. The sums are made in 64 bits and cannot overflow; x = 1000 with w = 32 ends at
    // 1032 and is refused.
    const int64_t x = (int32_t)int_key(e, "x", -1).value_or(-1), y = (int32_t)int_key(e, "y", -1).value_or(-1);
    const int64_t w = (int32_t)int_key(e, "w", 0).value_or(0), h = (int32_t)int_key(e, "h", 0).value_or(0);
    if (y < 0 || x < 0 || w < 1 || h < 1 || x + w > 1024 || y + h > 512)
      return left_out("vram_patch", i, "the rectangle " + std::to_string(w) + " x " + std::to_string(h) + " at (" +
                                           std::to_string(x) + ", " + std::to_string(y) + ") is not inside VRAM");
    std::vector<uint16_t> src = hex_to_halfwords(string_key(e, "src_hex").value_or(""));
    // The pixels sit under the language name plus "_hex", such as fr_hex, with en_hex as the
    // fallback.
    std::optional<std::string> rep_hex = string_key(e, st.lang + "_hex");
    if (!rep_hex) rep_hex = string_key(e, "en_hex");
    if (!rep_hex) return; // no pixels for the language yet
    std::vector<uint16_t> rep = hex_to_halfwords(*rep_hex);
    // One halfword per pixel, so a 2 x 1 rectangle needs exactly 8 hex digits in both strings.
    // Malformed hex comes back empty and is refused by the same size test.
    const size_t area = (size_t)(w * h);
    if (src.size() != area || rep.size() != area)
      return left_out("vram_patch", i, std::to_string(src.size()) + " source and " + std::to_string(rep.size()) +
                                           " replacement pixels for a rectangle of " + std::to_string(area));
    st.vram_patches.push_back({(int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h, std::move(src), std::move(rep), 0});
  });
  each_table(doc, "msg_sep", [&](const toml::value &e, size_t i) {
    const uint32_t addr = (uint32_t)int_key(e, "addr", 0).value_or(0);
    if (addr == 0) return left_out("msg_sep", i, "addr is missing, 0 or not an integer");
    st.msg_seps.push_back({addr, false});
  });
}

// The switches' settings derived here: none but PSX_LANG, read at each use.
const char *env_lang() { return psx_env_text(PSX_ENV_LANG); }

} // namespace

XlateState &xlate_state() {
  static XlateState s;
  return s;
}

// Xor first, then multiply, wrapping at 64 bits. Lookups compare the hash alone, never the bytes
// behind it, and the terminator is not part of it.
uint64_t text_hash(const uint8_t *bytes, size_t n) {
  uint64_t h = kFnvBasis;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ bytes[i]) * kFnvPrime;
  return h;
}

// One character that is not a hex digit, even a space, empties the whole result, so callers never
// get part of a string. An odd last digit is dropped: "82A" gives the single byte 0x82.
std::vector<uint8_t> hex_to_bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  for (char c : hex)
    if (hex_digit(c) < 0) return out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((uint8_t)(hex_digit(hex[i]) << 4 | hex_digit(hex[i + 1])));
  return out;
}

// Low byte first: "1F7C0080" gives 0x7C1F and 0x8000. An odd number of bytes gives nothing.
std::vector<uint16_t> hex_to_halfwords(std::string_view hex) {
  const std::vector<uint8_t> b = hex_to_bytes(hex);
  std::vector<uint16_t> out;
  if (b.empty() || b.size() % 2 != 0) return out;
  out.reserve(b.size() / 2);
  for (size_t i = 0; i < b.size(); i += 2)
    out.push_back((uint16_t)(b[i] | b[i + 1] << 8));
  return out;
}

// An exact, case-sensitive match: "JP" would count as a language to apply.
bool language_applies(std::string_view lang) { return !lang.empty() && lang != "jp" && lang != "off"; }

// The caller holds st.mtx, which is not taken again here because a std::mutex cannot be locked
// twice by one thread. Everything read from files is rebuilt, while the captured texts in inv
// survive and only have their translated marks worked out anew.
void load_tables_locked() {
  XlateState &st = xlate_state();
  st.table.clear();
  st.msg_inplace.clear();
  st.glyph_labels.clear();
  st.vram_patches.clear();
  st.msg_seps.clear();
  // Cleared up front so that the early return below leaves no mark from the old tables.
  for (auto &[hash, rec] : st.inv)
    rec.translated = false;
  std::error_code ec;
  if (st.dir.empty() || !fs::exists(st.dir, ec)) {
    st.glyph_pending = 0;
    st.msg_inplace_pending = 0;
    st.msg_sep_pending = 0;
    st.vram_patch_n = 0;
    st.apply_armed = false;
    // With nothing to apply, the dispatch hook has work only while capturing, so capture alone
    // decides the need.
    fntrace_need(FNTRACE_NEED_XLATE, st.capture_on);
    return;
  }
  const bool applies = language_applies(st.lang);
  Counts n;
  // Errors end the walk instead of throwing, and the files read before one stay loaded.
  for (fs::directory_iterator it(st.dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which the loop tests: a failed check on one file must not end the walk.
    std::error_code fe;
    if (!it->is_regular_file(fe) || it->path().extension() != ".toml") continue;
    toml::value doc;
    try {
      doc = parse_toml_file(it->path());
    } catch (const std::exception &e) {
      // Tables are the user's files: say which one is left out and why, and go on.
      std::fprintf(stderr, "[xlate] skipped %s: %s\n", it->path().string().c_str(), e.what());
      continue;
    }
    if (!doc.is_table()) continue;
    read_file(st, doc, applies, n, it->path().string());
    ++n.files;
  }
  st.glyph_pending = (int)st.glyph_labels.size();
  st.msg_inplace_pending = (int)st.msg_inplace.size();
  st.msg_sep_pending = (int)st.msg_seps.size();
  st.vram_patch_n = (int)st.vram_patches.size();
  // Set once the lists are full, since the dispatch hook reads it without the lock. With lang "jp"
  // the table may hold entries and this still stays false.
  st.apply_armed = applies && (!st.table.empty() || !st.glyph_labels.empty() || !st.vram_patches.empty() ||
                               !st.msg_inplace.empty() || !st.msg_seps.empty());
  for (auto &[hash, rec] : st.inv)
    rec.translated = st.table.count(hash) != 0;
  fntrace_need(FNTRACE_NEED_XLATE, st.apply_armed || st.capture_on);
  std::fprintf(stderr,
               "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
               "in %s (lang=%s apply=%s)\n",
               n.entries, st.glyph_labels.size(), st.vram_patches.size(), st.msg_inplace.size(), n.files,
               st.dir.c_str(), st.lang.c_str(), st.apply_armed ? "on" : "off");
}

} // namespace FerruleV4

using namespace FerruleV4;

// PSX_LANG beats default_lang, and a null or empty argument leaves its field as it was.
extern "C" void text_xlate_init(const char *base_dir, const char *default_lang) {
  XlateState &st = xlate_state();
  if (const char *env = env_lang())
    st.lang = env;
  else if (default_lang && default_lang[0])
    st.lang = default_lang;
  if (base_dir && base_dir[0])
    st.dir = (std::filesystem::path(base_dir) / "translations").string();
  // Only the first character counts, and anything but 0 or 1 changes nothing. It is settled before
  // the load, which passes capture_on to fntrace_need.
  if (const char *cap = psx_env(PSX_ENV_XLATE_CAPTURE)) {
    if (cap[0] == '0') st.capture_on = false;
    if (cap[0] == '1') st.capture_on = true;
  }
  std::lock_guard<std::mutex> hold(st.mtx);
  load_tables_locked();
}

extern "C" void text_xlate_set_language(const char *code) {
  XlateState &st = xlate_state();
  const char *env = env_lang();
  // A null code becomes the empty language, which applies nothing.
  const std::string want = env ? env : code ? code : "";
  std::lock_guard<std::mutex> hold(st.mtx);
  // An unchanged language returns before any file is read, so edited tables are not picked up by
  // setting the same one again.
  if (want == st.lang) return;
  st.lang = want;
  load_tables_locked();
}
