// The PS-X EXE reader: our own guest executable, the header checks and their messages, and the
// static-analysis bound.
#include "core/exe/ps1_exe_parser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "exe_fixture.h"
#include "tests/support/test_support.h"

namespace {

using exefixture::ExeFields;
using exefixture::make_exe;
using Ferrule::PS1ExeParser;

TEST(PS1ExeParser, ReadsOurGuestExecutable) {
  // The raw file is read apart from the parser, so that the image can be compared byte for byte
  // with what follows the 2048-byte header.
  const auto bytes = testsupport::read_file(CONFIG_GUEST_EXE);
  std::string error;
  const auto exe = PS1ExeParser::parse_file(CONFIG_GUEST_EXE, error);
  ASSERT_TRUE(exe) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(exe->header.load_address, 0x80010000u);
  EXPECT_EQ(exe->header.initial_pc, 0x80010000u);  // _start comes first
  // The payload comes in whole 2048-byte sectors, and the file is exactly header plus text_size,
  // with no bytes left over.
  EXPECT_EQ(exe->header.text_size % 2048, 0u);
  EXPECT_EQ(exe->image.size(), exe->header.text_size);
  EXPECT_EQ(bytes.size(), exe->header.text_size + 2048u);
  // The guest's counters array has 1024 elements of 4 bytes, which makes 4096 the least the BSS
  // can be; other zeroed data or alignment may add to it.
  EXPECT_GE(exe->header.bss_size, 4096u);
  EXPECT_EQ(exe->header.stack_base, 0x801FFFF0u);
  EXPECT_TRUE(std::equal(exe->image.begin(), exe->image.end(), bytes.begin() + 2048));
  EXPECT_TRUE(exe->validate(error)) << error;
}

// The lower limit of 2052 bytes is the 2048-byte header plus one 4-byte instruction. The file and
// buffer entry points word the message differently, so both texts are pinned.
TEST(PS1ExeParser, SizeLimitsOfFilesAndBuffers) {
  testsupport::TempDir dir;
  std::string error;
  testsupport::write_file(dir.file("short.exe"), std::vector<uint8_t>(2051, 0));
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("short.exe"), error));
  EXPECT_EQ(error, "File too small: 2051 bytes (minimum 2052 bytes)");

  EXPECT_FALSE(PS1ExeParser::parse_buffer(std::vector<uint8_t>(100, 0), error));
  EXPECT_EQ(error, "Buffer too small: 100 bytes (minimum 2052 bytes)");

  // Four bytes of text give a file of exactly 2052 bytes, the smallest one accepted.
  ExeFields f;
  f.text_size = 4;
  testsupport::write_file(dir.file("tiny.exe"), make_exe(f));
  const auto tiny = PS1ExeParser::parse_file(dir.file("tiny.exe"), error);
  ASSERT_TRUE(tiny) << error;
  EXPECT_EQ(tiny->image, std::vector<uint8_t>(4, 0x11));

  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("missing.exe"), error));
  EXPECT_EQ(error, "Failed to open file: " + dir.file("missing.exe"));
  // A directory gets the same message as a missing file, so callers cannot tell the two apart from
  // the text.
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.path(), error));
  EXPECT_EQ(error, "Failed to open file: " + dir.path());
  // A FIFO nobody writes to is not opened (the open would block; the alarm ends a run that hangs).
  ASSERT_EQ(mkfifo(dir.file("pipe.exe").c_str(), 0600), 0);
  alarm(60);
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("pipe.exe"), error));
  // The timer belongs to the whole process; left running, it would end a later test once the 60
  // seconds are over.
  alarm(0);
  EXPECT_EQ(error, "Failed to open file: " + dir.file("pipe.exe"));
}

