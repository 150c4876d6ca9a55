// The capture store: the capture file's exact form from hand-made RAM and bitmaps, the executed
// pages of a range, the signature, the commit with its history, addendum and persisted copies, the
// DMA hooks and block table, and what a failed write or allocation leaves behind.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "debug/fntrace.h"
#include "platform/platform.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_capture_file.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// One bit stands for one 4-byte word of RAM and each bitmap entry covers 128 bytes. Offset 0x20004
// gives entry 0x400, bit 1. The low two bits of the offset are dropped, so any byte of a word sets
// the same bit.
void set_word_bit(uint32_t *bitmap, uint32_t offset) { bitmap[offset >> 7] |= 1u << ((offset >> 2) & 31); }
// One bit per page of 4 KiB, 32 pages to an entry: page 0x30 is entry 1, bit 16.
void set_page(uint32_t *pages, uint32_t page) { pages[page >> 5] |= 1u << (page & 31); }
std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Hand-made bitmaps and RAM for the file form.
struct Image {
  // All bitmaps start at zero and span exactly 2 MiB: 16 entries of 32 pages, and 16384 entries of
  // 32 words. A bit past the last page or word would write outside the vector.
  std::vector<uint32_t> pages = std::vector<uint32_t>(16), dispatch = std::vector<uint32_t>(16384),
                        exec = std::vector<uint32_t>(16384);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
  // The three bitmaps have the same pointer type, so the compiler does not notice a swapped
  // argument; the order is pages, dispatch, executed.
  std::string text(uint32_t floor) const {
    return capture_file_text(pages.data(), dispatch.data(), exec.data(), ram.data(), floor);
  }
};

// Whole strings are compared, so indentation, the order of the fields and the last newline are all
// part of the form.
TEST(CaptureFile, ExactForm) {
  Image none;
  // With no page set the array is still written, with an empty line between the brackets.
  EXPECT_EQ(none.text(0x98000), "[\n\n]\n");

  // One page below the floor: the window takes the word after it, and its last pc lies there.
  Image one;
  set_page(one.pages.data(), 0x20);
  set_word_bit(one.exec.data(), 0x20000);
  // Page 0x21 is not set, yet this pc is listed: the window runs from 0x20000 for 0x1004 bytes,
  // and its last word is 0x21000.
  set_word_bit(one.exec.data(), 0x21000);
  // A dispatch entry appears twice in the file, under "dispatch_entry_pcs" and again under
  // "seeds".
  set_word_bit(one.dispatch.data(), 0x20000);
  std::memcpy(&one.ram[0x20000], "Man", 3);
  // 4100 bytes: "Man", then zeros; 1366 groups of three and two bytes over.
  const std::string b64 = "TWFu" + repeat("AAAA", 1365) + "AAA=";
  EXPECT_EQ(one.text(0x98000), "[\n"
                               "  {\n"
                               "    \"schema\": \"ferrule overlay capture v2\",\n"
                               "    \"load_addr\": \"0x80020000\",\n"
                               "    \"size\": 4100,\n"
                               "    \"bytes_b64\": \"" + b64 + "\",\n"
                               "    \"executed_pcs\": [\"0x80020000\", \"0x80021000\"],\n"
                               "    \"dispatch_entry_pcs\": [\"0x80020000\"],\n"
                               "    \"function_entry_pcs\": [],\n"
                               "    \"seeds\": [\"0x80020000\"]\n"
                               "  }\n"
                               "]\n");

  // The last page ends at the top of RAM: no extra word (4096 bytes: 1365 groups and one byte).
  Image top;
  set_page(top.pages.data(), 511);
  // The last word of RAM, marked as a dispatch entry but not as executed. The page is kept on the
  // dispatch bit alone, and "executed_pcs" comes out empty.
  set_word_bit(top.dispatch.data(), 0x1FFFFC);
  EXPECT_EQ(top.text(0x98000), "[\n  {\n    \"schema\": \"ferrule overlay capture v2\",\n"
                               "    \"load_addr\": \"0x801FF000\",\n    \"size\": 4096,\n"
                               "    \"bytes_b64\": \"" + repeat("AAAA", 1365) + "AA==\",\n"
                               "    \"executed_pcs\": [],\n    \"dispatch_entry_pcs\": [\"0x801FFFFC\"],\n"
                               "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x801FFFFC\"]\n  }\n]\n");
}

