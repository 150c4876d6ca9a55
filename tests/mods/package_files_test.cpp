// Package file helpers: whole-file reads under the size limit, safe relative names, fingerprints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"
#include "tests/support/test_support.h"

namespace {

using FerruleV4::kModReadFileLimit;

TEST(PackageFiles, ReadsWholeFiles) {
  testsupport::TempDir dir;
  // A carriage return, zero bytes and 0xff would be changed or cut short by text mode or by C
  // string handling.
  const std::vector<uint8_t> bytes = {'a', '\r', '\n', 0, 0xff, '\n'};
  testsupport::write_file(dir.file("x.bin"), bytes);
  testsupport::write_file(dir.file("empty.bin"), {});
  // Longer than either file, so the old content must be replaced and not merely overwritten at the
  // front.
  std::vector<uint8_t> out(100, 7);
  std::string error = "untouched";
  ASSERT_TRUE(FerruleV4::read_file(dir.file("x.bin"), out, &error));
  EXPECT_EQ(out, bytes);  // no line-end translation
  EXPECT_EQ(error, "untouched");
  ASSERT_TRUE(FerruleV4::read_file(dir.file("empty.bin"), out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(FerruleV4::read_file(dir.file("missing.bin"), out, &error));
  EXPECT_EQ(error, "cannot open " + dir.file("missing.bin"));
  // The message is optional; a null pointer must not be written through.
  EXPECT_FALSE(FerruleV4::read_file(dir.file("missing.bin"), out, nullptr));
}

TEST(PackageFiles, SizeLimit) {
  testsupport::TempDir dir;
  const std::string at = dir.file("at_limit.bin");
  const std::string over = dir.file("over_limit.bin");
  // Setting the size with truncate avoids writing 256 MiB of data; the added part reads as zeros.
  ASSERT_EQ(testsupport::run({"truncate", "-s", std::to_string(kModReadFileLimit), at}).status, 0);
  // The limit itself is allowed, so one byte more is the smallest size to be refused.
  ASSERT_EQ(testsupport::run({"truncate", "-s", std::to_string(kModReadFileLimit + 1), over}).status, 0);
  std::vector<uint8_t> out;
  std::string error = "untouched";
  ASSERT_TRUE(FerruleV4::read_file(at, out, &error)) << error;
  EXPECT_EQ(out.size(), 268435456u);
  EXPECT_EQ(error, "untouched");
  out.assign(3, 1);
  EXPECT_FALSE(FerruleV4::read_file(over, out, &error));
  EXPECT_EQ(error, "archive is too large");
}

// Backslashes separate parts just as slashes do, and dots are judged by where the path ends up:
// a/../b stays inside as b, while a\..\..\b climbs out. Names that end in a separator or resolve
// to the folder itself name no file.
TEST(PackageFiles, SafeArchiveNames) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"a/b.bin", true},
      {"a/../b", true},
      {"a//b", true},
      {"a\\b.bin", true},
      {"./a", true},
      {std::string(512, 'n'), true},
      {"", false},
      {std::string(513, 'n'), false},
      {"../b", false},
      {"a/..", false},
      {"a/", false},
      {"a\\", false},
      {".", false},
      {"/a", false},
      {"\\a", false},
      {"C:a", false},
      {"z:", false},
      {"a\\..\\..\\b", false},
      {std::string("a\0b", 3), false},  // would be cut to "a" when written
      {std::string("\0", 1), false},
  };
  for (const auto &c : cases) EXPECT_EQ(FerruleV4::safe_archive_name(c.name), c.safe) << '"' << c.name << '"';
}

// The result is SHA-256 as 64 lower-case hex digits.
TEST(PackageFiles, Fingerprint) {
  // FIPS 180-4 examples.
  EXPECT_EQ(FerruleV4::fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(FerruleV4::fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(FerruleV4::fingerprint_text(std::string("a\0c", 3)),
            FerruleV4::fingerprint_text(std::string("a\0c", 3)));
  // The full length is hashed; stopping at the zero byte would make these two equal.
  EXPECT_NE(FerruleV4::fingerprint_text(std::string("a\0c", 3)), FerruleV4::fingerprint_text("a"));
}

}  // namespace