TEST(PS1ExeParser, HeaderChecksInOrder) {
  struct Case {
    const char *what;
    ExeFields f;
    // Payload length in bytes; -1 makes the payload as long as text_size says. The "text 0" row
    // needs 4, because a bare 2048-byte header would fail the minimum size first.
    long image;
    const char *message;
  };
  // Starts from the default fields, which parse without error, so each row is wrong only through
  // the fields it changes.
  auto with = [](auto change) {
    ExeFields f;
    change(f);
    return f;
  };
  // The text_size 0x200004 row also has a wrong file length, with its 4-byte payload, yet the RAM
  // limit is what gets reported: header values are judged before the length is compared. The
  // overflow row ends at 0x80100000 + 0x100004 = 0x80200004, four bytes past RAM. In the mismatch
  // row the header promises 2048 + 4096 = 6144 bytes and the buffer holds 2048 + 2048 = 4096.
  const Case cases[] = {
      {"load 0", with([](ExeFields &f) { f.load = 0; }), -1,
       "Invalid load address 0x00000000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"uncached load", with([](ExeFields &f) { f.load = 0xA0010000; f.pc = 0xA0010000; }), -1,
       "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"text 0", with([](ExeFields &f) { f.text_size = 0; }), 4, "Invalid file size: 0 bytes"},
      {"text above 2 MiB", with([](ExeFields &f) { f.text_size = 0x200004; }), 4,
       "Suspicious file size: 2097156 bytes (> 2MB). PS1 only has 2MB RAM"},
      {"overflow", with([](ExeFields &f) { f.load = 0x80100000; f.pc = 0x80100000; f.text_size = 0x100004; }), -1,
       "Load region overflows RAM: 0x80100000-0x80200004 (beyond 0x80200000)"},
      {"bad pc", with([](ExeFields &f) { f.pc = 0xBFC00000; }), -1, "Invalid entry point 0xBFC00000. Must be in KSEG0"},
      {"size mismatch", with([](ExeFields &f) { f.text_size = 0x1000; }), 0x800,
       "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096"},
      {"bss before code", with([](ExeFields &f) { f.bss = 0x80000000; f.bss_size = 0x100; }), -1,
       "BSS section [0x80000000, 0x80000100) begins before code [0x80010000, 0x80010800)"},
      {"bss over data", with([](ExeFields &f) { f.bss = 0x80010400; f.bss_size = 0x800; }), -1,
       "BSS section [0x80010400, 0x80010C00) overlaps non-zero code/data [0x80010000, 0x80010800)"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(make_exe(c.f, c.image), error)) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }

  // The message prints the identifier up to its first NUL, hence the bare CPE. Without a NUL all
  // eight bytes appear, and nothing of the header behind them.
  auto bad_magic = make_exe(ExeFields{});
  std::memcpy(bad_magic.data(), "CPE\0\0\0\0\0", 8);
  std::string error;
  EXPECT_FALSE(PS1ExeParser::parse_buffer(bad_magic, error));
  EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'CPE'");
  std::memcpy(bad_magic.data(), "PS-X EXF", 8);
  EXPECT_FALSE(PS1ExeParser::parse_buffer(bad_magic, error));
  EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'");
}

// Addresses below 2 MiB are moved into KSEG0, so 0x00010010 becomes 0x80010010; 0x00200000 is the
// first value that is not. A load address of 0 is not moved either but refused, as the header
// checks show.
TEST(PS1ExeParser, AcceptsEdgesAndNormalisesLowAddresses) {
  std::string error;
  ExeFields f;
  f.load = 0x00010000;  // a physical address: taken as its KSEG0 alias
  f.pc = 0x00010010;
  f.stack = 0x001FFF00;
  f.word38 = 0x001FFFF0;
  f.gp = 0x00200000;  // above 2 MiB: left as it is
  auto exe = PS1ExeParser::parse_buffer(make_exe(f), error);
  ASSERT_TRUE(exe) << error;
  EXPECT_EQ(exe->header.load_address, 0x80010000u);
  EXPECT_EQ(exe->header.initial_pc, 0x80010010u);
  EXPECT_EQ(exe->header.stack_base, 0x801FFF00u);
  EXPECT_EQ(exe->header.reserved1[0], 0x801FFFF0u);
  EXPECT_EQ(exe->header.initial_gp, 0x00200000u);

  f = ExeFields{};
  // 0x80100000 + 0x100000 = 0x80200000. The end is exclusive, so this fits, while four bytes more
  // are an overflow.
  f.load = f.pc = 0x80100000;
  f.text_size = 0x100000;  // ends exactly at the end of RAM
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(f), error)) << error;

  // BSS in the zero tail of the image passes; one stray byte there fails.
  f = ExeFields{};
  f.bss = 0x80010400;
  f.bss_size = 0x1000;
  auto bytes = make_exe(f);
  // Skips the 2048-byte header and the 0x400 image bytes before the BSS. The overlap then runs
  // from 0x80010400 to 0x800107FF and is all zero.
  std::fill(bytes.begin() + 2048 + 0x400, bytes.end(), 0);
  EXPECT_TRUE(PS1ExeParser::parse_buffer(bytes, error)) << error;
  // This byte loads at 0x800107FF, the last address shared by image and BSS, so the scan has to
  // reach the very end of the overlap.
  bytes.back() = 1;
  EXPECT_FALSE(PS1ExeParser::parse_buffer(bytes, error));
  EXPECT_EQ(error, "BSS section [0x80010400, 0x80011400) overlaps non-zero code/data [0x80010000, 0x80010800)");

  // BSS after the image is not looked at.
  f.bss = 0x80010800;
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(f), error)) << error;
}

// Success with a non-empty error string is a warning, so callers must decide by the return value
// and not by whether error is empty. The exact comparisons after each call also show that the text
// is replaced, not appended to.
TEST(PS1ExeParser, EntryOutsideImageIsOnlyAWarning) {
  ExeFields f;
  f.pc = 0x80000000;
  std::string error;
  const auto exe = PS1ExeParser::parse_buffer(make_exe(f), error);
  ASSERT_TRUE(exe);
  const std::string warning =
      "Warning: Entry point 0x80000000 is outside loaded range [0x80010000, 0x80010800). This may indicate "
      "overlay-based loading.";
  EXPECT_EQ(error, warning);
  EXPECT_TRUE(PS1ExeParser::validate_header(exe->header, error));
  EXPECT_EQ(error, warning);
  EXPECT_TRUE(exe->validate(error));
  EXPECT_EQ(error, warning);

  // The range is half-open: 0x800107FF would be the last entry point without a warning.
  f.pc = 0x80010800;  // one past the end
  EXPECT_TRUE(PS1ExeParser::parse_buffer(make_exe(f), error));
  EXPECT_NE(error.find("Entry point 0x80010800 is outside"), std::string::npos);
}