// Neighbouring pages share a window unless page 16 or the floor lies between them. Each window
// ends one word past its last page, except at the top of RAM: two pages give 8196 bytes, but pages
// 510 and 511 give 8192.
TEST(CaptureFile, WindowsSplitAtPageSixteenAndTheFloor) {
  struct Case {
    const char *name;
    std::vector<uint32_t> pages;
    uint32_t floor;
    std::vector<std::string> windows; // "load_addr size"
  } cases[] = {
      {"across the floor", {0x97, 0x98}, 0x98000, {"0x80097000 4100", "0x80098000 4100"}},
      {"below the floor", {0x97, 0x98}, 0x99000, {"0x80097000 8196"}},
      {"across page 16", {15, 16}, 0x98000, {"0x8000F000 4100", "0x80010000 4100"}},
      {"floor under 64 KiB held at page 16", {15, 16, 17}, 0x1000, {"0x8000F000 4100", "0x80010000 8196"}},
      {"floor past RAM held at page 512", {510, 511}, 0x300000, {"0x801FE000 8192"}},
      {"a page without an address stays out", {0x40, 0x42}, 0x98000, {"0x80040000 4100"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image im;
    for (uint32_t p : c.pages) {
      set_page(im.pages.data(), p);
      // Page 0x42 gets its page bit but no word bit, so no list would name an address in it; the
      // case expects no window for it.
      if (p != 0x42) set_word_bit(im.exec.data(), p << 12);
    }
    const std::string text = im.text(c.floor);
    std::vector<std::string> got;
    // The steps match the file's fixed text: the key with its opening quote is 14 characters, the
    // address 10, and "size" with its colon and space 8. A change in the spacing of the form
    // breaks this parsing too.
    for (size_t at = text.find("\"load_addr\": \""); at != std::string::npos; at = text.find("\"load_addr\": \"", at + 1)) {
      const std::string addr = text.substr(at + 14, 10);
      const size_t sz = text.find("\"size\": ", at) + 8;
      got.push_back(addr + " " + text.substr(sz, text.find(',', sz) - sz));
    }
    EXPECT_EQ(got, c.windows);
  }
}

TEST(CaptureFile, ExecutedPagesOfARange) {
  std::vector<uint32_t> exec(16384);
  // The bit lies in the middle of each page, so a scan that looks only at a page's first word
  // finds none of them.
  for (uint32_t p : {0u, 2u, 3u, 4u, 510u, 511u}) set_word_bit(exec.data(), (p << 12) + 0x7FC);
  struct Case {
    // The end is exclusive: 0x3000 to 0x4000 is page 3 alone. Widening adds one page on each side,
    // stops at both ends of RAM and leaves an empty range empty. From 0x5000 to 0x9000 only the
    // added page 4 has run, and it is still reported.
    uint32_t start, end;
    bool widen;
    std::set<uint32_t> pages;
  } cases[] = {
      {0x3000, 0x4000, false, {3}},          {0x3000, 0x4000, true, {2, 3, 4}},
      {0x0000, 0x1000, true, {0}},           {0x1FF000, 0x200000, true, {510, 511}},
      {0x3000, 0x3000, true, {}},            {0x5000, 0x9000, true, {4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << ".." << c.end << " widen " << c.widen);
    // Left uninitialised on purpose of the check: the call has to write all 16 entries, also those
    // with no page to report.
    uint32_t pages[16];
    capture_executed_pages(exec.data(), c.start, c.end, c.widen, pages);
    std::set<uint32_t> got;
    for (uint32_t p = 0; p < 512; ++p)
      if ((pages[p >> 5] >> (p & 31)) & 1u) got.insert(p);
    EXPECT_EQ(got, c.pages);
  }
}

TEST(CaptureFile, SignatureEncodingsAndNames) {
  EXPECT_EQ(capture_signature("", 0), 0x14650FB0739D0383ull);  // the store's own basis
  // The byte is xored in first and the result multiplied by the 64-bit FNV prime. The low byte
  // shows the order: 0x83 xor 0x61 is 0xE2, and 0xE2 times 0xB3 ends in 0x06.
  EXPECT_EQ(capture_signature("a", 1), 0x44BD8AD473CD9906ull);
  // One, two and three bytes cover both paddings and the full group. The bytes FB FF give the
  // six-bit values 62, 63 and 60, which reach the two characters that are not letters or digits.
  const struct {
    const char *in, *out;
  } b64[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"\xFB\xFF", "+/8="}};
  for (const auto &c : b64) EXPECT_EQ(capture_base64((const uint8_t *)c.in, std::strlen(c.in)), c.out);
  // Spaces and newlines go only outside strings. The escaped quote must not count as the end of
  // the string, or the spaces after it would be lost.
  EXPECT_EQ(capture_compact_json("[\n  {\n    \"a b\": \"x \\\" \\n y\",\n    \"c\": [1, 2]\n  }\n]\n"),
            "[{\"a b\":\"x \\\" \\n y\",\"c\":[1,2]}]");
  // The space after \x1F also ends the C++ escape; with the d directly behind it, the compiler
  // would read one longer hex number.
  EXPECT_EQ(capture_json_escape(std::string("a\"b\\c\x01\x1F d")), "a\\\"b\\\\c\\u0001\\u001F d");
  const std::string seventy(70, 'x');
  // A null and an empty id both become UNKNOWN, a space or slash becomes an underscore, a hyphen
  // stays, and the result is cut to 63 characters.
  const struct {
    const char *in, *out;
  } ids[] = {{nullptr, "UNKNOWN"}, {"", "UNKNOWN"}, {"a b/c", "a_b_c"}, {"SLUS-00001", "SLUS-00001"},
             {seventy.c_str(), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}};
  for (const auto &c : ids) EXPECT_EQ(capture_sanitize_game_id(c.in), c.out);
  EXPECT_EQ(capture_sanitize_game_id(seventy.c_str()).size(), 63u);
  EXPECT_EQ(capture_folder_of("overlay_captures.json"), ".");
  // Both kinds of slash separate folders; the cut is made at the last one of either kind.
  EXPECT_EQ(capture_folder_of("a/b\\c.json"), "a/b");
}

// The store over a temporary folder, active (the game started, one block recorded).
class CaptureStore : public ::testing::Test {
 protected:
  // The store, the bitmaps and RAM are global, so each test starts by emptying them. The store is
  // enabled here but not yet active: a test calls activate() for that, which lets one test look at
  // the state before the game starts.
  void SetUp() override {
    overlay_autocapture_reset();
    overlay_capture_reset();
    clear_live();
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    saved_floor_ = g_overlay_region_floor;
    g_overlay_region_floor = 0x98000;
    path_ = dir_.file("overlay_captures.json");
    ASSERT_EQ(overlay_capture_set_path(path_.c_str()), 1);
    overlay_capture_set_enabled(1);
  }
  // Write failures are switched off first, so that a count still armed cannot spoil the reset or
  // the next test. The floor and the game range are globals as well and go back to neutral values
  // for other suites.
  void TearDown() override {
    plat_test_fail_file_writes(0, 0);
    overlay_capture_reset();
    clear_live();
    g_overlay_region_floor = saved_floor_;
    fntrace_set_game_range(0, 0);
  }
  // The three bitmaps describe the same code and are cleared together; a page bit left without its
  // word bits would be a state of its own, which one test below sets up deliberately.
  static void clear_live() {
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  }
  // The order matters: the range is set, the game is marked as started, and only then does a block
  // arrive and make the store active. That block stays in the table, so tests count from one
  // entry, not zero.
  void activate() {
    CPUState cpu{};
    fntrace_set_game_range(0x80010000, 0);
    fntrace_mark_game_started(&cpu);
    const uint8_t block[4] = {1, 2, 3, 4};
    // The destination is 0xF0000, away from the addresses the tests use for their own code and
    // blocks.
    overlay_capture_on_dma(0x1F0000 - 0x100000, 4, block);
    ASSERT_EQ(overlay_capture_is_active(), 1);
  }
  // Sets the word bit and the page bit together. For 0x31000 the page bit is entry 1, bit 17,
  // since an offset shifted by 17 is the page number divided by 32.
  static void executed(uint32_t offset) {
    set_word_bit(g_dirty_ram_exec_pc_bitmap, offset);
    g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
  }
  // The file the live state gives now, as a final write would produce it.
  static std::string live_text() {
    // The page list is derived from the word bits over all of RAM, without widening, and not from
    // the live page bitmap.
    uint32_t pages[16];
    capture_executed_pages(g_dirty_ram_exec_pc_bitmap, 0, 0x200000, false, pages);
    return capture_file_text(pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(),
                             g_overlay_region_floor);
  }
  // The signature in the name is that of the file's text, so a test must take the text before it
  // can look for the file. Suffix 0 means the plain name.
  std::string history(uint64_t sig, int suffix = 0) const {
    return path_ + ".d/" + capture_hex64(sig) + (suffix ? "-" + std::to_string(suffix) : "") + ".json";
  }
  std::vector<std::string> addendum_lines() const {
    std::vector<std::string> lines;
    const std::string text = testsupport::read_text(dir_.file("overlay_captures.addendum.jsonl"));
    for (size_t at = 0; at < text.size();) {
      // A last line without a newline is returned as a line too: the length taken from npos is
      // clamped to the rest of the text. This lets a line cut halfway show up in the list.
      const size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
  }
  // Every name in the folder and its history folder: no temporary is ever left.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> left;
    for (const auto &e : fs::recursive_directory_iterator(dir_.path()))
      if (e.path().filename().string().find(".tmp") != std::string::npos) left.push_back(e.path().string());
    return left;
  }

  testsupport::TempDir dir_;
  std::string path_;
  uint32_t saved_floor_ = 0;
};

TEST_F(CaptureStore, NothingBeforeTheGameStarts) {
  const uint8_t block[4] = {9, 9, 9, 9};
  // The range alone does not start the game; fntrace_mark_game_started() is left out here.
  fntrace_set_game_range(0x80010000, 0);
  overlay_capture_on_dma(0x20000, 4, block);
  EXPECT_EQ(overlay_capture_is_active(), 0);
  EXPECT_EQ(overlay_capture_count(), 0u);
  // Code under the coming block would be a reason for a snapshot once the store is active. Here
  // the hook must neither write a file nor clear the bits.
  executed(0x20000);
  overlay_capture_before_dma(0x20000, 2048);
  overlay_capture_write_json();
  overlay_capture_wait_pending();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x20000 >> 7], 0u);
}

