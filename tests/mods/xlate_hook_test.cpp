// The dispatch hook: the record walk, the capture inventory, the translated copies below the
// stack pointer and the full-width transcoding.
#include "tests/mods/xlate_fixture.h"

namespace xlatetest {
namespace {

using FerruleV4::Term;

constexpr uint32_t kText = 0x80100000u;  // where the game's texts are put
constexpr uint32_t kSp = 0x801FFF00u;    // the fixture's stack pointer
constexpr uint32_t kCopy = 0x801FF600u;  // kSp - 0x900

const Bytes kAiu = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}; // three hiragana

Bytes with_end(Bytes b, const Bytes &end = {0x00}) {
  b.insert(b.end(), end.begin(), end.end());
  return b;
}
std::string hex(const Bytes &b) {
  static const char *d = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}
Bytes sj(const std::string &utf8) {
  Bytes out;
  FerruleV4::sj_transcode(utf8, out);
  return out;
}

// Checks which byte runs count as a text. Two double-byte characters or three single-byte ones are
// enough, while one double-byte character plus a letter is not. The text ends at 00 or at FF FF; a
// lone FF belongs to it. 511 bytes are still accepted, so 510 letters plus a two-byte character,
// 512 in all, are refused.
TEST_F(Xlate, RecordWalk) {
  struct Case {
    const char *what;
    Bytes bytes;
    bool record;
    size_t len;
    Term term;
  };
  const Case cases[] = {
      {"two ASCII letters", bytes_of(std::string("AB\0", 3)), false, 0, Term::nul},
      {"three ASCII letters", bytes_of(std::string("ABC\0", 4)), true, 3, Term::nul},
      {"two double-byte characters", with_end({0x82, 0xA0, 0x82, 0xA2}), true, 4, Term::nul},
      {"one double-byte and one letter", with_end({0x82, 0xA0, 'A'}), false, 0, Term::nul},
      {"three half-width katakana", with_end({0xB1, 0xB2, 0xB3}), true, 3, Term::nul},
      {"a lone FF inside", with_end({'A', 'B', 0xFF, 'C'}), true, 4, Term::nul},
      {"FF FF ends it", with_end({'A', 'B', 'C'}, {0xFF, 0xFF}), true, 3, Term::ffff},
      {"a newline counts as no character", with_end({'A', '\n', 'B'}), false, 0, Term::nul},
      {"a lead byte without its trail", with_end({0x82, 0x20, 0x82, 0xA0, 'x'}), true, 5, Term::nul},
      {"a first byte of A0", with_end({0xA0, 'A', 'B', 'C'}), false, 0, Term::nul},
      {"a first byte of 0A", with_end({'\n', 'A', 'B', 'C'}), false, 0, Term::nul},
      {"511 text bytes", with_end(Bytes(511, 'A')), true, 511, Term::nul},
      {"512 text bytes", with_end(Bytes(512, 'A')), false, 0, Term::nul},
      {"510 bytes and a character", with_end(with_end(Bytes(510, 'A'), {0x82, 0xA0})), false, 0, Term::nul},
  };
  for (const Case &c : cases) {
    // Zeroes physical 0x100000 to 0x100FFF, more than the longest case, so no case reads the tail
    // of the one before it.
    std::memset(ram() + 0x100000, 0, 0x1000);
    poke(kText, c.bytes);
    uint8_t out[512];
    size_t len = 0;
    Term term = Term::none;
    const bool got = FerruleV4::sj_read_record(ram(), kText, out, len, term);
    ASSERT_EQ(got, c.record) << c.what;
    if (!got) continue;
    EXPECT_EQ(len, c.len) << c.what;
    EXPECT_EQ(term, c.term) << c.what;
    EXPECT_EQ(Bytes(out, out + len), Bytes(c.bytes.begin(), c.bytes.begin() + c.len)) << c.what;
  }
}

// The window ends at 0x80800000 and repeats the 2 MB of RAM. A text that runs up to that address
// is cut there and reported as ended by nul, though no 00 was read.
TEST_F(Xlate, RecordsEndAtTheWindowsEndAndReachRamFromEverySegment) {
  poke(0x807FFFFDu, bytes_of("ABC"));
  ram()[0] = 'D'; // the next address leaves the window; its mirrored byte is not part of the text
  uint8_t out[512];
  size_t len = 0;
  Term term = Term::none;
  ASSERT_TRUE(FerruleV4::sj_read_record(ram(), 0x807FFFFDu, out, len, term));
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(term, Term::nul);
  poke(kText, with_end(bytes_of("ABC")));
  for (uint32_t seg : {0x00000000u, 0xA0000000u, 0x80600000u})
    EXPECT_TRUE(FerruleV4::sj_read_record(ram(), (kText & 0x1FFFFFu) | seg, out, len, term)) << std::hex << seg;
  EXPECT_FALSE(FerruleV4::sj_read_record(ram(), 0x1F800000u, out, len, term)) << "the scratchpad is not RAM";
}

// Decides from the bytes alone, so no fixture is needed. Kana must be present, common characters
// must fill at least half of the bytes (two kana are 4 of 8, but 4 of 9 fails), and they must make
// up at least four fifths of the double-byte characters.
TEST(XlateCaptureTest, WhatLooksLikeJapaneseText) {
  const struct {
    Bytes b;
    bool worthy;
  } cases[] = {
      {{0x82, 0xA0, 0x82}, false},                                   // three bytes or fewer
      {{0x82, 0xA0, 0x82, 0xA2}, true},                              // two hiragana
      {{0x83, 0x41, 0x83, 0x42}, true},                              // two katakana
      {{0x88, 0x9F, 0x88, 0xA0}, false},                             // kanji only: no kana
      {{0x82, 0x4E, 0x82, 0x4E, 0x82, 0xA0}, false},                 // 82 4E is no kana
      {{0x82, 0xA0, 0x82, 0xA2, 'A', 'A', 'A', 'A'}, true},          // common fill half of the bytes
      {{0x82, 0xA0, 0x82, 0xA2, 'A', 'A', 'A', 'A', 'A'}, false},    // less than half
      {{0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0xEB, 0x40}, false},     // 3 common of 4: 5 x 3 < 4 x 4
      {{0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0xEB, 0x40}, true}, // 4 of 5: 5 x 4 >= 4 x 5
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(FerruleV4::sj_capture_worthy(cases[i].b.data(), cases[i].b.size()), cases[i].worthy) << "case " << i;
}

TEST_F(Xlate, ATranslatedTextIsCopiedBelowTheStack) {
  table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiu) + "\"\nen = \"Hi\"\n");
  load();
  poke(kText, with_end(kAiu));
  const auto regs = call(kText);
  EXPECT_EQ(regs[0], kCopy);
  EXPECT_EQ(peek(kCopy, 5), (Bytes{0x82, 0x67, 0x82, 0x89, 0x00}));
  EXPECT_EQ(peek(kText, 7), with_end(kAiu)) << "the game's own text stays";
  EXPECT_EQ(xlate_state().hits, 1u);
  EXPECT_EQ(xlate_state().calls, 1u);
  // Every register is a candidate; from every segment.
  std::memset(xlate_state().scratch_ring, 0, sizeof xlate_state().scratch_ring);
  // a0 to a2 are 0 and point at cleared RAM, which holds no record, so a3 gets the first slot. The
  // copy's address comes from the stack pointer, hence the 0x80 segment although the text was
  // passed as 0x00100000.
  EXPECT_EQ(call(0, 0, 0, kText & 0x1FFFFFu)[3], kCopy);
}

