// The guest cross-build: a PS-X EXE and a 512 KiB ROM image built from our own sources.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/test_support.h"

namespace {

using testsupport::read_file;

uint32_t word(const std::vector<uint8_t> &d, size_t off) {
  return d[off] | d[off + 1] << 8 | d[off + 2] << 16 | (uint32_t)d[off + 3] << 24;
}

TEST(GuestBuild, ExecutableHeaderAndImage) {
  auto exe = read_file(GUEST_HELLO_EXE);
  auto sym = testsupport::read_symbols(GUEST_HELLO_SYM);
  ASSERT_GE(exe.size(), 2048u + 2048u);
  EXPECT_EQ(std::string(exe.begin(), exe.begin() + 8), "PS-X EXE");
  EXPECT_EQ(word(exe, 0x10), sym.at("_start"));      // pc0
  EXPECT_EQ(word(exe, 0x10), 0x80010000u);           // the start code comes first
  EXPECT_EQ(word(exe, 0x14), sym.at("_gp"));         // gp0
  EXPECT_EQ(word(exe, 0x18), 0x80010000u);           // t_addr
  EXPECT_EQ(word(exe, 0x1C), exe.size() - 2048);     // t_size
  EXPECT_EQ(word(exe, 0x1C) % 2048, 0u);
  EXPECT_EQ(word(exe, 0x28), sym.at("__bss_start")); // b_addr
  EXPECT_EQ(word(exe, 0x2C), sym.at("_end") - sym.at("__bss_start"));
  EXPECT_GE(word(exe, 0x2C), 64u * 4);               // scratch[] and result[] live in .bss
  EXPECT_EQ(word(exe, 0x30), 0x801FFFF0u);           // stack base
  EXPECT_EQ(memcmp(&exe[0x4C], "Sony Computer Entertainment Inc.", 32), 0);
  EXPECT_GE(sym.at("main"), 0x80010000u);
  EXPECT_LT(sym.at("main"), 0x80010000u + word(exe, 0x1C));

  // The image after the header is what objcopy makes of the loadable sections, then zero padding.
  testsupport::TempDir dir;
  std::string bin = dir.file("hello.bin");
  auto r = testsupport::run({MIPS_OBJCOPY, "-O", "binary", GUEST_HELLO_ELF, bin});
  ASSERT_EQ(r.status, 0) << r.output;
  auto flat = read_file(bin);
  ASSERT_LE(flat.size(), exe.size() - 2048);
  EXPECT_TRUE(std::equal(flat.begin(), flat.end(), exe.begin() + 2048));
  for (size_t i = 2048 + flat.size(); i < exe.size(); ++i) ASSERT_EQ(exe[i], 0) << i;
}

TEST(GuestBuild, RomImageIsExactlyHalfAMebibyteWithItsVectors) {
  auto rom = read_file(GUEST_ROM);
  auto sym = testsupport::read_symbols(GUEST_ROM_SYM);
  ASSERT_EQ(rom.size(), 524288u);
  EXPECT_EQ(sym.at("_start"), 0xBFC00000u);
  EXPECT_EQ(sym.at("exception_vector"), 0xBFC00180u);
  EXPECT_EQ(word(rom, 0), 0x3C081234u);      // lui t0, 0x1234
  EXPECT_EQ(word(rom, 4), 0x35085678u);      // ori t0, t0, 0x5678
  EXPECT_EQ(word(rom, 0x180), 0x401A7000u);  // mfc0 k0, EPC
  EXPECT_EQ(word(rom, 0x184), 0x03400008u);  // jr k0
  EXPECT_EQ(word(rom, 0x188), 0x42000010u);  // rfe
  for (size_t i = 0x200; i < rom.size(); ++i) ASSERT_EQ(rom[i], 0xFF) << i;
}

}  // namespace