TEST_F(CaptureStore, FinalWriteCommitsFileHistoryAndOneAddendumLine) {
  activate();
  // With no folder for persisted copies the line carries the captures themselves. The id has
  // characters that must be replaced, and the line shows it as "a_b_c".
  overlay_capture_configure_history(1, nullptr, "a b/c");
  executed(0x40000);
  set_word_bit(g_dirty_ram_dispatch_pc_bitmap, 0x40000);
  std::memcpy(memory_get_ram_ptr() + 0x40000, "\x08\x00\xE0\x03", 4);
  // Taken before the write, as the expected bytes of the main file and of the history copy.
  const std::string text = live_text();
  const uint64_t sig = capture_signature(text.data(), text.size());
  overlay_capture_write_json();
  EXPECT_EQ(testsupport::read_text(path_), text);
  EXPECT_EQ(testsupport::read_text(history(sig)), text);
  // The same snapshot again: no second history file, no second line.
  overlay_capture_write_json();
  // Counts the entries of the history folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path_ + ".d"), fs::directory_iterator()), 1);
  const auto lines = addendum_lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "{\"schema\":\"ferrule overlay capture addendum v1\",\"game\":\"a_b_c\",\"session\":\"";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  const std::string tail = "\",\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\"" + capture_hex64(sig) +
                           "\",\"captures\":" + capture_compact_json(text) + "}";
  ASSERT_GT(lines[0].size(), tail.size());
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
  // The session holds the time and the process number, so it cannot be compared whole. The fixed
  // head and tail are checked first, and what lies between them is tested for its shape.
  const std::string session = lines[0].substr(head.size(), lines[0].size() - tail.size() - head.size());
  // The time takes 16 characters with T at index 8 and Z at index 15, followed by "-p" and the
  // process number.
  EXPECT_EQ(session.size(), std::string("20260101T000000Z-p").size() + std::to_string(getpid()).size());
  EXPECT_EQ(session.substr(8, 1), "T");
  EXPECT_EQ(session.substr(15), "Z-p" + std::to_string(getpid()));
  // The bitmaps stay.
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x40000 >> 7], 0u);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(CaptureStore, PersistedCopyGivesTheSecondFormOfLine) {
  activate();
  // The quotes in the folder name make the path need escaping inside the addendum line.
  const std::string persist = dir_.file("keep \"x\"");
  fs::create_directories(persist);
  overlay_capture_configure_history(1, persist.c_str(), "");
  executed(0x40000);
  const std::string text = live_text();
  const uint64_t sig = capture_signature(text.data(), text.size());
  overlay_capture_write_json();
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(persist)) names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  const std::string name = names[0];
  EXPECT_EQ(name.substr(0, 8), "UNKNOWN_");
  // 27 characters are "_0001_" with 6, the signature with 16 hex digits and ".json" with 5. The
  // part between the id and this tail is not checked.
  EXPECT_EQ(name.substr(name.size() - 27), "_0001_" + capture_hex64(sig) + ".json");
  EXPECT_EQ(testsupport::read_text(persist + "/" + name), text);
  const auto lines = addendum_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("{\"schema\":\"ferrule overlay capture addendum v2\",\"game\":\"UNKNOWN\",", 0), 0u);
  // This form ends with the path of the persisted copy, where the first form ends with the
  // captures. The name on disk has plain quotes, the line has escaped ones.
  const std::string tail = ",\"snapshot\":\"" + dir_.path() + "/keep \\\"x\\\"/" + name + "\"}";
  EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail);
}

