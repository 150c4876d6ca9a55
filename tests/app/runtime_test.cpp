// The run's reports and teardown in process: the exit trace's layout and ranges, the stack
// profile, and shutdown_runtime run twice.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/stack_profile.h"
#include "app/startup.h"
#include "core/psx_abi.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "core/bus/memory.h"
#include "core/sio/memcard.h"
#include "debug/fntrace.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/startup_hooks.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// getline drops the line ends and adds no empty element after a final newline, so the tests can
// rely on exact indexes and counts.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

// EXPECT and not ASSERT, because googletest's fatal assertions return without a value and cannot
// be used in a function that returns one. After a failed write the text is still read and
// returned.
std::string trace_for(const CPUState &cpu) {
  TempDir dir;
  EXPECT_TRUE(write_exit_trace(dir.file("t.json").c_str(), &cpu));
  return testsupport::read_text(dir.file("t.json"));
}

// With 5000 entries recorded, the tail starts at 5000 - 128 = 4872. That entry has frame 4872 / 10
// = 487 and target 0x80010000 + 0x1308. Six lines come before it, the opening brace, four values
// and the tail's opening, so it is at index 6.
TEST(ExitTrace, TailIsTheLast128EntriesOldestFirst) {
  g_fntrace_seq = 5000;
  for (uint32_t s = 0; s < 5000; ++s)
    g_fntrace_ring[s] = FntraceEntry{s / 10, 0x80010000u + s, 0x80020000u, 1, 2, 3, 4, 5, 0x801FFF00u};
  CPUState cpu{};
  cpu.pc = 0x80010040u;
  cpu.gpr[29] = 0x801FFF00u;
  cpu.gpr[31] = 0x80012345u;
  const auto lines = lines_of(trace_for(cpu));
  ASSERT_GE(lines.size(), 6u + 128u);
  EXPECT_EQ(lines[1], "  \"final_pc\": \"0x80010040\",");
  EXPECT_EQ(lines[2], "  \"final_ra\": \"0x80012345\",");
  EXPECT_EQ(lines[4], "  \"fntrace_seq\": 5000,");
  EXPECT_EQ(lines[6], "    {\"seq\":4872,\"frame\":487,\"target\":\"0x80011308\",\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\","
                      "\"a0\":\"0x00000001\",\"a1\":\"0x00000002\"},");
  EXPECT_EQ(lines[6 + 127].substr(0, 16), "    {\"seq\":4999,");
  EXPECT_EQ(lines[6 + 127].back(), '}');  // the last entry has no comma
  EXPECT_EQ(lines[6 + 128], "  ],");

  // With nothing recorded the list closes right after it opens. The stack tests below depend on
  // this: it puts their first word at index 8.
  g_fntrace_seq = 0;
  const auto empty = lines_of(trace_for(cpu));
  EXPECT_EQ(empty[5], "  \"tail\": [");
  EXPECT_EQ(empty[6], "  ],");
}

// The range starts 64 bytes below sp, rounded down to a word. 0x801FFE82 - 0x40 is 0x801FFE42,
// which rounds to 0x801FFE40, so both stack pointers give the same forty words.
TEST(ExitTrace, StackWordsAreFortyAroundTheWordAlignedSp) {
  g_fntrace_seq = 0;
  uint8_t *ram = memory_get_ram_ptr();
  // Each word carries its own index, so a value shows where it was read: 0x40 bytes into the block
  // is word 0x10, and the last one, at 0xDC, is word 0x37.
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t v = 0xC0DE0000u + i;
    std::memcpy(ram + 0x1FFE00u + 4 * i, &v, 4);
  }
  for (const uint32_t sp : {0x801FFE80u, 0x801FFE82u}) {
    CPUState cpu{};
    cpu.gpr[29] = sp;
    const auto lines = lines_of(trace_for(cpu));
    ASSERT_EQ(lines.size(), 6u + 1u + 1u + 40u + 2u) << sp;
    EXPECT_EQ(lines[8], "    {\"addr\":\"0x801FFE40\",\"val\":\"0xC0DE0010\"},") << sp;
    EXPECT_EQ(lines[8 + 39], "    {\"addr\":\"0x801FFEDC\",\"val\":\"0xC0DE0037\"}") << sp;
    EXPECT_EQ(lines[8 + 40], "  ]");
    EXPECT_EQ(lines[8 + 41], "}");
  }
}