// In a nul-ended record a control byte such as 01 blocks the substitution even though the table
// holds these very bytes; 0A and 10 do not, nor does 01 in a record ended by FF FF. Setting
// PSX_XLATE_ALLOW_NUL to 1 lifts the block. The literals are split before D because \x01D would be
// read as one hex escape.
TEST_F(Xlate, ControlBytesInNulEndedRecords) {
  const struct {
    const char *what;
    Bytes rec;
    const char *allow_nul;
    bool substituted;
  } cases[] = {
      {"0x01", with_end(bytes_of("ABC\x01" "D")), nullptr, false},
      {"0x01 allowed", with_end(bytes_of("ABC\x01" "D")), "1", true},
      {"0x01 with the switch not 1", with_end(bytes_of("ABC\x01" "D")), "yes", false},
      {"0x0A", with_end(bytes_of("ABC\nD")), nullptr, true},
      {"0x10", with_end(bytes_of("ABC\x10" "D")), nullptr, true},
      {"0x01 in an FF FF ended record", with_end(bytes_of("ABC\x01" "D"), {0xFF, 0xFF}), nullptr, true},
      {"a lead byte last", with_end(bytes_of("ABC\x82")), nullptr, true},
      {"a lead byte before a control byte", with_end(bytes_of("ABC\x82\x01")), nullptr, false},
  };
  for (const auto &c : cases) {
    // Starts the case from cleared RAM, tables and scratch ring. It also unsets the switches, so
    // it has to come before set_switch.
    SetUp();
    testsupport::set_switch("PSX_XLATE_ALLOW_NUL", c.allow_nul);
    // Drops two bytes for FF FF and one for 00: ABC 01 D FF FF has 7 bytes and gives a 5-byte key.
    const size_t len = c.rec.size() - (c.rec.back() == 0xFF ? 2 : 1);
    table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(Bytes(c.rec.begin(), c.rec.begin() + len)) + "\"\nen = \"x\"\n");
    load();
    poke(kText, c.rec);
    EXPECT_EQ(call(kText)[0] == kCopy, c.substituted) << c.what;
  }
}