TEST_F(CaptureStore, HistoryNameTakenByOtherBytesGivesSuffixOne) {
  activate();
  executed(0x40000);
  const std::string text = live_text();
  const uint64_t sig = capture_signature(text.data(), text.size());
  // The folder has to exist before the test can put a foreign file under the name the store will
  // want.
  fs::create_directories(path_ + ".d");
  testsupport::write_text(history(sig), "other bytes");
  overlay_capture_write_json();
  EXPECT_EQ(testsupport::read_text(history(sig)), "other bytes");
  EXPECT_EQ(testsupport::read_text(history(sig, 1)), text);
  overlay_capture_write_json(); // the same bytes found under "-1": nothing new
  // The foreign file and the copy under "-1" are the two entries; a third would mean that the
  // second write did not recognise its own bytes.
  EXPECT_EQ(std::distance(fs::directory_iterator(path_ + ".d"), fs::directory_iterator()), 2);
  // A link to nowhere holds a name as well.
  executed(0x48000);
  const std::string other = live_text();
  const uint64_t other_sig = capture_signature(other.data(), other.size());
  // An existence check that follows links reports a dangling link as absent. Writing through it
  // would create the target, which the last check of this test rules out.
  fs::create_symlink(dir_.file("nowhere"), history(other_sig));
  overlay_capture_write_json();
  EXPECT_EQ(testsupport::read_text(history(other_sig, 1)), other);
  EXPECT_FALSE(fs::exists(dir_.file("nowhere")));
}

