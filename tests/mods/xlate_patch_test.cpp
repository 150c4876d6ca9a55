// The in-place passes over guest RAM, the VRAM patches over the software renderer's VRAM, and the
// status report with its room rules.
#include <climits>

#include "tests/mods/xlate_fixture.h"

namespace xlatetest {
namespace {

// The tables below spell this address out as 0x80010000, so the two have to change together.
constexpr uint32_t kAt = 0x80010000u;

// Runs the in-place passes once (the hook runs them on every 512th call).
void passes(Xlate &) {
  // Places this dispatch on a pass. The zeroed CPU state adds nothing of its own: an sp of 0 is
  // below 0x80001000, so no copy is made beside the passes.
  xlate_state().calls = 512;
  CPUState cpu{};
  text_xlate_on_dispatch(&cpu, 0x80012000u);
}

// A label is written over its source in full-width characters, low byte first, and padded with
// spaces (40 81) up to the last whole character that fits in width bytes. Width 7 gives three
// characters, OK and a space, and leaves the seventh byte alone; width 5 cuts ABC to AB.
TEST_F(Xlate, GlyphLabels) {
  const struct {
    const char *what;
    uint32_t width;
    const char *text;
    Bytes written; // empty: the label stays pending
  } cases[] = {
      {"width 7, OK", 7, "OK", {0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81}},
      {"cut at the last whole character", 5, "ABC", {0x60, 0x82, 0x61, 0x82}},
      {"U+3000 and a tab are spaces", 6, "\\u3000\\tA", {0x40, 0x81, 0x40, 0x81, 0x60, 0x82}},
      {"a newline too", 4, "\\nA", {0x40, 0x81, 0x60, 0x82}},
  };
  for (const auto &c : cases) {
    SetUp();
    table("g.toml", "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"8aa0\"\nwidth = " + std::to_string(c.width) +
                        "\nen = \"" + c.text + "\"\n");
    load();
    poke(kAt, {0x8A, 0xA0});
    poke(kAt + (uint32_t)c.written.size(), {0xEE});
    passes(*this);
    EXPECT_EQ(peek(kAt, c.written.size() + 1), with(c.written, 0xEE)) << c.what;
    EXPECT_EQ(xlate_state().glyph_pending, 0) << c.what;
    EXPECT_TRUE(xlate_state().glyph_labels[0].patched) << c.what;
  }
}

// A label whose source bytes are absent stays pending and is tried again on the next pass, as the
// first one here shows. The other two have their source but do not fit: width 1 holds no two-byte
// character, and two bytes from 0x807FFFFF would cross the window's end.
TEST_F(Xlate, GlyphLabelsWaitForTheirSourceBytes) {
  table("g.toml", "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"8aa0\"\nwidth = 2\nen = \"A\"\n"
                  "[[glyph_label]]\naddr = 0x80010010\nsrc_hex = \"8a\"\nwidth = 1\nen = \"A\"\n"
                  "[[glyph_label]]\naddr = 0x807FFFFF\nsrc_hex = \"8a\"\nwidth = 2\nen = \"A\"\n");
  load();
  poke(0x80010010u, {0x8A});
  poke(0x807FFFFFu, {0x8A});
  passes(*this);
  EXPECT_EQ(xlate_state().glyph_pending, 3) << "no source, width 1, out of the window";
  EXPECT_EQ(peek(0x80010010u, 1), Bytes{0x8A});
  EXPECT_EQ(ram()[0], 0) << "nothing written past the window's end";
  poke(kAt, {0x8A, 0xA0});
  passes(*this);
  EXPECT_EQ(peek(kAt, 2), (Bytes{0x60, 0x82}));
  EXPECT_EQ(xlate_state().glyph_pending, 2);
}

// The source length is the room for the text, and the terminator may follow right behind it: with
// 6 bytes ABCD is cut to ABC and the 00 lands at offset 6, with 5 bytes it is cut to AB and the 00
// lands at offset 4. Spare room is filled with spaces, except with none, which writes the text and
// nothing else. Unlike in the copies below the stack, a newline becomes FE FF before a 00 too.
TEST_F(Xlate, MessagesInPlace) {
  const Bytes src6 = {0x8A, 0xA0, 0x8A, 0xA1, 0x8A, 0xA2};
  const struct {
    const char *what;
    size_t src_len;
    const char *term;
    const char *text;
    Bytes after; // the bytes from the address on, src_len + 2 of them
  } cases[] = {
      {"6 bytes, nul, four letters", 6, "nul", "ABCD", {0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x00, 0xEE}},
      {"5 bytes, nul", 5, "nul", "ABCD", {0x60, 0x82, 0x61, 0x82, 0x00, 0xEE, 0xEE}},
      {"padded, ffff", 6, "ffff", "A", {0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF}},
      {"none keeps the old rest", 6, "none", "A", {0x60, 0x82, 0x8A, 0xA1, 0x8A, 0xA2, 0xEE, 0xEE}},
      {"newline, form feed, return", 6, "nul", "\\n\\f\\r", {0xFE, 0xFF, 0x30, 0xFC, 0x10, 0xFC, 0x00, 0xEE}},
      {"U+3000", 2, "nul", "\xE3\x80\x80", {0x40, 0x81, 0x00, 0xEE}},
  };
  for (const auto &c : cases) {
    SetUp();
    const Bytes src(src6.begin(), src6.begin() + c.src_len);
    std::string hex;
    for (uint8_t b : src) {
      char d[3];
      std::snprintf(d, sizeof d, "%02x", b);
      hex += d;
    }
    table("m.toml", "[[entry]]\nsrc_hex = \"" + hex + "\"\nram_addr = 0x80010000\nterm = \"" + c.term +
                        "\"\nen = \"" + c.text + "\"\n");
    load();
    poke(kAt, src);
    poke(kAt + (uint32_t)c.src_len, {0xEE, 0xEE});
    passes(*this);
    EXPECT_EQ(peek(kAt, c.after.size()), c.after) << c.what;
    EXPECT_EQ(xlate_state().msg_inplace_pending, 0) << c.what;
  }
}

// ABC fills the 6 bytes up to 0x807FFFFF exactly, so the terminator would go to 0x80800000. The
// whole message is then held back, not just its end.
TEST_F(Xlate, AMessageWhoseTerminatorWouldLeaveTheWindowWaits) {
  table("m.toml", "[[entry]]\nsrc_hex = \"8aa08aa18aa2\"\nram_addr = 0x807FFFFA\nen = \"ABC\"\n");
  load();
  poke(0x807FFFFAu, {0x8A, 0xA0, 0x8A, 0xA1, 0x8A, 0xA2});
  ram()[0] = 0x55;
  passes(*this);
  EXPECT_EQ(peek(0x807FFFFAu, 6), (Bytes{0x8A, 0xA0, 0x8A, 0xA1, 0x8A, 0xA2}));
  EXPECT_EQ(ram()[0], 0x55) << "the terminator would land on the mirror's first byte";
  EXPECT_EQ(xlate_state().msg_inplace_pending, 1);
}

TEST_F(Xlate, WrittenBytesBecomeTheCodeTrackersReference) {
  // static, because the registration keeps using this memory: the pass's bytes turn up in image
  // itself, as the last check shows.
  static uint8_t image[0x100];
  std::memcpy(image, ram() + 0x10000, sizeof image);
  ASSERT_NE(dirty_ram_register_text_image(0x10000, image, sizeof image), 0u);
  table("m.toml", "[[glyph_label]]\naddr = 0xA0010000\nsrc_hex = \"8aa0\"\nwidth = 4\nen = \"A\"\n");
  load();
  poke(kAt, {0x8A, 0xA0});
  passes(*this);
  EXPECT_EQ(Bytes(image, image + 4), (Bytes{0x60, 0x82, 0x40, 0x81}));
}

// A separator has an address and no source bytes: it waits for a low-byte-first space, 40 81, and
// turns it into FF FF. The same space high byte first does not match and stays pending.
TEST_F(Xlate, Separators) {
  table("s.toml", "[[msg_sep]]\naddr = 0x80010000\n[[msg_sep]]\naddr = 0x80010010\n");
  load();
  poke(kAt, {0x40, 0x81});
  poke(kAt + 0x10, {0x81, 0x40}); // a big-endian space
  passes(*this);
  EXPECT_EQ(peek(kAt, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(peek(kAt + 0x10, 2), (Bytes{0x81, 0x40}));
  EXPECT_EQ(xlate_state().msg_sep_pending, 1);
}

TEST_F(Xlate, WithApplyOffNothingInRamChanges) {
  for (const char *lang : {"jp", "off"}) {
    SetUp();
    // The key named after lang gives the entry a text for that very setting, so a missing
    // translation cannot be the reason why nothing changes.
    table("m.toml", std::string("[[entry]]\nsrc_hex = \"8aa08aa1\"\nram_addr = 0x80010000\nen = \"A\"\n") + lang +
                        " = \"A\"\n[[msg_sep]]\naddr = 0x80010010\n");
    load(lang);
    poke(kAt, {0x8A, 0xA0, 0x8A, 0xA1});
    poke(kAt + 0x10, {0x40, 0x81});
    poke(0x80100000u, {0x8A, 0xA0, 0x8A, 0xA1, 0x00});
    // More than twice 512 calls, so the in-place passes would have come due if these calls were
    // counted.
    for (int i = 0; i < 1030; ++i)
      call(0x80100000u);
    EXPECT_EQ(peek(kAt, 4), (Bytes{0x8A, 0xA0, 0x8A, 0xA1})) << lang;
    EXPECT_EQ(peek(kAt + 0x10, 2), (Bytes{0x40, 0x81})) << lang;
    EXPECT_EQ(xlate_state().hits, 0u) << lang;
    EXPECT_EQ(xlate_state().calls, 0u) << lang << ": capture and apply are off";
  }
}

// ---- VRAM patches ----------------------------------------------------------------------------

const std::vector<uint16_t> kSrc = {1, 2, 3, 4}, kRep = {9, 8, 7, 6};
// Pixels are 16-bit values, low byte first and row by row: 0100 0200 0300 0400 is 1, 2, 3, 4, the
// picture in kSrc, and en_hex is kRep.
const char *kPatch = "[[vram_patch]]\nx = 100\ny = 50\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                     "en_hex = \"0900080007000600\"\n";

void upload(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<uint16_t> &px) {
  // The pixels go in first, because the hook is handed a rectangle without data and has to compare
  // what VRAM holds.
  gr_vram_transfer_in(x, y, w, h, px.data());
  text_xlate_vram_upload(x, y, w, h);
}
std::vector<uint16_t> vram(int32_t x, int32_t y, int32_t w, int32_t h) {
  std::vector<uint16_t> out;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      out.push_back(gr_vram_read(x + c, y + r));
  return out;
}

TEST_F(Xlate, VramPatchesOnUpload) {
  table("v.toml", kPatch);
  load();
  // After both uploads VRAM holds the whole source picture, yet no patch is made: a single upload
  // has to cover it.
  upload(100, 50, 2, 1, {1, 2});
  upload(100, 51, 2, 1, {3, 4});
  EXPECT_EQ(vram(100, 50, 2, 2), kSrc) << "each upload covers the patch only partly";
  upload(100, 50, 2, 2, kSrc);
  EXPECT_EQ(vram(100, 50, 2, 2), kRep);
  upload(100, 50, 2, 2, kSrc);
  EXPECT_EQ(xlate_state().vram_patches[0].applied, 2u) << "the same picture again";
  upload(100, 50, 2, 2, {1, 2, 3, 5});
  EXPECT_EQ(vram(100, 50, 2, 2), (std::vector<uint16_t>{1, 2, 3, 5})) << "one pixel differs";
  // A larger upload holds it; sums that wrap in 32 bits do not hide it.
  std::vector<uint16_t> big(8 * 8, 0);
  // The upload starts at (96, 48), so the patch at (100, 50) begins in column 4 of row 2, index 2
  // x 8 + 4 = 20.
  big[2 * 8 + 4] = 1, big[2 * 8 + 5] = 2, big[3 * 8 + 4] = 3, big[3 * 8 + 5] = 4;
  upload(96, 48, 8, 8, big);
  EXPECT_EQ(vram(100, 50, 2, 2), kRep);
  gr_vram_transfer_in(100, 50, 2, 2, kSrc.data());
  // 1 + INT32_MAX does not fit in 32 bits and would wrap to a negative right edge, left of the
  // patch. The pixels were put in without the hook, so this call alone can patch them.
  text_xlate_vram_upload(1, 0, INT32_MAX, INT32_MAX);
  EXPECT_EQ(vram(100, 50, 2, 2), kRep);
  EXPECT_EQ(xlate_state().vram_patches[0].applied, 4u);
}

// Asking for vpatch is more than a query: it compares VRAM at once, without waiting for an upload,
// and applies what matches. With apply_armed false it applies nothing and reports 0.
TEST_F(Xlate, VpatchReport) {
  table("v.toml", kPatch);
  load();
  gr_vram_transfer_in(100, 50, 2, 2, kSrc.data());
  xlate_state().apply_armed = false;
  EXPECT_EQ(report("vpatch"), "{\"applied_now\":0,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":0}]}");
  EXPECT_EQ(vram(100, 50, 2, 2), kSrc);
  xlate_state().apply_armed = true;
  EXPECT_EQ(report("vpatch"), "{\"applied_now\":1,\"patches\":[{\"x\":100,\"y\":50,\"w\":2,\"h\":2,\"applied\":1}]}");
  EXPECT_EQ(vram(100, 50, 2, 2), kRep);
}

// ---- the report -------------------------------------------------------------------------------

const Bytes kAiu = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4};
const Bytes kKata = {0x83, 0x41, 0x83, 0x42};

// An entry with ram_addr is counted twice, under table_entries and under msg_inplace. A null word
// gives the same report as stats.
TEST_F(Xlate, StatsReport) {
  table("t.toml", std::string(kPatch) + "[[entry]]\nsrc_hex = \"8aa08aa1\"\nram_addr = 0x80010000\nen = \"A\"\n"
                                        "[[glyph_label]]\naddr = 0x80020000\nsrc_hex = \"8aa0\"\nwidth = 4\nen = \"x\"\n");
  load();
  const std::string want = "{\"lang\":\"en\",\"apply\":true,\"capture\":false,\"table_entries\":1,"
                           "\"distinct_captured\":0,\"calls\":0,\"hits\":0,\"glyph_labels\":1,\"glyph_patched\":0,"
                           "\"glyph_pending\":1,\"vram_patches\":1,\"vram_applied\":0,\"msg_inplace\":1,"
                           "\"msg_inplace_patched\":0,\"msg_inplace_pending\":1}";
  EXPECT_EQ(report("stats"), want);
  EXPECT_EQ(report(nullptr), want);
  // PSX_LANG overrides the en that load() passes, which is how a quote and a backslash get into
  // the name.
  testsupport::set_switch("PSX_LANG", "e\"n\\");
  load();
  EXPECT_EQ(report(nullptr).substr(0, 17), "{\"lang\":\"e\\\"n\\\\\",") << "escaped";
}

TEST_F(Xlate, GlyphReport) {
  table("g.toml", "[[glyph_label]]\naddr = 0x80020000\nsrc_hex = \"8aa0\"\nwidth = 4\nen = \"a\\\"b\\\\c\\n\"\n"
                  "[[glyph_label]]\naddr = 0x80020010\nsrc_hex = \"8aa0\"\nwidth = 2\nen = \"d\"\n");
  load();
  poke(0x80020010u, {0x8A, 0xA0});
  passes(*this);
  EXPECT_EQ(report("glyph"), "[{\"addr\":\"80020000\",\"width\":4,\"patched\":false,\"en\":\"a\\\"b\\\\c\\u000a\"},"
                             "{\"addr\":\"80020010\",\"width\":2,\"patched\":true,\"en\":\"d\"}]");
}

TEST_F(Xlate, CapturedTextsReport) {
  testsupport::set_switch("PSX_XLATE_CAPTURE", "1");
  load();
  poke(0x80100000u, with(kAiu, 0x00));
  poke(0x80100010u, with(kKata, 0x00));
  Bytes long_text;
  for (int i = 0; i < 100; ++i)
    long_text.insert(long_text.end(), {0x82, 0xA0});
  poke(0x80100100u, with(long_text, 0x00));
  call(0x80100000u, 0x80100010u, 0x80100100u);
  const std::string all = report("everything");
  EXPECT_NE(all.find("{\"hash\":\"" + [] {
              char h[17];
              std::snprintf(h, sizeof h, "%016llx", (unsigned long long)FerruleV4::text_hash(kAiu.data(), 6));
              return std::string(h);
            }() + "\",\"addr\":\"80100000\",\"pc\":\"80012000\",\"ra\":\"80012344\",\"len\":6,\"count\":1,"
                  "\"term\":\"nul\",\"xl\":false,\"hex\":\"82a082a282a4\"}"),
            std::string::npos)
      << all;
  std::string long_hex;
  // The listing shows 96 bytes of a longer text, here 48 characters of two bytes, while len tells
  // the full 200.
  for (int i = 0; i < 48; ++i)
    long_hex += "82a0";
  EXPECT_NE(all.find("\"len\":200,\"count\":1,\"term\":\"nul\",\"xl\":false,\"hex\":\"" + long_hex + "\"}"),
            std::string::npos)
      << "96 bytes of a 200-byte text";
  EXPECT_EQ(report("todo"), all) << "nothing is translated yet";
  // The tables now translate the hiragana: after the reload, todo lacks them.
  table("t.toml", "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"x\"\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(report("reload"), "{\"reloaded\":true,\"entries\":1}");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[xlate] loaded 1 entries"), std::string::npos);
  const std::string todo = report("todo");
  EXPECT_EQ(todo.find("82a082a282a4\""), std::string::npos) << todo;
  EXPECT_NE(todo.find("83418342"), std::string::npos) << todo;
  EXPECT_NE(report("all").find("\"xl\":true,\"hex\":\"82a082a282a4\""), std::string::npos);
}

// A report that does not fit is cut and still ends in a nul: for a returned n the nul is at n or
// at size - 1, whichever is smaller. The Z fill makes sure that the nul found was written by the
// report.
TEST_F(Xlate, TheReportNeverPassesItsBuffer) {
  testsupport::set_switch("PSX_XLATE_CAPTURE", "1");
  table("t.toml", std::string(kPatch) + "[[glyph_label]]\naddr = 0x80020000\nsrc_hex = \"8aa0\"\nwidth = 4\nen = \"x\"\n");
  load();
  for (uint32_t i = 0; i < 8; ++i) {
    poke(0x80100000u + i * 0x10, with({0x82, 0xA0, 0x82, (uint8_t)(0xA2 + i), 0x82, 0xA4}, 0x00));
    call(0x80100000u + i * 0x10);
  }
  for (const char *word : {"stats", "reload", "vpatch", "glyph", "todo", "all", (const char *)nullptr}) {
    for (int size : {1, 5, 64, 200}) {
      ::testing::internal::CaptureStderr();
      std::vector<char> out((size_t)size, 'Z'); // exactly size bytes: the sanitizer sees any write past it
      const int n = text_xlate_debug_json(word, out.data(), size);
      ::testing::internal::GetCapturedStderr();
      const std::string what = std::string(word ? word : "null") + " into " + std::to_string(size);
      const size_t nul = std::string(out.data(), out.size()).find('\0');
      ASSERT_NE(nul, std::string::npos) << what << ": the text ends inside the buffer";
      EXPECT_EQ(nul, std::min((size_t)n, (size_t)size - 1)) << what;
    }
  }
  std::vector<char> none(8, 'Z');
  EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 64), 0);
  EXPECT_EQ(text_xlate_debug_json("stats", none.data(), 0), 0);
  EXPECT_EQ(none[0], 'Z');
  // A cut stats report still counts its whole length.
  const std::string full = report("stats");
  std::vector<char> small(64);
  // The return value is the length of the uncut report, so a caller can tell that it was cut: 64
  // bytes hold 63 characters and the nul.
  EXPECT_EQ(text_xlate_debug_json("stats", small.data(), 64), (int)full.size());
  EXPECT_EQ(std::string(small.data()), full.substr(0, 63));
}

} // namespace
} // namespace xlatetest
