// Translation tables: the files read, the decoders, the key rules, the language and its reloads.
#include <filesystem>

#include "tests/mods/xlate_fixture.h"

namespace xlatetest {
namespace {

using FerruleV4::Term;

// The table's entry for the source bytes, or null.
const FerruleV4::XlateEntry *entry(const Bytes &src) {
  // The table is keyed by the hash of the source bytes, so the lookup has to hash them the same
  // way. The pointer handed back points into the table itself and holds while that element stays
  // there.
  auto &t = xlate_state().table;
  auto it = t.find(FerruleV4::text_hash(src.data(), src.size()));
  return it == t.end() ? nullptr : &it->second;
}

// The line a load prints last, rebuilt from its counts. Tests compare it as part of the whole
// captured output, so its wording, order and line end matter. The entries figure counts accepted
// records, not distinct keys: two records with one source count as 2. Separators have no figure
// here.
std::string summary(size_t entries, size_t glyphs, size_t vram, size_t inplace, size_t files, const std::string &dir,
                    const std::string &lang, bool apply) {
  return "[xlate] loaded " + std::to_string(entries) + " entries + " + std::to_string(glyphs) + " glyph-labels + " +
         std::to_string(vram) + " vram-patches + " + std::to_string(inplace) + " msg-inplace from " +
         std::to_string(files) + " file(s) in " + dir + " (lang=" + lang + " apply=" + (apply ? "on" : "off") + ")\n";
}

// With no bytes the hash is the basis itself, and the null pointer is allowed because the length
// is 0.
TEST(XlateHash, IsFnv1aFromItsOwnBasis) {
  // Worked by hand: (basis ^ b) * 0x100000001b3 mod 2^64 for each byte.
  EXPECT_EQ(FerruleV4::text_hash(nullptr, 0), 0x14650fb0739d0383ull);
  // The byte is 0x41, which turns the basis's low byte 0x83 into 0xC2, so the value multiplied is
  // 0x14650fb0739d03c2.
  const uint8_t a[] = {'A'};
  EXPECT_EQ(FerruleV4::text_hash(a, 1), 0x44bd6ad473cd62a6ull);
  // These four bytes have their top bit set. They must enter the hash unsigned: a sign-extended
  // byte would flip the upper bits of the state too and give another value.
  const uint8_t kana[] = {0x82, 0xA0, 0x82, 0xA2};
  EXPECT_EQ(FerruleV4::text_hash(kana, 4), 0x8bd53861afcf9309ull);
}

// The two decoders get the same strings. Halfwords are read low byte first, so "3412" gives the
// bytes 34 12 and the halfword 0x1234. An odd number of bytes gives no halfwords at all: "3412785"
// loses its seventh digit, leaves three bytes, and the halfword list is empty instead of holding
// 0x1234.
TEST(XlateHex, BytesAndHalfwords) {
  struct Case {
    const char *hex;
    Bytes bytes;
    std::vector<uint16_t> halves;
  };
  const Case cases[] = {
      {"3412", {0x34, 0x12}, {0x1234}},
      {"abCD", {0xAB, 0xCD}, {0xCDAB}},
      {"abc", {0xAB}, {}},          // the odd last digit is ignored; one byte makes no halfword
      {"12g4", {}, {}},             // a stray letter spoils the whole value
      {"12 4", {}, {}},
      {"0x12", {}, {}},
      {"", {}, {}},
      {"3412785", {0x34, 0x12, 0x78}, {}},
      {"34127856", {0x34, 0x12, 0x78, 0x56}, {0x1234, 0x5678}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FerruleV4::hex_to_bytes(c.hex), c.bytes) << c.hex;
    EXPECT_EQ(FerruleV4::hex_to_halfwords(c.hex), c.halves) << c.hex;
  }
}

TEST_F(Xlate, TheFileListedLaterWinsAndBothAreCounted) {
  // The two spellings 8aa0 and 8AA0 decode to the same bytes and so to the same key, which makes
  // the two files compete for one table slot.
  table("a.toml", "[[entry]]\nsrc_hex = \"8aa0\"\nen = \"from a\"\n");
  table("b.toml", "[[entry]]\nsrc_hex = \"8AA0\"\nen = \"from b\"\n");
  std::string later;
  // The order of a directory walk is unspecified, so the test walks the folder itself and keeps
  // the last name seen. This relies on the load meeting the files in the same order, so nothing
  // may change the folder between the two walks.
  for (const auto &e : std::filesystem::directory_iterator(folder()))
    later = e.path().filename().string();
  const std::string out = load();
  EXPECT_EQ(out, summary(2, 0, 0, 0, 2, folder(), "en", true));
  ASSERT_NE(entry({0x8A, 0xA0}), nullptr);
  EXPECT_EQ(entry({0x8A, 0xA0})->text, later == "a.toml" ? "from a" : "from b");
  EXPECT_EQ(xlate_state().table.size(), 1u);
}

TEST_F(Xlate, TermSpellingsAndInPlaceAddresses) {
  // The source byte of each record equals its position, 01 to 0a, so the checks below can find a
  // record by number. Records 1 to 6 vary the terminator, 7 to 10 the address.
  table("t.toml", "[[entry]]\nsrc_hex = \"01\"\nen = \"x\"\nterm = \"FFFF\"\n"
                  "[[entry]]\nsrc_hex = \"02\"\nen = \"x\"\nterm = \"ffff\"\n"
                  "[[entry]]\nsrc_hex = \"03\"\nen = \"x\"\nterm = \"Ffff\"\n"
                  "[[entry]]\nsrc_hex = \"04\"\nen = \"x\"\n"
                  "[[entry]]\nsrc_hex = \"05\"\nen = \"x\"\nterm = \"none\"\n"
                  "[[entry]]\nsrc_hex = \"06\"\nen = \"x\"\nterm = 2\n"
                  "[[entry]]\nsrc_hex = \"07\"\nen = \"x\"\nram_addr = 0\n"
                  "[[entry]]\nsrc_hex = \"08\"\nen = \"x\"\nram_addr = 0x100000000\n"
                  "[[entry]]\nsrc_hex = \"09\"\nen = \"x\"\nram_addr = 0x180010000\n"
                  "[[entry]]\nsrc_hex = \"0a\"\nen = \"x\"\nram_addr = \"0x80010000\"\n");
  load();
  // The value at index i belongs to source byte i + 1. The all-upper and all-lower spellings of
  // ffff count, while the mixed "Ffff", a missing term and a number fall back to nul.
  const Term want[] = {Term::ffff, Term::ffff, Term::nul, Term::nul, Term::none, Term::nul};
  for (uint8_t i = 0; i < 6; ++i) {
    // The sum i + 1 is an int, and a braced list of bytes refuses to narrow it, hence the cast.
    // The assertion stops the test before the next line could follow a null pointer.
    ASSERT_NE(entry({(uint8_t)(i + 1)}), nullptr);
    EXPECT_EQ(entry({(uint8_t)(i + 1)})->term, want[i]) << "entry " << i + 1;
  }
  // Address 0 (also as the low 32 bits of a wider value) and a string make no in-place record.
  for (uint8_t i = 7; i <= 10; ++i)
    EXPECT_NE(entry({i}), nullptr) << "entry " << (int)i;
  // An address keeps its low 32 bits: 0x180010000 becomes 0x80010000 and is recorded, 0x100000000
  // becomes 0 and is not. An unusable address costs the in-place record alone, since the entry
  // itself stays in the table.
  ASSERT_EQ(xlate_state().msg_inplace.size(), 1u);
  EXPECT_EQ(xlate_state().msg_inplace[0].addr, 0x80010000u);
  EXPECT_EQ(xlate_state().msg_inplace[0].src, Bytes{0x09});
}

TEST_F(Xlate, TextChoiceAndDroppedRecords) {
  // The language's own key is looked at first, and en is used when that key is absent, not when it
  // is empty or of the wrong type. By TOML's rules the closing entry2 line belongs to the ninth
  // entry, where it is an unknown key that changes nothing.
  table("t.toml", "[[entry]]\nsrc_hex = \"11\"\nfr = \"bonjour\"\nen = \"hello\"\n"
                  "[[entry]]\nsrc_hex = \"12\"\nen = \"hello\"\n"
                  "[[entry]]\nsrc_hex = \"13\"\nfr = \"\"\nen = \"hello\"\n"  // empty hides en
                  "[[entry]]\nsrc_hex = \"14\"\nfr = 5\nen = \"hello\"\n"     // mistyped hides en
                  "[[entry]]\nsrc_hex = \"15\"\n"                            // no text
                  "[[entry]]\nsrc_hex = \"1\"\nfr = \"a\"\n"                  // no byte
                  "[[entry]]\nsrc_hex = \"1x\"\nfr = \"a\"\n"                 // not hex
                  "[[entry]]\nsrc_hex = 22\nfr = \"a\"\n"                     // not a string
                  "[[entry]]\nfr = \"a\"\n"                                   // no source
                  "entry2 = 3\n");
  const std::string out = load("fr");
  const std::string file = "[xlate] " + folder() + "/t.toml: [[entry]] ";
  // Messages number the records from 1 within their file and count the accepted ones too, so the
  // first bad source is number 6. A single digit is refused because the odd last digit is ignored,
  // which leaves no byte. The summary comes after the messages.
  EXPECT_EQ(out, file + "6 left out: src_hex \"1\" holds no whole byte of hex digits\n" + file +
                     "7 left out: src_hex \"1x\" holds no whole byte of hex digits\n" + file +
                     "8 left out: src_hex is not a string\n" + file + "9 left out: no src_hex\n" +
                     summary(2, 0, 0, 0, 1, folder(), "fr", true))
      << "the records without text are left out quietly";
  ASSERT_NE(entry({0x11}), nullptr);
  EXPECT_EQ(entry({0x11})->text, "bonjour");
  ASSERT_NE(entry({0x12}), nullptr);
  EXPECT_EQ(entry({0x12})->text, "hello");
  EXPECT_EQ(entry({0x13}), nullptr);
  EXPECT_EQ(entry({0x14}), nullptr);
}

TEST_F(Xlate, VramRectanglesAndSizes) {
  // Pixels are halfwords written low byte first, so this string holds the four pixels 1, 2, 3 and
  // 4, and the longer one adds a 5.
  const std::string pix4 = "0100020003000400", pix5 = pix4 + "0500";
  // The first two records sit on either side of the right edge: 1020 + 4 = 1024 is accepted and
  // 1020 + 5 = 1025 is refused. The third has a good rectangle, but its five replacement pixels do
  // not match 4 x 1.
  table("v.toml", "[[vram_patch]]\nx = 1020\ny = 0\nw = 4\nh = 1\nsrc_hex = \"" + pix4 + "\"\nen_hex = \"" + pix4 +
                      "\"\n"
                      "[[vram_patch]]\nx = 1020\ny = 0\nw = 5\nh = 1\nsrc_hex = \"" + pix5 + "\"\nen_hex = \"" +
                      pix5 + "\"\n"
                      "[[vram_patch]]\nx = 0\ny = 0\nw = 4\nh = 1\nsrc_hex = \"" + pix4 + "\"\nen_hex = \"" + pix5 +
                      "\"\n"
                      // x + w wraps in 32 bits: the sum must be taken wider
                      "[[vram_patch]]\nx = 2147483647\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = "
                      "\"0100\"\n"
                      "[[vram_patch]]\nx = 0\ny = 508\nw = 2\nh = 2\nsrc_hex = \"" + pix4 + "\"\nen_hex = \"" + pix4 +
                      "\"\nfr_hex = \"0900090009000900\"\n"
                      "[[vram_patch]]\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0100\"\n"); // no x
  const std::string file = "[xlate] " + folder() + "/v.toml: [[vram_patch]] ";
  // A missing x shows up as -1, so the sixth record fails the rectangle check and needs no message
  // of its own. The first record has no fr_hex and is still kept for fr, with its en_hex pixels.
  EXPECT_EQ(load("fr"), file + "2 left out: the rectangle 5 x 1 at (1020, 0) is not inside VRAM\n" + file +
                            "3 left out: 4 source and 5 replacement pixels for a rectangle of 4\n" + file +
                            "4 left out: the rectangle 1 x 1 at (2147483647, 0) is not inside VRAM\n" + file +
                            "6 left out: the rectangle 1 x 1 at (-1, 0) is not inside VRAM\n" +
                            summary(0, 0, 2, 0, 1, folder(), "fr", true));
  const auto &v = xlate_state().vram_patches;
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].x, 1020);
  EXPECT_EQ(v[0].src, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(v[1].y, 508);
  EXPECT_EQ(v[1].rep, (std::vector<uint16_t>{9, 9, 9, 9})) << "the language's own pixels win over en_hex";
}

TEST_F(Xlate, LanguagesThatKeepTheGameText) {
  // Each record carries jp text or pixels as well, so the zero counts under jp come from the
  // language and not from missing translations.
  const std::string t = "[[entry]]\nsrc_hex = \"8aa0\"\njp = \"a\"\nen = \"b\"\noff = \"c\"\n"
                        "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"8aa0\"\nwidth = 4\nen = \"x\"\njp = \"x\"\n"
                        "[[msg_sep]]\naddr = 0x80010010\n"
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\njp_hex = "
                        "\"0200\"\n";
  table("t.toml", t);
  // For jp the entries are still loaded, with their jp text, but glyph labels, separators and VRAM
  // patches are passed over and apply stays off.
  EXPECT_EQ(load("jp"), summary(1, 0, 0, 0, 1, folder(), "jp", false));
  EXPECT_FALSE(xlate_state().apply_armed);
  EXPECT_EQ(entry({0x8A, 0xA0})->text, "a");
  EXPECT_TRUE(xlate_state().msg_seps.empty());
  // The same file for en: every record, and apply on.
  ::testing::internal::CaptureStderr();
  // A change of language reads the folder again by itself, and its summary goes to stderr, so the
  // capture has to start before the call.
  text_xlate_set_language("en");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), summary(1, 1, 1, 0, 1, folder(), "en", true));
  EXPECT_EQ(xlate_state().msg_seps.size(), 1u);
  ::testing::internal::CaptureStderr();
  // The step from en to off also shows that a reload replaces the earlier records: the label and
  // the patch counted for en are back to 0.
  text_xlate_set_language("off");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), summary(1, 0, 0, 0, 1, folder(), "off", false));
}