TEST_F(CaptureStore, AnOlderSequenceNeverReplacesTheMainFile) {
  activate();
  overlay_capture_configure_history(1, nullptr, "G");
  executed(0x40000);
  // The sequence is given when the snapshot is made, not when it is committed. The second page is
  // marked only afterwards, so the two snapshots hold different text.
  OverlayCaptureSnapshot *older = capture_snapshot_create(0x40000, 0x41000);
  executed(0x50000);
  OverlayCaptureSnapshot *newer = capture_snapshot_create(0x50000, 0x51000);
  ASSERT_TRUE(older && newer);
  EXPECT_LT(older->sequence, newer->sequence);
  // Committed in reverse order, as the test needs. The returned value is the signature that names
  // the history file, and zero is ruled out before it is used.
  const uint64_t sn = write_and_commit_snapshot(newer, "autocap", newer->sequence);
  const uint64_t so = write_and_commit_snapshot(older, "preserve-outgoing", older->sequence);
  ASSERT_NE(sn, 0u);
  ASSERT_NE(so, 0u);
  const std::string newer_text = testsupport::read_text(history(sn));
  EXPECT_EQ(testsupport::read_text(path_), newer_text);
  // The older snapshot loses only the main file; it still gets its history copy and its own
  // addendum line.
  EXPECT_NE(testsupport::read_text(history(so)), newer_text);
  const auto lines = addendum_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\"sequence\":2,\"reason\":\"preserve-outgoing\""), std::string::npos);
  // Committing does not free a snapshot; the caller still owns both.
  capture_snapshot_free(older);
  capture_snapshot_free(newer);
}

