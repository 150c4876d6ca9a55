// The package model: fresh record values, the id rule, hex bytes, canonical integers, the value
// encodings and the linked LUI/ORI guard.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

using namespace FerruleV4;

namespace {

// A default constructed package must already be usable, so these values come from the member
// initialisers and need no loader to have run. A manifest that leaves such a key out can only rely
// on them as long as they stay fixed.
TEST(ModModel, FreshRecordsCarryTheirDefaults) {
  const ModPackage p;
  EXPECT_EQ(p.format_version, 0);
  EXPECT_EQ(p.resolver, "declarative");
  EXPECT_EQ(p.save_compatibility, "shared");
  EXPECT_EQ(ModOption{}.step, 1);
  EXPECT_TRUE(ModOverlay{}.when_feature_enabled);
  EXPECT_EQ(ModOverlay{}.target, ModPatchTarget::disc_raw);
  EXPECT_EQ(ModDerivedDisc{}.kind, "vcdiff");
  // Checked by the compiler, so a change of an enum's underlying type stops the build instead of
  // failing at run time.
  static_assert(sizeof(ModPatchTarget) == 4 && sizeof(ModValueEncoding) == 4 && sizeof(ModIntegerPredicateOp) == 4);
  // The numbers matter as well as the names: the tables in EncodingTables are indexed by the cast
  // encoding, and TextLookups expects ge at index 5. Moving an enumerator would pair an encoding
  // with another one's width and maximum.
  static_assert(static_cast<int>(ModValueEncoding::mips_lui_ori_u32) == 3 && static_cast<int>(ModIntegerPredicateOp::ge) == 5);
}

// The cases bound an id to 1 to 96 characters, refuse capitals, spaces and slashes, and refuse a
// dot at either end. Dots inside may repeat, and a lone dash or underscore is enough for an id.
TEST(ModModel, IdRule) {
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"", false},           {std::string(97, 'a'), false}, {std::string(96, 'a'), true},
      {"Abc", false},        {"a b", false},                {"a/b", false},
      {".a", false},         {"a.", false},                 {"a..b", true},
      {"-", true},           {"_", true},                   {"mod-1.2_x", true},
  };
  for (const auto &c : cases) EXPECT_EQ(valid_id(c.id), c.valid) << '"' << c.id << '"';
}

