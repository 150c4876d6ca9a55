// Manifest patches and overlays: targets with their address and sector rules, the three patch
// forms, option-driven values inside the guard, sparse fields and the ranges they own, the
// condition keys, integer tests, and overlays checked against real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "mods/mod_packages_internal.h"
#include "tests/mods/manifest_builder.h"
#include "tests/support/test_support.h"

using namespace FerruleV4;
using modtest::ManifestBuilder;
using modtest::Row;

namespace {

// SHA-256 of "abc" and of no bytes (FIPS 180-4 examples).
const std::string kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The true digest of empty.bin, so the empty-file row cannot be mistaken for a hash mismatch: it
// has to fail on the missing content itself.
const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Sixty-four lowercase hex digits have the shape of a SHA-256. No disc is hashed in these tests,
// so only the shape matters.
const std::string kDiscSha(64, 'c');
// LUI r8, 0 then ORI r8, r8, 0, little-endian; the same with the ORI writing r9.
const char *const kLuiOriR8 = "0000083c 00000835";
// As a little-endian word the second instruction still reads r8 but puts its result in r9, so the
// two halves of the constant no longer end up in one register. The length and both opcodes are
// those of the valid pair, which leaves the register link as the only difference.
const char *const kLuiOriR9 = "0000083c 00000935";
// Kept as text because it is pasted into the TOML as an integer. Adding even a one-byte length to
// it overflows a signed 64-bit sum, so the rows that use it expect the ordinary range message
// where a wrapped sum could look small and pass.
const std::string kInt64Max = "9223372036854775807";

// The manifest's folder holds abc.bin ("abc") and empty.bin for the overlays, and the package an
// integer option on a step grid.
void run_patch_rows(const Row *rows, size_t count) {
  // run_rows calls this once for each row, on a fresh folder and a fresh base manifest, before the
  // row's own edit. A row can therefore rely on the files and on the extra option, and nothing it
  // changes reaches the next row.
  modtest::run_rows(rows, count, [](const testsupport::TempDir &dir, ManifestBuilder &b) {
    testsupport::write_text(dir.file("abc.bin"), "abc");
    testsupport::write_text(dir.file("empty.bin"), "");
    // The selectable values are 0, 10, 20 and so on to 100. That makes 15 a number inside the
    // bounds but off the grid, which the condition rows need; the base option "level" has no step
    // and could not show the difference.
    b.add("option", "feature = \"main\"\nid = \"coarse\"\nlabel = \"Coarse\"\ntype = \"integer\"\nmin = 0\nmax = 100\nstep = 10\ndefault = 0");
  });
}

// A patch of feature main.
std::function<void(ManifestBuilder &)> patch(std::string body) {
  // The body is captured by value since the edit runs later, inside run_rows, when the parameter
  // is gone. Rows that need a second change call the returned edit on the builder themselves.
  return [body](ManifestBuilder &b) { b.add("patch", "feature = \"main\"\n" + body); };
}
// The address goes in unquoted and must be a TOML integer, negative or oversized as the row likes,
// while the guard bytes are quoted hex. The closing newline lets a row append its replace,
// replace_from or fields key directly.
std::string exe(const std::string &address, const std::string &expected) {
  return "target = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected + "\"\n";
}
// The target word is a parameter so that rows can also try the short form "disc" and the refused
// spelling "DISC".
std::string disc(const std::string &target, const std::string &offset, const std::string &expected) {
  return "target = \"" + target + "\"\noffset = " + offset + "\nexpected = \"" + expected + "\"\n";
}
// Takes inline tables already joined by commas. An empty list gives "fields = []", which the
// reader refuses as having no fields, a different case from leaving the key out.
std::string fields(const std::string &list) { return "fields = [" + list + "]"; }
// A complete one-byte patch that is valid by itself. Whatever error a row gets after appending to
// it, or after naming another feature, comes from that addition.
const std::string kCondition = disc("disc_raw", "0", "00") + "replace = \"01\"\n";

// The address limits are tried on both sides. A main_exe patch at 4294967292 with 4 bytes ends
// exactly at 2^32 and is accepted; a fifth byte is refused, as is a start at 2^32 itself.
TEST(ManifestPatch, TargetsAndRanges) {
  // A raw sector has 2352 bytes and its user data 2048. So 2350 + 2 just fits a raw sector and
  // 2350 + 3 crosses it, while 2046 + 3 = 2049 crosses in disc_user but not in disc_raw. The
  // sector index must fit 32 bits: 8796093020160 / 2048 = 4294967295 is the last one, and 2048
  // bytes further gives 2^32.
  const Row rows[] = {
      {"disc reads offset and means disc_raw", patch(disc("disc", "16", "00") + "replace = \"01\""), "",
       [](const ModPackage &p) {
         // ASSERT leaves the check here when the count is wrong; the lines below index the first
         // patch and would read past an empty vector.
         ASSERT_EQ(p.patches.size(), 1u);
         EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
         EXPECT_EQ(p.patches[0].offset, 16);
         // Braces make this a vector holding the one byte 1. With parentheses it would be one byte
         // of value 0.
         EXPECT_EQ(p.patches[0].replace, std::vector<uint8_t>{1});
         // With no order key the patch takes its index in the package, here 0. The last row shows
         // the same rule for a second patch, which gets 1 even though the first one asks for -3.
         EXPECT_EQ(p.patches[0].order, 0);
       }},
      {"DISC", patch(disc("DISC", "0", "00") + "replace = \"01\""), "patch target must be main_exe, disc_raw, or disc_user"},
      {"main_exe at 4294967292 with 4 bytes", patch(exe("4294967292", "00000000") + "replace = \"01010101\""), ""},
      {"main_exe at 4294967292 with 5 bytes", patch(exe("4294967292", "0000000000") + "replace = \"0101010101\""),
       "main_exe patch exceeds 32-bit guest address space"},
      {"main_exe at 4294967296", patch(exe("4294967296", "00") + "replace = \"01\""),
       "main_exe patch exceeds 32-bit guest address space"},
      {"main_exe at the largest 64-bit address", patch(exe(kInt64Max, "00") + "replace = \"01\""),
       "main_exe patch exceeds 32-bit guest address space"},
      {"a negative address", patch(exe("-4", "00") + "replace = \"01\""), "patch address is negative"},
      {"a negative offset", patch(disc("disc_user", "-1", "00") + "replace = \"01\""), "patch offset is negative"},
      {"disc_raw at 2350 with 2 bytes", patch(disc("disc_raw", "2350", "0000") + "replace = \"0101\""), ""},
      {"disc_raw at 2350 with 3 bytes", patch(disc("disc_raw", "2350", "000000") + "replace = \"010101\""),
       "disc patch may not cross a sector boundary"},
      {"disc_user at 2046 with 3 bytes", patch(disc("disc_user", "2046", "000000") + "replace = \"010101\""),
       "disc patch may not cross a sector boundary"},
      {"disc_raw at 2046 with 3 bytes", patch(disc("disc_raw", "2046", "000000") + "replace = \"010101\""), ""},
      {"disc_user in the last sector an index reaches", patch(disc("disc_user", "8796093020160", "00") + "replace = \"01\""), ""},
      {"disc_user one sector further", patch(disc("disc_user", "8796093022208", "00") + "replace = \"01\""),
       "disc patch LBA exceeds runtime index range"},
      {"disc_raw at the largest 64-bit offset", patch(disc("disc_raw", kInt64Max, "00") + "replace = \"01\""),
       "disc patch LBA exceeds runtime index range"},
      {"no expected bytes", patch(disc("disc_raw", "0", " _ ") + "replace = \"\""), "patch expected must be non-empty hex"},
      {"expected not hex", patch(disc("disc_raw", "0", "0g") + "replace = \"01\""), "patch expected must be non-empty hex"},
      {"replace with fields",
       patch(disc("disc_raw", "0", "0000") + "replace = \"0101\"\n" + fields("{offset = 0, replace = \"01\"}")),
       "patch requires exactly one of replace, replace_from, or fields"},
      {"none of the three", patch(disc("disc_raw", "0", "0000")), "patch requires exactly one of replace, replace_from, or fields"},
      {"replace shorter than expected", patch(disc("disc_raw", "0", "0000") + "replace = \"01\""),
       "patch expected/replace must be equal-length non-empty hex"},
      {"a patch of an unknown feature", [](auto &b) { b.add("patch", "feature = \"nope\"\n" + kCondition); },
       "patch references unknown feature"},
      {"a legacy patch ignores its feature key", [](auto &b) { b.legacy().add("patch", "feature = \"nope\"\n" + kCondition); },
       "", [](const ModPackage &p) { EXPECT_EQ(p.patches.at(0).feature, "legacy"); }},
      {"order defaults to the index",
       [](auto &b) { b.add("patch", "feature = \"main\"\norder = -3\n" + kCondition).add("patch", "feature = \"main\"\n" + kCondition); },
       "", [](const ModPackage &p) { EXPECT_EQ(p.patches.at(0).order, -3); EXPECT_EQ(p.patches.at(1).order, 1); }},
  };
  run_patch_rows(rows, std::size(rows));
}

// The value has to lie inside the guard: u16le at offset 2 ends at byte 4 of 4, at offset 3 it
// would end at 5. The option's whole range is judged while reading, before any value is chosen:
// "level" runs 0 to 255, so an addend of 1 reaches 256 and no longer fits u8.
TEST(ManifestPatch, ReplaceFrom) {
  // Unlike exe and disc this adds no newline at its end, so it has to be the last key of a patch
  // body.
  const auto rf = [](const std::string &table) { return "replace_from = {" + table + "}"; };
  const Row rows[] = {
      {"u16le at offset 2 over 4 bytes", patch(disc("disc_raw", "0", "00000000") + rf("option = \"level\", encoding = \"u16le\", offset = 2, addend = 5")),
       "",
       [](const ModPackage &p) {
         const ModPatch &x = p.patches.at(0);
         EXPECT_EQ(x.replace_from_option, "level");
         EXPECT_EQ(x.replace_from_encoding, ModValueEncoding::u16le);
         EXPECT_EQ(x.replace_from_offset, 2);
         EXPECT_EQ(x.replace_from_addend, 5);
         // The row leaves omit_when_default out, and it reads as false.
         EXPECT_FALSE(x.omit_when_default);
         // An option-driven patch has no fixed bytes. The record carries the option, encoding,
         // offset and addend instead, and replace stays empty.
         EXPECT_TRUE(x.replace.empty());
       }},
      {"u16le at offset 3 over 4 bytes", patch(disc("disc_raw", "0", "00000000") + rf("option = \"level\", encoding = \"u16le\", offset = 3")),
       "replace_from value exceeds expected byte range"},
      {"at the largest 64-bit offset",
       patch(disc("disc_raw", "0", "00000000") + rf("option = \"level\", encoding = \"u8\", offset = " + kInt64Max)),
       "replace_from value exceeds expected byte range"},
      {"at format_version 1",
       [&](auto &b) { b.set("format_version", "1"); patch(disc("disc_raw", "0", "00") + rf("option = \"level\", encoding = \"u8\""))(b); },
       "replace_from requires format_version 2"},
      {"an unknown key, the first in byte order",
       patch(disc("disc_raw", "0", "00") + rf("option = \"level\", encoding = \"u8\", zeta = 1, alpha = 2")),
       "replace_from has unknown field: alpha"},
      {"an unsupported encoding", patch(disc("disc_raw", "0", "00") + rf("option = \"level\", encoding = \"u64le\"")),
       "replace_from encoding is unsupported"},
      {"a negative offset", patch(disc("disc_raw", "0", "00") + rf("option = \"level\", encoding = \"u8\", offset = -1")),
       "replace_from offset must not be negative"},
      {"a boolean option", patch(disc("disc_raw", "0", "00") + rf("option = \"fast\", encoding = \"u8\"")),
       "replace_from must reference a same-feature integer option"},
      {"0..255 in u8 with addend 1", patch(disc("disc_raw", "0", "00") + rf("option = \"level\", encoding = \"u8\", addend = 1")),
       "replace_from option range/addend does not fit encoding"},
      {"omit_when_default at format_version 2",
       [&](auto &b) {
         // Version 2 already admits replace_from, as the row at version 1 shows, so the refusal
         // here can only be about omit_when_default. The call overwrites the base's 5 in place and
         // adds no second key.
         b.set("format_version", "2");
         // patch() only builds an edit; the trailing (b) applies it at once to the same builder.
         patch(disc("disc_raw", "0", "00") + rf("option = \"level\", encoding = \"u8\", omit_when_default = true"))(b);
       },
       "typed MIPS encodings and omit_when_default require format_version 3"},
      {"LUI r8 / ORI r8 at an aligned address", patch(exe("2147549184", kLuiOriR8) + rf("option = \"level\", encoding = \"mips_lui_ori_u32\"")),
       "", [](const ModPackage &p) { EXPECT_EQ(p.patches.at(0).replace_from_encoding, ModValueEncoding::mips_lui_ori_u32); }},
      {"the ORI writing r9", patch(exe("2147549184", kLuiOriR9) + rf("option = \"level\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
      {"an address 2 mod 4", patch(exe("2147549186", kLuiOriR8) + rf("option = \"level\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
       "addend"},
      {"LUI/ORI on the disc", patch(disc("disc_raw", "0", kLuiOriR8) + rf("option = \"level\", encoding = \"mips_lui_ori_u32\"")),
       "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
       "addend"},
      {"replace_from that is not a table", patch(disc("disc_raw", "0", "00") + "replace_from = \"level\""), "*"},
  };
  // The last row fails with the library's type error: only its prefix is fixed.
  run_patch_rows(rows, std::size(rows) - 1);
  // This part goes around run_patch_rows, so abc.bin, empty.bin and the "coarse" option do not
  // exist here. The row needs none of them.
  testsupport::TempDir dir;
  ManifestBuilder b = ManifestBuilder::base();
  // Picked by position: the row with the message "*" must stay last in the table. A row added
  // after it would be tested here for its prefix only, and the "*" would be compared literally by
  // run_rows.
  rows[std::size(rows) - 1].edit(b);
  ModPackage p;
  const std::string error = modtest::read_back(dir, b, p);
  // rfind with start 0 can match only at the beginning, so 0 means that the error starts with the
  // manifest path. An empty error, from a manifest wrongly accepted, gives npos and fails too.
  EXPECT_EQ(error.rfind(dir.file("manifest.toml") + ": ", 0), 0u) << error;
}

// A field owns the bytes from its offset up to offset plus length: (0,2) owns 0 and 1, so it
// clashes with (1,1) but may touch (2,1). A LUI/ORI field owns only the two 16-bit immediates,
// bytes 0-1 and 4-5. A literal at 2, over the opcode and registers, is therefore allowed beside it
// and one at 4 is not.
TEST(ManifestPatch, SparseFields) {
  // Four guard bytes, offsets 0 to 3. A u32le field at offset 1 would end at 5, one byte past the
  // guard.
  const std::string guard4 = disc("disc_raw", "0", "00000000");
  // 2147549184 is 0x80010000, a multiple of 4, and the guard is the whole 8-byte pair. The
  // alignment and length rules are thus met, and rows built on it test the field rules alone.
  const std::string mips = exe("2147549184", kLuiOriR8);
  const Row rows[] = {
      {"(0,2) and (1,1)", patch(guard4 + fields("{offset = 0, replace = \"0101\"}, {offset = 1, replace = \"02\"}")),
       "sparse patch fields overlap"},
      {"(0,2) and (2,1)", patch(guard4 + fields("{offset = 0, replace = \"0101\"}, {offset = 2, replace = \"02\"}")), "",
       [](const ModPackage &p) {
         const auto &f = p.patches.at(0).fields;
         // Guards the f[1] reads below against a shorter list.
         ASSERT_EQ(f.size(), 2u);
         EXPECT_EQ(f[1].offset, 2);
         EXPECT_EQ(f[1].replace, std::vector<uint8_t>{2});
         // A literal field names no encoding, and its record then reads u8. The value alone does
         // not tell a literal field from a dynamic one.
         EXPECT_EQ(f[1].encoding, ModValueEncoding::u8);
         // The bytes of a sparse patch stay in its fields; the patch's own replace is left empty.
         EXPECT_TRUE(p.patches[0].replace.empty());
       }},
      {"a dynamic field over a literal one",
       patch(guard4 + fields("{offset = 1, replace = \"01\"}, {offset = 0, option = \"level\", encoding = \"u16le\"}")),
       "sparse patch fields overlap"},
      {"a LUI/ORI field at 0 beside a literal at 2",
       patch(mips + fields("{offset = 0, option = \"level\", encoding = \"mips_lui_ori_u32\"}, {offset = 2, replace = \"0000\"}")), "",
       [](const ModPackage &p) { EXPECT_EQ(p.patches.at(0).fields.at(0).option, "level"); }},
      {"a LUI/ORI field at 0 beside a literal at 4",
       patch(mips + fields("{offset = 0, option = \"level\", encoding = \"mips_lui_ori_u32\"}, {offset = 4, replace = \"00\"}")),
       "sparse patch fields overlap"},
      {"a LUI/ORI field over the ORI writing r9",
       patch(exe("2147549184", kLuiOriR9) + fields("{option = \"level\", encoding = \"mips_lui_ori_u32\"}")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"a LUI/ORI field at the largest 64-bit offset",
       patch(mips + fields("{offset = " + kInt64Max + ", option = \"level\", encoding = \"mips_lui_ori_u32\"}")),
       "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
      {"a field with only addend", patch(guard4 + fields("{addend = 1}")), "sparse dynamic field requires option and encoding"},
      {"replace with addend", patch(guard4 + fields("{replace = \"01\", addend = 1}")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"an empty field", patch(guard4 + fields("{offset = 1}")),
       "sparse patch field requires exactly one of literal replace or option encoding"},
      {"a literal at the largest 64-bit offset", patch(guard4 + fields("{offset = " + kInt64Max + ", replace = \"01\"}")),
       "sparse patch field exceeds expected guard"},
      {"a dynamic field at the largest 64-bit offset",
       patch(guard4 + fields("{offset = " + kInt64Max + ", option = \"level\", encoding = \"u8\"}")),
       "sparse patch field exceeds expected guard"},
      {"a u32le field one byte short", patch(guard4 + fields("{offset = 1, option = \"level\", encoding = \"u32le\"}")),
       "sparse patch field exceeds expected guard"},
      {"a negative field offset", patch(guard4 + fields("{offset = -1, replace = \"01\"}")),
       "sparse patch field offset must not be negative"},
      {"an unknown field key", patch(guard4 + fields("{replace = \"01\", width = 1}")), "sparse patch field has unknown field: width"},
      {"an empty literal", patch(guard4 + fields("{replace = \"\"}")), "sparse patch literal field must be non-empty hex"},
      {"an unsupported field encoding", patch(guard4 + fields("{option = \"level\", encoding = \"s8\"}")),
       "sparse dynamic field encoding is unsupported"},
      {"a boolean field option", patch(guard4 + fields("{option = \"fast\", encoding = \"u8\"}")),
       "sparse dynamic field must reference a same-feature integer option"},
      {"a field addend out of range", patch(guard4 + fields("{option = \"level\", encoding = \"u8\", addend = -1}")),
       "sparse dynamic field option range/addend does not fit encoding"},
      {"no fields", patch(guard4 + fields("")), "sparse patch fields must not be empty"},
      {"fields at format_version 3",
       [&](auto &b) { b.set("format_version", "3"); patch(guard4 + fields("{replace = \"01\"}"))(b); },
       "sparse patch fields require format_version 4"},
  };
  run_patch_rows(rows, std::size(rows));
}

// Conditions may come as the when_option and when_value pair, as a when table, or as both if they
// agree. For integer tests the operator decides how strict the value is: "eq 15" could not match
// any step of 10 and is refused, while "lt 15" still divides 10 from 20 and is accepted. The
// bounds 0 to 100 hold for ordering operators as well, hence the refusal of "gt 101".
TEST(ManifestPatch, ConditionsAndIntegerTests) {
  // The leading newline lets this follow a body whether or not that body ends its last line. After
  // kCondition it leaves a blank line, which TOML ignores.
  const auto wi = [](const std::string &table) { return "\nwhen_integer = {" + table + "}"; };
  const Row rows[] = {
      {"when_option and when differing", patch(kCondition + "when_option = \"fast\"\nwhen_value = \"true\"\nwhen = {fast = \"false\"}"),
       "patch has conflicting conditions for fast"},
      {"when_option and when agreeing", patch(kCondition + "when_option = \"fast\"\nwhen_value = \"true\"\nwhen = {fast = \"true\"}"), ""},
      {"the first pair by byte order", patch(kCondition + "when = {level = \"3\", coarse = \"20\", fast = \"true\"}"), "",
       [](const ModPackage &p) {
         // The row writes level first, but the pair taken is the first by name: "coarse" sorts
         // before "fast" and "level". The single pair repeats one entry of conditions, which keeps
         // all three.
         EXPECT_EQ(p.patches.at(0).when_option, "coarse");
         EXPECT_EQ(p.patches.at(0).when_value, "20");
         EXPECT_EQ(p.patches.at(0).conditions.size(), 3u);
       }},
      {"when_value alone", patch(kCondition + "when_value = \"true\""), "patch condition requires both when_option and when_value"},
      {"an empty when_option with when_value", patch(kCondition + "when_option = \"\"\nwhen_value = \"true\""),
       "patch condition requires both when_option and when_value"},
      {"an unknown option", patch(kCondition + "when = {slow = \"true\"}"), "patch references unknown option"},
      {"a value the option refuses", patch(kCondition + "when = {coarse = \"15\"}"), "patch condition has invalid option value"},
      {"lt off the step grid", patch(kCondition + wi("option = \"coarse\", op = \"lt\", value = 15")), "",
       [](const ModPackage &p) {
         const ModPatch &x = p.patches.at(0);
         // The flag tells a patch with an integer test from one without; the operator and value
         // fields exist in both.
         EXPECT_TRUE(x.has_when_integer);
         EXPECT_EQ(x.when_integer_option, "coarse");
         EXPECT_EQ(x.when_integer_op, ModIntegerPredicateOp::lt);
         // Kept as written, not rounded to the step grid.
         EXPECT_EQ(x.when_integer_value, 15);
       }},
      {"eq off the step grid", patch(kCondition + wi("option = \"coarse\", op = \"eq\", value = 15")),
       "when_integer equality value is not selectable"},
      {"ne on the step grid", patch(kCondition + wi("option = \"coarse\", op = \"ne\", value = 100")), ""},
      {"a value past max", patch(kCondition + wi("option = \"coarse\", op = \"gt\", value = 101")),
       "when_integer value is outside option bounds"},
      {"an unknown op", patch(kCondition + wi("option = \"coarse\", op = \"lte\", value = 10")),
       "when_integer op must be eq, ne, lt, le, gt, or ge"},
      {"a boolean option", patch(kCondition + wi("option = \"fast\", op = \"eq\", value = 1")),
       "when_integer must reference a same-feature integer option"},
      {"an unknown key", patch(kCondition + wi("option = \"coarse\", op = \"eq\", value = 10, step = 1")),
       "when_integer has unknown field: step"},
      {"at format_version 3",
       [&](auto &b) { b.set("format_version", "3"); patch(kCondition + wi("option = \"coarse\", op = \"eq\", value = 10"))(b); },
       "when_integer requires format_version 4"},
  };
  run_patch_rows(rows, std::size(rows));
}

// An overlay of feature main; the package's one target carries a disc hash.
std::function<void(ManifestBuilder &)> overlay(std::string body) {
  return [body](ManifestBuilder &b) {
    // The base target has no disc hash, and one target without it is enough to refuse an overlay,
    // so it is replaced here. The drop removes every target block present, which is why rows add
    // their second target after this edit.
    b.drop("target").add("target", "game_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kDiscSha + "\"");
    // The overlay must be the last block and start with its feature line: the unknown-feature row
    // overwrites 4 characters at position 11 of the last block, which is exactly where main stands
    // in that line.
    b.add("overlay", "feature = \"main\"\n" + body);
  };
}
// Offset 4096 is the start of the third 2048-byte user sector. The hash is passed separately from
// the file name, so a row can pair a real file with a wrong or misshapen digest.
std::string payload(const std::string &file, const std::string &sha) {
  return "target = \"disc_user\"\noffset = 4096\nfile = \"" + file + "\"\nsha256 = \"" + sha + "\"\n";
}

// Reading the manifest also opens the payload, so size and hash are checked at that point and the
// files must be there before the read. The target words are narrower than for patches: "disc",
// which a patch takes as disc_raw, is refused.
TEST(ManifestPatch, Overlays) {
  const Row rows[] = {
      {"a verified overlay", overlay(payload("abc.bin", kAbcSha) + "when_feature = {package = \"other\", feature = \"f\", enabled = false}"),
       "",
       [](const ModPackage &p) {
         ASSERT_EQ(p.overlays.size(), 1u);
         const ModOverlay &o = p.overlays[0];
         EXPECT_EQ(o.target, ModPatchTarget::disc_user);
         EXPECT_EQ(o.offset, 4096);
         // The manifest gives a bare name; the record holds it joined to the package's folder.
         EXPECT_EQ(o.file, p.directory / "abc.bin");
         // Counted from the file, since the manifest states no size.
         EXPECT_EQ(o.size, 3u);
         EXPECT_EQ(o.order, 0);
         EXPECT_TRUE(o.has_when_feature);
         // No package called "other" exists in the test, so reading checks the form of the ids and
         // not whether the package is there.
         EXPECT_EQ(o.when_feature_package, "other");
         EXPECT_EQ(o.when_feature_id, "f");
         // "enabled = false" is a condition in its own right. Only has_when_feature separates it
         // from an overlay with no such condition.
         EXPECT_FALSE(o.when_feature_enabled);
       }},
      {"a hash mismatch", overlay(payload("abc.bin", std::string(64, 'd'))), "overlay payload checksum failed"},
      {"an empty file", overlay(payload("empty.bin", kEmptySha)), "overlay payload is empty"},
      {"a target without disc_sha256", [](auto &b) { overlay(payload("abc.bin", kAbcSha))(b); b.add("target", "game_id = \"SLUS-00002\""); },
       "feature disc overlays require an exact disc_sha256 on every [[target]]"},
      {"an upper-case disc_sha256",
       [](auto &b) {
         // This comes first because it drops the targets. Added before it, the upper-case target
         // would be removed and the manifest would be valid.
         overlay(payload("abc.bin", kAbcSha))(b);
         b.add("target", "game_id = \"SLUS-00002\"\ndisc_sha256 = \"" + std::string(64, 'C') + "\"");
       },
       "feature disc overlays require an exact disc_sha256 on every [[target]]"},
      {"an empty overlay array needs no disc hash", [](auto &b) { b.set("overlay", "[]"); }, ""},
      {"an overlay in a legacy package", [](auto &b) { overlay(payload("abc.bin", kAbcSha))(b); b.legacy(); },
       "disc overlays require explicit [[feature]] ownership"},
      {"the disc target word", overlay("target = \"disc\"\noffset = 0\nfile = \"abc.bin\"\nsha256 = \"" + kAbcSha + "\""),
       "overlay target must be disc_raw or disc_user"},
      {"a negative offset", overlay("target = \"disc_raw\"\noffset = -1\nfile = \"abc.bin\"\nsha256 = \"" + kAbcSha + "\""),
       "overlay offset is negative"},
      {"a file outside the package", overlay(payload("../abc.bin", kAbcSha)), "overlay file path is unsafe"},
      {"an absolute file", overlay(payload("/etc/hostname", kAbcSha)), "overlay file path is unsafe"},
      {"an upper-case hash", overlay(payload("abc.bin", std::string(64, 'A'))), "overlay hashes must be lowercase SHA-256"},
      {"a short expected_sha256", overlay(payload("abc.bin", kAbcSha) + "expected_sha256 = \"abc\""), "overlay hashes must be lowercase SHA-256"},
      {"an overlay of an unknown feature", [](auto &b) { overlay(payload("abc.bin", kAbcSha))(b); b.blocks.back().second.replace(11, 4, "nope"); },
       "overlay references unknown feature"},
      {"when_feature at format_version 3",
       [](auto &b) { b.set("format_version", "3"); overlay(payload("abc.bin", kAbcSha) + "when_feature = {package = \"a\", feature = \"b\", enabled = true}")(b); },
       "overlay when_feature requires format_version 4"},
      {"when_feature with another key",
       overlay(payload("abc.bin", kAbcSha) + "when_feature = {package = \"a\", feature = \"b\", enabled = true, version = \"1\"}"),
       "overlay when_feature has unknown field: version"},
      {"when_feature with a bad id", overlay(payload("abc.bin", kAbcSha) + "when_feature = {package = \"A\", feature = \"b\", enabled = true}"),
       "overlay when_feature references an invalid id"},
      {"overlay conditions", overlay(payload("abc.bin", kAbcSha) + "when_option = \"fast\""),
       "overlay condition requires both when_option and when_value"},
  };
  run_patch_rows(rows, std::size(rows));
}

// Kept out of the row tables because the expected message includes the temporary folder's path,
// which is known only once the folder exists.
TEST(ManifestPatch, MissingOverlayFileGivesTheReadMessage) {
  testsupport::TempDir dir;
  ManifestBuilder b = ManifestBuilder::base();
  // The hash has a valid form and the path stays inside the package, so both of those checks pass
  // and opening the file is what fails. Neither the folder "sub" nor the file is created.
  overlay(payload("sub/nope.bin", kAbcSha))(b);
  ModPackage p;
  EXPECT_EQ(modtest::read_back(dir, b, p),
            dir.file("manifest.toml") + ": cannot open " + (std::filesystem::path(dir.path()) / "sub/nope.bin").string());
}

}  // namespace