// Twelve rounds, four failing steps with one to three failing writes. Each round compares the
// files after the failure and then after a second write with no failure armed.
TEST_F(CaptureStore, AFailedWriteNeverLosesAFile) {
  activate();
  overlay_capture_configure_history(1, nullptr, "G");
  executed(0x40000);
  overlay_capture_write_json();
  const std::string first = testsupport::read_text(path_);
  const std::string first_history = testsupport::read_text(history(capture_signature(first.data(), first.size())));
  const int steps[] = {PLAT_WRITE_FAIL_OPEN, PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_FLUSH, PLAT_WRITE_FAIL_RENAME};
  uint32_t offset = 0x50000;
  for (int step : steps) {
    for (int times = 1; times <= 3; ++times) {
      SCOPED_TRACE(testing::Message() << "step " << step << ", " << times << " writes failing");
      const std::string before_main = testsupport::read_text(path_);
      const size_t before_lines = addendum_lines().size();
      // A new page in every round gives new text and a new signature. With the old text, the
      // history copy would already exist and the first write would not be tried.
      executed(offset += 0x1000);
      const std::string text = live_text();
      const uint64_t sig = capture_signature(text.data(), text.size());
      testing::internal::CaptureStderr();
      plat_test_fail_file_writes(step, times);
      overlay_capture_write_json();
      // Switched off before the checks, so that the repeated write below runs without failures.
      plat_test_fail_file_writes(0, 0);
      const std::string err = testing::internal::GetCapturedStderr();
      // Writes in order: the history copy, the main file, the addendum line.
      EXPECT_NE(err.find("ferrule: ERROR: additive capture history write failed: " + history(sig)), std::string::npos);
      EXPECT_FALSE(fs::exists(history(sig)));
      // One failure hits the history copy only, and the main file is still replaced. From two on
      // the main file fails too and must keep its old bytes whole.
      EXPECT_EQ(testsupport::read_text(path_), times >= 2 ? before_main : text);
      // For a failing rename the test makes no claim about the append message.
      if (step != PLAT_WRITE_FAIL_RENAME && times >= 3) {
        EXPECT_NE(err.find("ferrule: failed to append overlay capture history"), std::string::npos);
      }
      EXPECT_TRUE(temporaries().empty());
      // The next write goes through whole; a line cut halfway is closed off first.
      overlay_capture_write_json();
      EXPECT_EQ(testsupport::read_text(path_), text);
      EXPECT_EQ(testsupport::read_text(history(sig)), text);
      const auto lines = addendum_lines();
      // Not an exact count: with fewer than three failures the first write may have added its line
      // already, and a line cut halfway counts as one as well.
      ASSERT_GE(lines.size(), before_lines + 1);
      EXPECT_NE(lines.back().find("\"fnv64\":\"" + capture_hex64(sig) + "\""), std::string::npos);
      const std::string &last = lines.back(); // one whole line, not glued to a cut one
      // A cut line glued to the front would contain these words twice, and the first and last
      // position would differ.
      EXPECT_EQ(last.find("addendum v"), last.rfind("addendum v"));
      EXPECT_EQ(last.rfind("{\"schema\":", 0), 0u);
    }
  }
  // The first history file was never touched.
  EXPECT_EQ(testsupport::read_text(history(capture_signature(first.data(), first.size()))), first_history);
}