// Spaces and underscores are skipped and the case of a digit does not matter, so the eight digits
// here give four bytes. The three bytes already in the vector must be gone afterwards.
TEST(ModModel, HexBytes) {
  std::vector<uint8_t> out{1, 2, 3};
  ASSERT_TRUE(parse_hex_bytes("De aD_bE ef", out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  // Three digits leave half a byte over, and g is no hex digit. The test does not check what the
  // vector holds after a refusal, so callers should not read it then.
  EXPECT_FALSE(parse_hex_bytes("abc", out));
  EXPECT_FALSE(parse_hex_bytes("0g", out));
  out = {9};
  ASSERT_TRUE(parse_hex_bytes("", out));
  EXPECT_TRUE(out.empty());  // cleared, not appended to
  // Text of nothing but white space succeeds with zero bytes. A caller that needs at least one
  // byte has to check for that itself.
  ASSERT_TRUE(parse_hex_bytes(" \t\n", out));
  EXPECT_TRUE(out.empty());
}

// Canonical means one spelling for each number: a plus sign, a leading zero, minus zero and
// surrounding spaces are refused although a lenient parser would read them. Both ends of the
// 64-bit range parse, and one above the highest fails instead of wrapping.
TEST(ModModel, CanonicalInt64) {
  struct Case {
    const char *text;
    bool valid;
    int64_t value;
  } cases[] = {
      {"-5", true, -5},
      {"0", true, 0},
      {"123", true, 123},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"+5", false, 0},
      {"05", false, 0},
      {"-0", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"", false, 0},
  };
  for (const auto &c : cases) {
    // No case has the value 77, so it shows whether a refused text left the output alone.
    int64_t v = 77;
    EXPECT_EQ(parse_canonical_int64(c.text, v), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(v, c.valid ? c.value : 77) << '"' << c.text << '"';
  }
}

// A range fits when both of its ends, after the addend, lie between 0 and the encoding's maximum.
// For example -1..10 with addend 1 becomes 0..11 and fits u16le, while with addend 0 its low end
// is still negative.
TEST(ModModel, RangeFitsEncoding) {
  const auto range = [](int64_t lo, int64_t hi) {
    ModOption o;
    o.type = ModOptionType::integer;
    o.min = lo;
    o.max = hi;
    return o;
  };
  // These two feed the rows where adding the addend in int64_t would overflow, which is undefined
  // for signed numbers. The check must answer false there without depending on such a sum.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t lo, hi;
    ModValueEncoding enc;
    int64_t addend;
    bool fits;
  } cases[] = {
      {0, 255, ModValueEncoding::u8, 0, true},
      {0, 255, ModValueEncoding::u8, 1, false},
      {-1, 10, ModValueEncoding::u16le, 1, true},
      {-1, 10, ModValueEncoding::u16le, 0, false},
      {0, 65535, ModValueEncoding::u16le, 0, true},
      {0, 65536, ModValueEncoding::u16le, 0, false},
      {0, 4294967295, ModValueEncoding::u32le, 0, true},
      {0, 4294967295, ModValueEncoding::mips_lui_ori_u32, 0, true},
      {0, 4294967295, ModValueEncoding::u32le, 1, false},
      {0, 4294967295, ModValueEncoding::mips_lui_ori_u32, 1, false},
      {0, kMax, ModValueEncoding::u32le, 1, false},     // max + addend would overflow
      {kMin, 0, ModValueEncoding::u32le, -1, false},    // min + addend would overflow
      {10, 20, ModValueEncoding::u8, -10, true},
      {10, 20, ModValueEncoding::u8, -11, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(option_range_fits_encoding(range(c.lo, c.hi), c.enc, c.addend), c.fits)
        << c.lo << ".." << c.hi << " enc " << static_cast<int>(c.enc) << " addend " << c.addend;
}

// The pair encoding covers two 4-byte instructions, hence width 8, yet it carries one 32-bit
// value, so its maximum is not larger than 0xFFFFFFFF. Width and maximum cannot be derived from
// each other.
TEST(ModModel, EncodingTables) {
  EXPECT_EQ(kModValueEncodingWidth[static_cast<int>(ModValueEncoding::u16le)], 2);
  EXPECT_EQ(kModValueEncodingWidth[static_cast<int>(ModValueEncoding::mips_lui_ori_u32)], 8);
  EXPECT_EQ(kModValueEncodingMax[static_cast<int>(ModValueEncoding::u8)], 255u);
  EXPECT_EQ(kModValueEncodingMax[static_cast<int>(ModValueEncoding::mips_lui_ori_u32)], 0xFFFFFFFFu);
}

TEST(ModModel, TextLookups) {
  struct Enc {
    const char *text;
    bool ok;
    ModValueEncoding value;
  } encs[] = {{"u8", true, ModValueEncoding::u8},
              {"u16le", true, ModValueEncoding::u16le},
              {"u32le", true, ModValueEncoding::u32le},
              {"mips_lui_ori_u32", true, ModValueEncoding::mips_lui_ori_u32},
              {"U8", false, ModValueEncoding::u8},
              {"u16be", false, ModValueEncoding::u8},
              {"", false, ModValueEncoding::u8}};
  for (const auto &c : encs) {
    // The refused rows expect u8 as well, so a name that is not known must leave the output as it
    // was.
    ModValueEncoding v = ModValueEncoding::u8;
    EXPECT_EQ(parse_value_encoding(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // The order of this list is the order of the enumerators: the loop index is the number each word
  // must parse to, from eq at 0 to ge at 5.
  const char *ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  for (int i = 0; i < 6; ++i) {
    ModIntegerPredicateOp op = ModIntegerPredicateOp::eq;
    ASSERT_TRUE(parse_integer_predicate_op(ops[i], op)) << ops[i];
    EXPECT_EQ(static_cast<int>(op), i) << ops[i];
  }
  ModIntegerPredicateOp op = ModIntegerPredicateOp::eq;
  EXPECT_FALSE(parse_integer_predicate_op("==", op));
  EXPECT_FALSE(parse_integer_predicate_op("EQ", op));
}

// Duplicates are not rejected by the lookups: the earliest entry in the list wins, and a null
// pointer means that nothing matched. Callers must test for null before they use the result.
TEST(ModModel, FindFeatureAndOptionTakeTheFirstMatch) {
  ModPackage p;
  p.features = {{"a", "A1"}, {"b", "B"}, {"a", "A2"}};
  ModOption o1;
  o1.feature = "a";
  o1.id = "x";
  o1.label = "first";
  // The copy keeps feature a and id x, so only the label tells which of the two was found.
  ModOption o2 = o1;
  o2.label = "second";
  ModOption o3 = o1;
  o3.feature = "b";
  o3.label = "other feature";
  // The option of feature b comes first on purpose: a lookup that compared only the id would
  // return it for a and x.
  p.options = {o3, o1, o2};
  ASSERT_NE(find_feature(p, "a"), nullptr);
  EXPECT_EQ(find_feature(p, "a")->name, "A1");
  EXPECT_EQ(find_feature(p, "c"), nullptr);
  ASSERT_NE(find_option(p, "a", "x"), nullptr);
  EXPECT_EQ(find_option(p, "a", "x")->label, "first");
  EXPECT_EQ(find_option(p, "b", "x")->label, "other feature");
  EXPECT_EQ(find_option(p, "c", "x"), nullptr);
  EXPECT_EQ(find_option(p, "a", "y"), nullptr);
}

// LUI rt, imm: 0x3C000000 | rt << 16; ORI rt, rs, imm: 0x34000000 | rs << 21 | rt << 16.
std::vector<uint8_t> pair_bytes(uint32_t w0, uint32_t w1) {
  std::vector<uint8_t> b;
  // Each word is stored low byte first, so 0x3C081234 becomes 34 12 08 3C, and the second word
  // starts at offset 4.
  for (uint32_t w : {w0, w1})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

// The pair is linked when one nonzero register runs through it: LUI writes it, ORI reads it and
// writes it back. The accepted row loads 0x1234 into the upper half of register 8 and ors in
// 0x5678, giving 0x12345678. Register 0 is refused because it always reads as zero, so the upper
// half would be lost.
TEST(ModModel, LinkedLuiOriPair) {
  struct Case {
    const char *what;
    uint32_t w0, w1;
    bool linked;
  } cases[] = {
      {"lui t0 / ori t0,t0", 0x3C081234, 0x35085678, true},
      {"ori writes another register", 0x3C081234, 0x35095678, false},
      {"ori reads another register", 0x3C081234, 0x35285678, false},
      {"lui to r0", 0x3C001234, 0x34005678, false},
      {"lui with a source register", 0x3C281234, 0x35085678, false},
      {"second word is addiu", 0x3C081234, 0x25085678, false},
      {"first word is ori", 0x35081234, 0x35085678, false},
  };
  // The temporary vector lives until the end of the whole expression, so the pointer stays valid
  // during the call. No length is passed: the caller must provide both words, eight bytes.
  for (const auto &c : cases) EXPECT_EQ(linked_lui_ori_pair(pair_bytes(c.w0, c.w1).data()), c.linked) << c.what;
}

}  // namespace