TEST(PS1ExeParser, ValidateChecksImageLength) {
  std::string error;
  auto exe = PS1ExeParser::parse_buffer(make_exe(ExeFields{}), error);
  ASSERT_TRUE(exe);
  // Header and image can be changed separately after parsing, so validate compares their sizes
  // again instead of relying on the parser's check.
  exe->image.pop_back();
  EXPECT_FALSE(exe->validate(error));
  EXPECT_EQ(error, "Code data size mismatch: header specifies 2048 bytes, got 2047");
}

TEST(PS1ExeParser, OversizedFileIsReportedWithoutReadingIt) {
  testsupport::TempDir dir;
  const std::string path = dir.file("disc.bin");
  testsupport::write_file(path, make_exe(ExeFields{}));
  // Growing the file leaves its header intact, so the expected total of 4096 still comes from
  // text_size.
  std::filesystem::resize_file(path, 64ull << 20);
  std::string error;
  EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
  EXPECT_EQ(error, "File size mismatch: header specifies 4096 bytes total (2048 + 2048), got 67108864");

  auto broken = make_exe(ExeFields{});
  // The length is wrong here as well, but the identifier is judged first and is what gets
  // reported.
  broken[0] = 'X';
  testsupport::write_file(path, broken);
  std::filesystem::resize_file(path, 64ull << 20);
  EXPECT_FALSE(PS1ExeParser::parse_file(path, error));
  EXPECT_EQ(error, "Invalid magic identifier. Expected 'PS-X EXE', got 'XS-X EXE'");
}

TEST(PS1ExeParser, StaticAnalysisBound) {
  // 0x1234 is deliberately no multiple of 4 KiB, which keeps the true size and its page-rounded
  // form, 0x2000, apart.
  ExeFields f;
  f.text_size = 0x1234;
  f.pc = 0x80010100;
  std::string error;
  const auto parsed = PS1ExeParser::parse_buffer(make_exe(f), error);
  ASSERT_TRUE(parsed) << error;

  struct Case {
    uint32_t text_size;
    const char *message;  // nullptr: accepted
    uint32_t size_after;
  };
  // A bound may equal the size, be its page-rounded form (which cuts nothing), or be a smaller
  // whole number of pages. Some refused rows break two rules and so fix the order: 0x1002 is
  // reported for instruction alignment, not page alignment, and 0x1F1000 for passing RAM (0x10000
  // + 0x1F1000 = 0x201000), not for exceeding the EXE. With 0x100 the code would end at
  // 0x80010100, exactly at the entry point, which is then outside.
  const Case cases[] = {
      {0x2000, nullptr, 0x1234},  // the header size rounded up to a page
      {0x1234, nullptr, 0x1234},
      {0x1000, nullptr, 0x1000},
      {0x3000, "game.text_size 0x3000 exceeds PS-X EXE size 0x1234 and is not its canonical page-rounded reservation", 0},
      {0x1200, "truncated game.text_size 0x1200 must be 4 KiB page-aligned", 0},
      {0, "game.text_size must be nonzero", 0},
      {0x1002, "game.text_size 0x1002 is not instruction-aligned", 0},
      {0x1F1000, "game.text_size 0x1F1000 extends past PS1 RAM", 0},
      {0x100, "game.text_size 0x100 excludes entry_pc 0x80010100", 0},
  };
  for (const Case &c : cases) {
    // An accepted bound shortens header and image in place, so every row needs its own copy.
    auto exe = *parsed;
    const bool ok = Ferrule::apply_static_analysis_bound(exe, c.text_size, error);
    if (!c.message) {
      EXPECT_TRUE(ok) << std::hex << c.text_size << ": " << error;
      EXPECT_EQ(exe.header.text_size, c.size_after);
      EXPECT_EQ(exe.image.size(), c.size_after);
    } else {
      EXPECT_FALSE(ok) << std::hex << c.text_size;
      EXPECT_EQ(error, c.message);
      // A refused bound must leave both sizes alone; size_after is not read for these rows.
      EXPECT_EQ(exe.header.text_size, 0x1234u);
      EXPECT_EQ(exe.image.size(), 0x1234u);
    }
  }

  // The bound of 0x1000 would fit into the 0x1100 bytes left, but an image that disagrees with its
  // header is refused before any cutting.
  auto cut = *parsed;
  cut.image.resize(0x1100);
  EXPECT_FALSE(Ferrule::apply_static_analysis_bound(cut, 0x1000, error));
  EXPECT_EQ(error, "cannot apply analysis bound: EXE payload is 4352 bytes, header is 4660");
}

}  // namespace