// Reading a device register can change the device's state, so a report must not go through the
// bus. The access counter has to stay the same for every stack pointer, including those whose
// words are real memory. Where first_val is null, the contents are not checked.
TEST(ExitTrace, WordsOutsideMemoryArePeekedAsZeroWithoutTouchingTheBus) {
  g_fntrace_seq = 0;
  struct Case {
    uint32_t sp;
    const char *first_val;
  } cases[] = {
      {0x1F801840u, "0x00000000"},  // the I/O window: never read
      {0xBFC00040u, nullptr},       // BIOS: read from the image
      {0x1F800040u, nullptr},       // scratchpad
      {0xFFFE0040u, "0x00000000"},  // the cache-control segment
  };
  for (const Case &c : cases) {
    CPUState cpu{};
    cpu.gpr[29] = c.sp;
    const uint64_t before = g_mmio_access_count;
    const std::string text = trace_for(cpu);
    EXPECT_EQ(g_mmio_access_count, before) << std::hex << c.sp;
    if (c.first_val) {
      EXPECT_NE(text.find(std::string("\"val\":\"") + c.first_val + "\"}"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(memory_peek_word(0x1F801070u), 0u);
  uint8_t *sp = memory_get_scratchpad_ptr();
  const uint32_t v = 0x12345678u;
  std::memcpy(sp + 8, &v, 4);
  EXPECT_EQ(memory_peek_word(0x1F80000Au), v);  // rounded down to its word
  const uint32_t w = 0xC0DE0000u;
  std::memcpy(memory_get_ram_ptr() + 0x1FFE00u, &w, 4);
  // The first three bases are the same RAM seen through different segments. 0x00600000 is three
  // times the 2 MB RAM size, so it lands on the same word in a mirror.
  for (const uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u, 0x00600000u})  // with a mirror
    EXPECT_EQ(memory_peek_word(seg + 0x1FFE00u), w) << std::hex << seg;
}

TEST(ExitTrace, AFileThatCannotBeCreatedIsSkipped) {
  CPUState cpu{};
  EXPECT_FALSE(write_exit_trace("/nonexistent-folder/psx_cps_exit_trace.json", &cpu));
}

// Fills the ring as a run would: the sequence counts every sample taken, while sample n goes to
// slot n % 512. After 700 samples, numbers 512 to 699 have replaced 0 to 187.
void fill_profile(uint32_t samples) {
  g_stack_prof_seq = samples;
  for (uint32_t n = 0; n < samples; ++n)
    g_stack_prof[n % 512] = StackProfSample{n * 128, 100 + n};
  // The frame of the newest sample. The test for 0 keeps the unsigned subtraction from wrapping.
  g_stack_frame_now = samples ? (samples - 1) * 128 : 0;
  g_stack_used_now_kb = 64;
  g_stack_used_max_kb = 96;
}

// Of 700 samples the last 512 remain, so the oldest is 700 - 512 = 188, with frame 188 * 128 =
// 24064 and 100 + 188 = 288 KB. The newest is 699, with frame 89472 and 799 KB.
TEST(StackProfile, ListsTheLast512SamplesOldestFirst) {
  std::vector<char> buf(24576);
  fill_profile(0);
  std::string json(buf.data(), (size_t)stack_profile_json(buf.data(), (int)buf.size()));
  EXPECT_EQ(json, "{\"now\":{\"f\":0,\"kb\":64},\"max_kb\":96,\"stride\":128,\"count\":0,\"samples\":[]}");

  fill_profile(700);
  const int n = stack_profile_json(buf.data(), (int)buf.size());
  // The returned length may exceed the buffer when the text was cut, so it has to be checked
  // before it is used to build a string.
  ASSERT_LT(n, (int)buf.size());
  json.assign(buf.data(), (size_t)n);
  EXPECT_EQ(json.rfind("{\"now\":{\"f\":89472,\"kb\":64},\"max_kb\":96,\"stride\":128,\"count\":512,\"samples\":[", 0), 0u)
      << json.substr(0, 120);
  EXPECT_NE(json.find("\"samples\":[{\"f\":24064,\"kb\":288},"), std::string::npos);  // sample 188
  EXPECT_EQ(json.substr(json.size() - 23), ",{\"f\":89472,\"kb\":799}]}");
  size_t count = 0;
  for (size_t at = 0; (at = json.find("{\"f\":", at)) != std::string::npos; ++at)
    ++count;
  EXPECT_EQ(count, 1u + 512u);  // "now" and every sample

  fill_profile(512);
  for (uint32_t i = 0; i < 512; ++i)  // the widest samples there are
    g_stack_prof[i] = StackProfSample{0xFFFFFFFFu, 0xFFFFFFFFu};
  // Ten digits in each number make a sample 32 characters, 33 with its comma. 512 of them take
  // just under 16.9 KB, which the 24576-byte buffer holds together with the header.
  g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0xFFFFFFFFu;
  const int wide = stack_profile_json(buf.data(), (int)buf.size());
  EXPECT_LT(wide, (int)buf.size());
  EXPECT_EQ(std::string(buf.data() + wide - 2), "]}");
}

// When the samples do not all fit, the list is cut short but still closed, and the returned length
// is the one really written. Only when the header itself does not fit does the return value exceed
// the buffer size.
TEST(StackProfile, ASmallBufferStaysTerminatedAndInBounds) {
  fill_profile(700);
  std::vector<char> small(200, 'x');
  const int n = stack_profile_json(small.data(), (int)small.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(n, (int)small.size());
  EXPECT_EQ(std::strlen(small.data()), (size_t)n);
  EXPECT_EQ(std::string(small.data() + n - 2), "]}");
  std::vector<char> tiny(10, 'x');  // not even the header fits: cut, terminated, the length it wanted
  EXPECT_GT(stack_profile_json(tiny.data(), (int)tiny.size()), 10);
  EXPECT_EQ(tiny[9], '\0');
  EXPECT_EQ(std::string(small.data()).substr(0, 8), "{\"now\":{");
}

TEST(Shutdown, RunsTwiceAndFlushesADirtyCardOnce) {
  TempDir dir;
  memcard_init(dir.path().c_str());
  uint8_t frame[128];
  std::memset(frame, 0x3C, sizeof frame);
  ASSERT_EQ(memcard_write_sector(0, 0x40, frame), 0);
  // Makes sure there is something to flush; otherwise the clean state after shutdown would prove
  // nothing.
  ASSERT_TRUE(memcard_is_dirty(0));
  shutdown_runtime();
  EXPECT_FALSE(memcard_is_dirty(0));
  const std::string card = testsupport::read_text(dir.file("card1.mcd"));
  ASSERT_EQ(card.size(), MEMCARD_SIZE);
  // Sector 0x40 starts at byte 0x40 * 128 = 8192 of the card file. Reading it back shows that the
  // data reached the disk and the dirty mark was not just cleared.
  EXPECT_EQ(card.substr(0x40 * 128, 128), std::string(128, '\x3C'));
  shutdown_runtime();  // nothing left to do
  // After teardown the handles are back to 0 and null, so a further shutdown does not find a
  // closed device to close again.
  EXPECT_EQ(sdl_audio_device, 0u);
  EXPECT_EQ(g_players.gamepad, nullptr);
}

}  // namespace