// The entry's term wins over the ending of the game's record; without one the copy ends as the
// record did. The ending also decides the newline: FE FF in an FF FF ended copy, dropped in a
// nul-ended one. Form feed and return become 30 FC and 10 FC even before a 00.
TEST_F(Xlate, TerminatorsNewlinesAndControlCharacters) {
  const struct {
    const char *what;
    const char *term;  // the entry's, or null
    Bytes rec_end;     // how the game's record ends
    const char *text;
    Bytes copy;
  } cases[] = {
      {"ffff entry", "ffff", {0x00}, "A\nB", {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
      {"default entry, nul record", nullptr, {0x00}, "A\nB", {0x82, 0x60, 0x82, 0x61, 0x00}},
      {"default entry, ffff record", nullptr, {0xFF, 0xFF}, "A\nB", {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
      {"none entry", "none", {0xFF, 0xFF}, "A\nB", {0x82, 0x60, 0x82, 0x61, 0x00}},
      {"form feed and return", nullptr, {0x00}, "A\f\rB", {0x82, 0x60, 0x30, 0xFC, 0x10, 0xFC, 0x82, 0x61, 0x00}},
  };
  for (const auto &c : cases) {
    SetUp();
    // A quoted TOML string may not hold a raw newline, so the text goes into the file as escapes;
    // its second character tells which of the two texts this is.
    table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiu) + "\"\nen = \"" +
                        std::string(c.text[1] == '\n' ? "A\\nB" : "A\\f\\rB") + "\"\n" +
                        (c.term ? std::string("term = \"") + c.term + "\"\n" : ""));
    load();
    poke(kText, with_end(kAiu, c.rec_end));
    ASSERT_EQ(call(kText)[0], kCopy) << c.what;
    EXPECT_EQ(peek(kCopy, c.copy.size()), c.copy) << c.what;
  }
}

// The limit is on the text without its terminator: 256 letters give 512 bytes and pass, with the
// 00 at offset 512 as a 513th byte.
TEST_F(Xlate, CopiesOfAtMost512Bytes) {
  table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiu) + "\"\nen = \"" + std::string(256, 'A') + "\"\n" +
                      "[[entry]]\nsrc_hex = \"" + hex({0x82, 0xA0, 0x82, 0xA2}) + "\"\nen = \"" + std::string(257, 'A') +
                      "\"\n");
  load();
  poke(kText, with_end(kAiu));
  poke(kText + 0x100, with_end({0x82, 0xA0, 0x82, 0xA2}));
  const auto regs = call(kText, kText + 0x100);
  EXPECT_EQ(regs[0], kCopy);
  EXPECT_EQ(peek(kCopy + 510, 3), (Bytes{0x82, 0x60, 0x00}));
  EXPECT_EQ(regs[1], kText + 0x100) << "514 bytes are too many";
}

// The copy goes to sp - 0x900 rounded down to 8; none is made for an sp below 0x80001000 or when
// the copy would leave the window. For 0x808008FE the start is 0x807FFFFE, rounded to 0x807FFFF8,
// which leaves 8 bytes: Hi needs 4 + 2, Hiya 8 + 2.
TEST_F(Xlate, TheStackPointerDecidesWhereTheCopyGoes) {
  table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiu) + "\"\nen = \"Hi\"\n" + "[[entry]]\nsrc_hex = \"" +
                      hex({0x82, 0xA0, 0x82, 0xA2}) + "\"\nen = \"Hiya\"\n");
  load();
  poke(kText, with_end(kAiu));
  poke(kText + 0x100, with_end({0x82, 0xA0, 0x82, 0xA2}));
  const struct {
    uint32_t sp;
    uint32_t text;
    uint32_t copy; // 0: none
  } cases[] = {
      {0x80000FFFu, kText, 0},
      {0x80001000u, kText, 0x80000700u},
      {0x00101000u, kText, 0},               // below 0x80001000 as unsigned
      {0x801FFF0Du, kText, 0x801FF608u},     // rounded down to 8
      {0x80801000u, kText, 0},               // sp - 0x900 outside the window
      {0x808008FEu, kText, 0x807FFFF8u},     // 4 bytes and 2 fit before the window's end
      {0x808008FEu, kText + 0x100, 0},       // 8 bytes and 2 do not
  };
  for (const auto &c : cases) {
    std::memset(xlate_state().scratch_ring, 0, sizeof xlate_state().scratch_ring);
    const uint32_t got = call(c.text, 0, 0, 0, c.sp)[0];
    EXPECT_EQ(got, c.copy ? c.copy : c.text) << std::hex << "sp " << c.sp;
  }
}