TEST_F(Xlate, ChangingTheLanguageReloadsOnlyOnAChange) {
  table("t.toml", "[[entry]]\nsrc_hex = \"8aa0\"\nen = \"b\"\nde = \"d\"\n");
  load("en");
  for (const char *same : {"en"}) {
    ::testing::internal::CaptureStderr();
    text_xlate_set_language(same);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the same language loads nothing again";
  }
  ::testing::internal::CaptureStderr();
  text_xlate_set_language("de");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), summary(1, 0, 0, 0, 1, folder(), "de", true));
  EXPECT_EQ(entry({0x8A, 0xA0})->text, "d");
  ::testing::internal::CaptureStderr();
  // Null is taken as the empty language. The entry is still counted, but apply is off, as it is
  // for jp and off.
  text_xlate_set_language(nullptr); // the empty language
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), summary(1, 0, 0, 0, 1, folder(), "", false));
}

TEST_F(Xlate, PsxLangWinsOverEveryLanguageGiven) {
  table("t.toml", "[[entry]]\nsrc_hex = \"8aa0\"\nen = \"b\"\nfr = \"f\"\n");
  testsupport::set_switch("PSX_LANG", "fr");
  EXPECT_EQ(load("en"), summary(1, 0, 0, 0, 1, folder(), "fr", true));
  ::testing::internal::CaptureStderr();
  // The language compared with the current one is the one left after PSX_LANG has had its say.
  // That is fr before and after this call, so asking for de changes nothing.
  text_xlate_set_language("de");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "PSX_LANG still holds: nothing to reload";
  EXPECT_EQ(xlate_state().lang, "fr");
  // Empty counts as unset.
  testsupport::set_switch("PSX_LANG", "");
  ::testing::internal::CaptureStderr();
  // With the switch empty the argument counts again. The tables still hold fr, so en is a change
  // and reloads them.
  text_xlate_set_language("en");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), summary(1, 0, 0, 0, 1, folder(), "en", true));
}

