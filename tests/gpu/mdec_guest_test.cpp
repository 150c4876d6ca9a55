// Our MDEC program (guest/mdec_blocks.c) on the whole machine, run translated and interpreted:
// the blocks it decodes through the data port come out as worked by hand from the console's rules
// (the same blocks as the IDCT and AC cases of mdec_test.cpp), in both runs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MdecBlocks_funcs.h"
#include "core/bus/memory.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

struct Mode {
  const char *name;
  bool translated;
};
void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class MdecGuest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    testsupport::write_file(dir_->file("bios.rom"), std::vector<uint8_t>(524288, 0));
    testsupport::set_switch("PSX_ICACHE", "0");
  }
  void TearDown() override { testsupport::set_switch("PSX_ICACHE", nullptr); }
  std::unique_ptr<testsupport::TempDir> dir_;
};

// Block 1 (signed, every table entry 8000h, DC 1023 and 1023 at scan 2 in the same column):
// every pixel -1. Block 2 (unsigned, 4000h on the diagonal, 1023 at scan 4, row 1 column 1):
// pixel 9 is 128 + 64, the others 128.
TEST_P(MdecGuest, BlocksDecodeToTheWorkedPixels) {
  CPUState cpu{};
  testsupport::bare_machine_up(dir_->file("bios.rom").c_str(), &cpu);
  guestrun::reset_machine();
  cpu = guestrun::bus_cpu();
  const guestrun::Image im = guestrun::load_image(MDEC_BLOCKS_EXE, MDEC_BLOCKS_SYM);
  ASSERT_FALSE(im.body.empty());
  guestrun::place(im);
  const uint32_t stop = guestrun::run_image(cpu, im, GetParam().translated,
                                            {MdecBlocks_dispatch_key, MdecBlocks_dispatch_find}, 50000000);
  ASSERT_EQ(stop, 0u) << "the program did not run to its end";
  EXPECT_EQ(cpu.gpr[2], 0u) << "a wait for output never ended";
  uint8_t out[128];
  std::memcpy(out, memory_get_ram_ptr() + (im.sym.at("out") & 0x1FFFFFu), sizeof out);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(out[i], 0xFF) << "block 1 pixel " << i;
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(out[64 + i], i == 9 ? 192 : 128) << "block 2 pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Runs, MdecGuest, ::testing::Values(Mode{"Translated", true}, Mode{"Interpreted", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