// Copies made in one call are stacked downwards so that none overwrites another. a0 and a2 hold
// the same text and still get a copy each, and hits counts substitutions, not calls.
TEST_F(Xlate, EachSubstitutionOfOneCallHasItsOwnCopy) {
  const Bytes other = {0x82, 0xA0, 0x82, 0xA2};
  table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiu) + "\"\nen = \"Hi\"\n" + "[[entry]]\nsrc_hex = \"" +
                      hex(other) + "\"\nen = \"Yo!\"\n");
  load();
  poke(kText, with_end(kAiu));
  poke(kText + 0x100, with_end(other));
  const auto regs = call(kText, kText + 0x100, kText);
  // a0 at sp - 0x900; a1's 6 bytes and terminator below it, rounded down to 8; a2 below a1's.
  EXPECT_EQ(regs[0], kCopy);
  EXPECT_EQ(peek(kCopy, 5), (Bytes{0x82, 0x67, 0x82, 0x89, 0x00}));
  EXPECT_EQ(regs[1], 0x801FF5F8u);
  EXPECT_EQ(peek(0x801FF5F8u, 7), (Bytes{0x82, 0x78, 0x82, 0x8F, 0x81, 0x49, 0x00}));
  EXPECT_EQ(regs[2], 0x801FF5F0u);
  EXPECT_EQ(peek(0x801FF5F0u, 5), (Bytes{0x82, 0x67, 0x82, 0x89, 0x00}));
  EXPECT_EQ(xlate_state().hits, 3u);
}

TEST_F(Xlate, RecentCopiesAreLeftAlone) {
  // "abcd" in full width is kana-like enough to be captured, were it not a copy of ours.
  table("t.toml", "[[entry]]\nsrc_hex = \"" + hex(kAiu) + "\"\nen = \"abcd\"\n");
  testsupport::set_switch("PSX_XLATE_CAPTURE", "1");
  load();
  poke(kText, with_end(kAiu));
  ASSERT_EQ(call(kText)[0], kCopy);
  const size_t captured = xlate_state().inv.size();
  EXPECT_EQ(captured, 1u);
  EXPECT_EQ(call(kCopy)[0], kCopy);
  // a0 alone proves little here, since a fresh copy would also go to kCopy; the unchanged hits and
  // inventory size show that the address was skipped.
  EXPECT_EQ(xlate_state().hits, 1u);
  EXPECT_EQ(xlate_state().inv.size(), captured);
  // The span is 516 bytes: the game's text right after it is a candidate again.
  poke(kCopy + 515, with_end(kAiu));
  EXPECT_EQ(call(kCopy + 515)[0], kCopy + 515);
  poke(kCopy + 516, with_end(kAiu));
  const uint32_t far = call(kCopy + 516)[0];
  EXPECT_NE(far, kCopy + 516);
  EXPECT_EQ(xlate_state().hits, 2u);
}