TEST_F(Xlate, GlyphLabelAndSeparatorRules) {
  // A label's width must be at least its number of source bytes: 4 for the four bytes 8a a0 8a a0
  // passes, 3 does not. A missing width counts as 0.
  table("g.toml", "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"8aa08aa0\"\nwidth = 4\nen = \"ok\"\n"
                  "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"8aa08aa0\"\nwidth = 3\nen = \"short\"\n"
                  "[[glyph_label]]\naddr = 0\nsrc_hex = \"8aa0\"\nwidth = 4\nen = \"zero\"\n"
                  "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"8aa0\"\nen = \"no width\"\n"
                  "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"\"\nwidth = 4\nen = \"no source\"\n"
                  "[[msg_sep]]\naddr = 0x80010010\n[[msg_sep]]\naddr = 0\n[[msg_sep]]\naddr = 0x100000000\n"
                  "[[msg_sep]]\n");
  const std::string g = "[xlate] " + folder() + "/g.toml: [[glyph_label]] ", s = "[xlate] " + folder() + "/g.toml: [[msg_sep]] ";
  // The third separator's address 0x100000000 has 0 in its low 32 bits and is refused like a plain
  // 0.
  EXPECT_EQ(load(), g + "2 left out: width 3 holds less than its 4 source bytes\n" + g +
                        "3 left out: addr is 0 or not an integer\n" + g +
                        "4 left out: width 0 holds less than its 2 source bytes\n" + g +
                        "5 left out: src_hex \"\" holds no whole byte of hex digits\n" + s +
                        "2 left out: addr is missing, 0 or not an integer\n" + s +
                        "3 left out: addr is missing, 0 or not an integer\n" + s +
                        "4 left out: addr is missing, 0 or not an integer\n" + summary(0, 1, 0, 0, 1, folder(), "en", true));
  EXPECT_EQ(xlate_state().glyph_labels[0].text, "ok");
  EXPECT_EQ(xlate_state().msg_seps.size(), 1u);
  // After a load each pending counter equals the number of records accepted for its kind, here one
  // label and one separator.
  EXPECT_EQ(xlate_state().glyph_pending, 1);
  EXPECT_EQ(xlate_state().msg_sep_pending, 1);
}