TEST_F(CaptureStore, PreserveHookOverExecutedAndUnexecutedPages) {
  activate();
  executed(0x2F800);
  executed(0x30400);
  executed(0x31000);
  set_word_bit(g_dirty_ram_dispatch_pc_bitmap, 0x30400);
  std::vector<uint32_t> exec_before(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 16384);
  // Nothing executed in the block's pages: nothing changes, nothing is written.
  overlay_capture_before_dma(0x40000, 0x2000);
  // This block ends just below page 0x2F, which has run. An executed neighbour alone is no reason
  // for a snapshot.
  overlay_capture_before_dma(0x2E000, 0x1000);
  overlay_capture_wait_pending();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(std::vector<uint32_t>(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + 16384), exec_before);
  // A block ending on a page boundary: its page is cleared, its neighbours show in the snapshot.
  uint32_t pages[16] = {};
  set_page(pages, 0x2F);
  set_page(pages, 0x30);
  set_page(pages, 0x31);
  // Built before the hook runs, because the hook clears the bits of page 0x30 that this text
  // needs.
  const std::string expect = capture_file_text(pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                               memory_get_ram_ptr(), 0x98000);
  overlay_capture_before_dma(0x30000, 0x1000);
  // Checked before waiting: the bits are already clear when the hook returns, while the file may
  // still be in the queue.
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x30400 >> 7], 0u);
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x30400 >> 7], 0u);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[1] & (1u << 16), 0u); // page 0x30
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x2F800 >> 7], 0u);
  EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x31000 >> 7], 0u);
  EXPECT_NE(g_dirty_ram_exec_page_bitmap[1] & (1u << 17), 0u); // page 0x31
  overlay_capture_wait_pending();
  EXPECT_EQ(testsupport::read_text(path_), expect);
  // Three pages and the extra word: 3 times 4096 plus 4 is 12292.
  EXPECT_NE(expect.find("\"load_addr\": \"0x8002F000\",\n    \"size\": 12292,"), std::string::npos);
}

TEST_F(CaptureStore, PreserveHookReadsTheWordBitsOfEveryPageItCovers) {
  activate();
  // A page marked without an executed word holds nothing to keep.
  g_dirty_ram_exec_page_bitmap[0x50 >> 5] |= 1u << (0x50 & 31);
  overlay_capture_before_dma(0x50000, 0x800);
  overlay_capture_wait_pending();
  EXPECT_FALSE(fs::exists(path_));
  // A block over pages 0x7F and 0x80 (two words of the page bitmap), code run in the second only.
  executed(0x80010);
  // The block ends at 0x80800. Page 0x7F is bit 31 of entry 3 and page 0x80 is bit 0 of entry 4,
  // so a scan that stays in the first entry misses the code.
  overlay_capture_before_dma(0x7F800, 0x1000);
  overlay_capture_wait_pending();
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x80010 >> 7], 0u);
  const std::string text = testsupport::read_text(path_);
  EXPECT_NE(text.find("\"load_addr\": \"0x80080000\",\n    \"size\": 4100,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"executed_pcs\": [\"0x80080010\"]"), std::string::npos);
  // The whole of RAM and past its end: the pages up to the last are covered.
  executed(0x1FFFF0);
  // The block would end at 0x202000, beyond the 2 MiB of RAM; the page count has to stop at page
  // 511.
  overlay_capture_before_dma(0x1FF000, 0x3000);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x1FFFF0 >> 7], 0u);
  overlay_capture_wait_pending();
}

TEST_F(CaptureStore, FailedAllocationWritesSynchronouslyOrDrops) {
  activate();
  overlay_capture_configure_history(1, nullptr, "G");
  executed(0x30400);
  // Only page 0x30 has run, so the widened snapshot and the live state give the same single
  // window. It is built before the hook clears the bits.
  const std::string text = [] {
    uint32_t pages[16] = {};
    set_page(pages, 0x30);
    return capture_file_text(pages, g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(),
                             0x98000);
  }();
  overlay_capture_test_fail_allocs(1); // the snapshot record: the live state is written at once
  overlay_capture_before_dma(0x30000, 0x800);
  overlay_capture_test_fail_allocs(0);
  // Read without waiting for the writer: in this fallback the file is complete when the hook
  // returns.
  EXPECT_EQ(testsupport::read_text(path_), text);
  EXPECT_NE(addendum_lines()[0].find("\"reason\":\"preserve-sync-fallback\""), std::string::npos);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x30400 >> 7], 0u);
  // A table copy that cannot be made: no entry.
  const uint32_t count = overlay_capture_count();
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  overlay_capture_test_fail_allocs(1);
  overlay_capture_on_dma(0x60000, 8, block);
  overlay_capture_test_fail_allocs(0);
  EXPECT_EQ(overlay_capture_count(), count);
}