// A text is captured when it starts right after a terminator, 00 or FF FF. The one at kText + 0x21
// has the same bytes as the first but follows an x, so it adds neither an entry nor a count: the
// count of 2 comes from the two calls with kText.
TEST_F(Xlate, CaptureRecordsAndBoundaries) {
  // The switch has to be set before load(): SetUp leaves capture_on false, and the load turns it
  // on.
  testsupport::set_switch("PSX_XLATE_CAPTURE", "1");
  load();
  ASSERT_TRUE(xlate_state().capture_on);
  poke(kText, with_end(kAiu));                              // after a 00
  poke(kText + 0x20, with_end({'x', 0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4}));
  poke(kText + 0x40, {0xFF, 0xFF});                         // after FF FF, itself FF FF ended
  poke(kText + 0x42, with_end({0x83, 0x41, 0x83, 0x42}, {0xFF, 0xFF}));
  call(kText, kText + 0x21, kText + 0x42);
  call(kText);
  auto &inv = xlate_state().inv;
  ASSERT_EQ(inv.size(), 2u) << "the text after 'x' starts at no boundary";
  const auto &a = inv.at(FerruleV4::text_hash(kAiu.data(), kAiu.size()));
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(a.len, 6u);
  EXPECT_EQ(a.copied, 6u);
  EXPECT_EQ(Bytes(a.first, a.first + 6), kAiu);
  EXPECT_EQ(a.addr, kText);
  EXPECT_EQ(a.pc, 0x80012000u);
  EXPECT_EQ(a.ra, 0x80012344u);
  EXPECT_EQ(a.term, Term::nul);
  EXPECT_FALSE(a.translated);
  const Bytes kata = {0x83, 0x41, 0x83, 0x42};
  EXPECT_EQ(inv.at(FerruleV4::text_hash(kata.data(), 4)).term, Term::ffff);
}

// The cap is on distinct texts, keyed by the hash of their bytes, since every text here sits at
// the same address. Once full, the inventory takes no new text but still counts the ones it knows.
TEST_F(Xlate, TheInventoryStopsAt60000Texts) {
  testsupport::set_switch("PSX_XLATE_CAPTURE", "1");
  load();
  // Distinct texts of four hiragana each.
  auto text = [](uint32_t i) {
    // Writes i in base 83 over the trail bytes 9F to F1: 60000 is 74 + 58 x 83 + 8 x 6889, giving
    // E9, D9 and A7. The numbers 0 to 60000 therefore give different texts; the fourth character
    // is fixed.
    return with_end({0x82, (uint8_t)(0x9F + i % 83), 0x82, (uint8_t)(0x9F + i / 83 % 83), 0x82,
                     (uint8_t)(0x9F + i / 6889), 0x82, 0xA0});
  };
  for (uint32_t i = 0; i < 60000; ++i) {
    poke(kText, text(i));
    call(kText);
  }
  ASSERT_EQ(xlate_state().inv.size(), 60000u);
  poke(kText, text(60000));
  call(kText);
  EXPECT_EQ(xlate_state().inv.size(), 60000u) << "the 60001st text is not taken";
  const Bytes first = text(0);
  poke(kText, first);
  call(kText);
  EXPECT_EQ(xlate_state().inv.at(FerruleV4::text_hash(first.data(), 8)).count, 2u);
}

// Letters, digits and the mapped signs become two-byte characters; the unmapped ones here become
// 81 40, the full-width space. An accented letter gives one space for its two UTF-8 bytes, while
// the four-byte and the truncated sequences give one per byte. Newline, form feed and return pass
// through as single bytes, to be turned into control codes or dropped when a copy is made.
TEST_F(Xlate, FullWidthTranscoding) {
  EXPECT_EQ(sj("\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBD\x83\xEF\xBC\x91"), sj("ABc1")) << "full-width Latin";
  const struct {
    const char *utf8;
    Bytes out;
  } cases[] = {
      {"A", {0x82, 0x60}},
      {"Z", {0x82, 0x79}},
      {"a", {0x82, 0x81}},
      {"z", {0x82, 0x9A}},
      {"0", {0x82, 0x4F}},
      {"9", {0x82, 0x58}},
      {"~", {0x81, 0x40}},
      {"#", {0x81, 0x40}},
      {" ", {0x81, 0x40}},
      {"!", {0x81, 0x49}},
      {"\\", {0x81, 0x40}},
      {"_", {0x81, 0x51}},
      {"@", {0x81, 0x97}},
      {"\xC3\xA9", {0x81, 0x40}},                          // é
      {"\xF0\x9F\x98\x80", {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40}}, // four bytes: one space each
      {"\xE3\x81", {0x81, 0x40, 0x81, 0x40}},              // cut short: one space a byte
      {"\n\f\r", {0x0A, 0x0C, 0x0D}},
      {"\t", {0x81, 0x40}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sj(c.utf8), c.out) << c.utf8;
  // Takes effect without another load, unlike the capture switch; TearDown unsets it again.
  testsupport::set_switch("PSX_XLATE_LE", "1");
  EXPECT_EQ(sj("A!"), (Bytes{0x60, 0x82, 0x49, 0x81})) << "low byte first";
}

} // namespace
} // namespace xlatetest