TEST_F(Xlate, BadFilesAreNamedAndLeftOut) {
  table("good.toml", "[[entry]]\nsrc_hex = \"8aa0\"\nen = \"b\"\n");
  table("broken.toml", "[[entry]\nsrc_hex = \"8aa0\"\n");
  // TOML does not allow raw control characters such as 0x01 in a string, so the parser refuses
  // this file.
  table("binary.toml", std::string("a = \"\x01\x02\"\n"));
  // This file and the next hold valid records with other sources, so picking up either by mistake
  // would raise the counts and the table size. The extension must be .toml in lower case, and a
  // folder with such a name is passed over.
  table("notes.txt", "[[entry]]\nsrc_hex = \"8aa1\"\nen = \"c\"\n");
  table("UPPER.TOML", "[[entry]]\nsrc_hex = \"8aa2\"\nen = \"c\"\n");
  std::filesystem::create_directories(folder() + "/sub.toml");
  const std::string out = load();
  // The text after the colon is the parser's own and the order of the files is not fixed, so the
  // output is searched for parts instead of compared whole.
  EXPECT_NE(out.find("[xlate] skipped " + folder() + "/broken.toml: "), std::string::npos) << out;
  EXPECT_NE(out.find("[xlate] skipped " + folder() + "/binary.toml: "), std::string::npos) << out;
  EXPECT_NE(out.find(summary(1, 0, 0, 0, 1, folder(), "en", true)), std::string::npos) << out;
  EXPECT_EQ(xlate_state().table.size(), 1u);
}