TEST_F(CaptureStore, PreserveWriterRetriesThenGivesUp) {
  activate();
  // A folder that is a plain file: every write there fails (a read-only folder does not stop root).
  testsupport::write_text(dir_.file("blocked"), "");
  // Setting the path succeeds although nothing can be written there; the failure shows only at the
  // write.
  ASSERT_EQ(overlay_capture_set_path(dir_.file("blocked/overlay_captures.json").c_str()), 1);
  executed(0x30400);
  testing::internal::CaptureStderr();
  overlay_capture_before_dma(0x30000, 0x800);
  plat_sleep_ns(350000000ull); // a few retries before the stop
  // Must return although the write can never succeed: the writer gives up after its last retries
  // and reports the loss.
  overlay_capture_wait_pending();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ferrule: ERROR: additive capture history write failed: "), std::string::npos);
  EXPECT_NE(err.find("ferrule: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n"),
            std::string::npos);
  size_t tries = 0;
  for (size_t at = err.find("history write failed"); at != std::string::npos; at = err.find("history write failed", at + 1))
    ++tries;
  // Counts the failed attempts from the error text, those during the sleep and those after the
  // stop together.
  EXPECT_GE(tries, 5u);
}

TEST_F(CaptureStore, BlockTable) {
  activate();
  EXPECT_EQ(overlay_capture_count(), 1u);
  std::vector<uint8_t> a(2048, 0xA5), b(2048, 0x5A);
  overlay_capture_on_dma(0x20000, 2048, a.data());
  overlay_capture_on_dma(0x20000, 2048, a.data()); // the same bytes again: no change
  EXPECT_EQ(overlay_capture_count(), 2u);
  // The region checksum rebuilds the block inside a zeroed buffer.
  std::vector<uint8_t> region(0x1000, 0);
  std::memcpy(region.data(), a.data(), 2048);
  // Bytes of the region that no block covers count as zeros: here the second half of the 4 KiB.
  EXPECT_EQ(overlay_capture_get_region_crc(0x20000, 0x1000), (uint32_t)crc32(0, region.data(), 0x1000));
  overlay_capture_on_dma(0x20000, 2048, b.data()); // new bytes replace the copy
  std::memcpy(region.data(), b.data(), 2048);
  EXPECT_EQ(overlay_capture_get_region_crc(0x20000, 0x1000), (uint32_t)crc32(0, region.data(), 0x1000));
  EXPECT_EQ(overlay_capture_get_region_crc(0x20000, 0x400), (uint32_t)crc32(0, region.data(), 0x400)); // clipped
  EXPECT_EQ(overlay_capture_count(), 2u);
  // The index starts at 2, the present count, so 4094 new destinations fill the table to 4096.
  // They run from 0x80008 to 0x83FFC and meet neither of the two known ones.
  for (uint32_t i = overlay_capture_count(); i < 4096; ++i) overlay_capture_on_dma(0x80000 + i * 4, 4, a.data());
  EXPECT_EQ(overlay_capture_count(), 4096u);
  overlay_capture_on_dma(0x1A0000, 4, a.data()); // the 4097th destination
  EXPECT_EQ(overlay_capture_count(), 4096u);
  overlay_capture_on_dma(0x20000, 4, a.data()); // a known one still changes
  std::vector<uint8_t> small(0x10, 0);
  std::memcpy(small.data(), a.data(), 4);
  // The new copy is 4 bytes long and replaces the one of 2048; the bytes after it read as zeros
  // again, not as the old block.
  EXPECT_EQ(overlay_capture_get_region_crc(0x20000, 0x10), (uint32_t)crc32(0, small.data(), 0x10));
}

TEST_F(CaptureStore, PathTooLongIsRefused) {
  // The two lengths on either side of the limit: 767 characters are accepted, 768 are refused.
  const std::string longest(767, 'p'), too_long(768, 'p');
  testing::internal::CaptureStderr();
  EXPECT_EQ(overlay_capture_set_path(too_long.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ferrule: overlay capture path is too long (768 bytes)\n");
  EXPECT_EQ(overlay_capture_set_path(longest.c_str()), 1);
  // Puts the fixture's path back, so that no later write goes to the long name in the working
  // folder.
  EXPECT_EQ(overlay_capture_set_path(path_.c_str()), 1);
}

}  // namespace