TEST_F(Xlate, NoFolderMeansNoTablesAndNoLine) {
  std::filesystem::remove_all(folder());
  EXPECT_EQ(load(), "");
  EXPECT_FALSE(xlate_state().apply_armed);
  // An empty folder still prints its line.
  std::filesystem::create_directories(folder());
  ::testing::internal::CaptureStderr();
  text_xlate_set_language("de");
  // With no record loaded apply stays off, even for de. Two VRAM patches alone were enough to turn
  // it on in the rectangle test.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), summary(0, 0, 0, 0, 0, folder(), "de", false));
}

TEST_F(Xlate, CaptureSwitchByItsFirstCharacter) {
  // A leading 1 turns capture on and a leading 0 turns it off. Another character, an empty value
  // or an unset switch leaves it as it was.
  const struct {
    const char *value;
    bool before, after;
  } cases[] = {{"1", false, true}, {"0", true, false}, {"yes", true, true}, {"", false, false}, {nullptr, true, true}};
  for (const auto &c : cases) {
    testsupport::set_switch("PSX_XLATE_CAPTURE", c.value);
    // The state is set before the load, because a value that leaves it alone can be told from one
    // that sets it just by where it started.
    xlate_state().capture_on = c.before;
    load();
    EXPECT_EQ(xlate_state().capture_on, c.after) << (c.value ? c.value : "unset");
  }
}

} // namespace
} // namespace xlatetest
