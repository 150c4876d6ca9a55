// The bus and the interrupt controller against recording devices: which register each address
// and width reaches with which arguments, open-bus counting, the I_MASK write, the hooks of the
// access wrappers, the store filters, and the VBlank and SPU sample-event schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/device.h"
#include "tests/support/board_rows.h"
#include "core/irq/interrupts.h"
#include "core/timers/video_clock.h"
#include "core/snapshot/pst_cursor.h"
#include "core/bus/memory.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/lockstep.h"
#include "ramcode/mips_interp.h"
#include "ramcode/overlay_loader.h"
#include "cdrom/data_shards.h"
#include "core/dma/dma.h"
#include "spu/spu.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "tests/core/bus_fakes.h"
#include "tests/support/switches.h"

using busfake::Call;
using busfake::calls;

namespace {

// Filled once by SetUpTestSuite and reused by each memory_init() call in the tests, including
// those that restart the memory in the middle of a test.
std::string g_rom_path;

// Gives each test freshly initialised memory and interrupt modules on top of cleared fakes. The
// ROM image is written once for the whole suite, while the module state is rebuilt before each
// test.
class Bus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp() replaces the trailing X characters in place, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/ferrule-bus-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    g_rom_path = std::string(dir) + "/rom.bin";
    // The image has the full BIOS size, with each byte 0x5A, so its contents differ from zeroed
    // memory.
    const std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0x5A);
    std::FILE *f = std::fopen(g_rom_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(rom.data(), 1, rom.size(), f), rom.size());
    std::fclose(f);
  }
  static void TearDownTestSuite() {
    std::remove(g_rom_path.c_str());
    // The directory can only be removed once it is empty, so the file goes first. Cutting the path
    // at its last slash gives back the directory name that mkdtemp() made.
    std::remove(g_rom_path.substr(0, g_rom_path.rfind('/')).c_str());
  }
  // The order matters. The switches are unset before the modules start, since they are read during
  // or after start-up, and the video region and mode are chosen before interrupts_init() so that
  // the field timing starts as NTSC.
  void SetUp() override {
    testsupport::set_switch("PSX_DUNE_CARD_EVCB_PROTECT", nullptr);
    testsupport::set_switch("PSX_SPU_SAMPLE_EVENTS", nullptr);
    busfake::reset();
    memory_init(g_rom_path.c_str());
    memory_set_sr_ptr(nullptr);
    psx_video_set_console_pal(0);
    psx_video_set_mode(0, 0);
    psx_set_midframe_audio_pump(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    interrupts_init();
    // Initialisation itself calls some of the fakes, for example psx_interrupt_delivery_reset, so
    // the log is emptied last and a test sees just its own calls.
    busfake::state().log.clear();
  }
  static busfake::State &dev() { return busfake::state(); }
  // Picks the access function from the width in bytes, which lets one table cover words, halfwords
  // and bytes. Any width other than 4 or 2 is treated as a byte.
  static uint32_t rd(uint32_t a, unsigned w) {
    return w == 4 ? psx_read_word(a) : w == 2 ? psx_read_half(a) : psx_read_byte(a);
  }
  static void wr(uint32_t a, uint32_t v, unsigned w) {
    if (w == 4)
      psx_write_word(a, v);
    else if (w == 2)
      psx_write_half(a, v);
    else
      psx_write_byte(a, v);
  }
  // The device calls made, without the bus's own bookkeeping calls.
  static std::vector<Call> device_calls() {
    std::vector<Call> out;
    // The rfind() call with position 0 is a prefix test, so it drops both event_ring_record and
    // event_ring_record_aux. An I_MASK write also announces itself to the serial port, and that
    // notice is filtered out by its full name.
    for (const Call &c : dev().log)
      if (c.what != "sio_card_handoff_on_imask" && c.what.rfind("event_ring", 0) != 0)
        out.push_back(c);
    return out;
  }
};

// ---- I/O routing ---------------------------------------------------------------------------

TEST_F(Bus, IoReadsReachTheirRegisterByAddressAndWidth) {
  struct Row {
    uint32_t addr;
    unsigned width;
    std::vector<Call> expect;
    uint32_t result;
    uint64_t openbus; // open-bus reads counted
  };
  // For narrow reads the result shows the lane that was chosen. A halfword read at 0x1F8010F6 asks
  // the DMA for 0x1F8010F4 and takes 0xDDCCBBAA shifted right by 16, which is 0xDDCC. Reads of
  // I_STAT appear as sio_tick with 0, because the serial port is brought up to date before the
  // pending bits are sampled; I_MASK at 0x1F801075 needs no such call and gives 0x27F shifted
  // right by 8, or 0x02.
  const Row rows[] = {
      {0x1F801040, 4, {{"sio_read", 0x1F801040}}, 0xBEEF, 0},
      {0x1F801044, 2, {{"sio_read", 0x1F801044}}, 0xBEEF, 0},
      {0x1F801041, 1, {{"sio_read", 0x1F801040}}, 0xEF, 0}, // the low byte, not shifted
      {0x1F801054, 2, {{"sio_read", 0x1F801054}}, 0xBEEF, 0},
      {0x1F801051, 1, {}, 0, 1},
      {0x1F801072, 2, {{"sio_tick", 0}}, 0x1234, 0},
      {0x1F801073, 1, {{"sio_tick", 0}}, 0x12, 0},
      {0x1F801070, 4, {{"sio_tick", 0}}, 0x12345678, 0},
      {0x1F801075, 1, {}, 0x02, 0},
      {0x1F801080, 4, {{"dma_read", 0x1F801080}}, 0xDDCCBBAA, 0},
      {0x1F8010F6, 2, {{"dma_read", 0x1F8010F4}}, 0xDDCC, 0},
      {0x1F8010F5, 1, {{"dma_read", 0x1F8010F4}}, 0xBB, 0},
      {0x1F801104, 4, {{"timers_read", 0x1F801104}}, 0x4321, 0},
      {0x1F801126, 2, {{"timers_read", 0x1F801126}}, 0x4321, 0},
      {0x1F801100, 1, {}, 0, 1},
      {0x1F801800, 4, {{"cdrom_read", 0x1F801800}}, 0x5A, 0},
      {0x1F801803, 1, {{"cdrom_read", 0x1F801803}}, 0x5A, 0},
      {0x1F801800, 2, {}, 0, 1},
      {0x1F801810, 4, {{"gpu_read_gpuread"}}, 0x11111111, 0},
      {0x1F801814, 4, {{"gpu_read_gpustat"}}, 0x22222222, 0},
      {0x1F801810, 2, {}, 0, 1},
      {0x1F801815, 1, {}, 0, 1},
      {0x1F801818, 4, {}, 0, 1},
      {0x1F801820, 4, {{"mdec_read", 0x1F801820}}, 0x87654321, 0},
      {0x1F801826, 2, {{"mdec_read", 0x1F801824}}, 0x8765, 0},
      {0x1F801821, 1, {{"mdec_read", 0x1F801820}}, 0x43, 0},
      {0x1F801C00, 4, {{"spu_read", 0x1F801C00}, {"spu_read", 0x1F801C02}}, 0x33333333, 0}, // two half-words
      {0x1F801DAA, 2, {{"spu_read", 0x1F801DAA}}, 0x3333, 0},
      {0x1F801C00, 1, {}, 0, 1},
      {0x1F802000, 4, {}, 0xFFFFFFFF, 0}, // expansion region 2: nothing there, all ones
      {0x1F802002, 2, {}, 0xFFFF, 0},
      {0x1F802041, 1, {}, 0xFF, 0},
      {0x1F803FFC, 4, {}, 0xFFFFFFFF, 0},
      {0x1F801064, 4, {}, 0, 1},
      {0x1F801078, 4, {}, 0, 1},
      {0x1F801130, 4, {}, 0, 1},
      {0x1F801828, 4, {}, 0, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.addr << " width " << r.width);
    // Clears the log and the sync counters for each row, and with them the device answers, which
    // is why those are set again below.
    busfake::reset();
    dev().sio = 0xBEEF;
    dev().dma = 0xDDCCBBAA;
    dev().timers = 0x4321;
    dev().cdrom = 0x5A;
    dev().gpuread = 0x11111111;
    dev().gpustat = 0x22222222;
    dev().mdec = 0x87654321;
    dev().spu = 0x3333;
    i_stat = 0x12345678;
    i_mask = 0x0000027F;
    // These two counters belong to the bus and are not cleared by the fakes' reset, so each row
    // checks how far they moved, not their absolute values.
    const uint64_t open0 = g_io_openbus_reads, mmio0 = g_mmio_access_count;
    // Adding 0xA0000000 selects the uncached segment. The expected calls still carry addresses
    // such as 0x1F801040, so this also checks that the segment bits are stripped before routing.
    EXPECT_EQ(rd(r.addr | 0xA0000000u, r.width), r.result);
    EXPECT_EQ(device_calls(), r.expect);
    EXPECT_EQ(g_io_openbus_reads - open0, r.openbus);
    EXPECT_EQ(g_mmio_access_count - mmio0, 1u);
    EXPECT_EQ(dev().mmio_syncs, 1u); // the devices are caught up before every register access
  }
}

TEST_F(Bus, IoWritesReachTheirRegisterByAddressAndWidth) {
  struct Row {
    uint32_t addr;
    unsigned width;
    uint32_t value;
    std::vector<Call> expect;
    uint64_t openbus;
  };
  // The value column often has bits above the store's width, to show which devices receive them. A
  // byte store of 0x12345678 at 0x1F801083 becomes that value shifted left by 24, or 0x78000000,
  // at the aligned address. The serial port instead gets 16-bit values: 0x12AB stored as a byte at
  // 0x1F80104B is cut to 0xAB and moved to the upper half of its halfword, giving 0xAB00.
  const Row rows[] = {
      {0x1F801040, 4, 0x12345678, {{"sio_write", 0x1F801040, 0x12345678}}, 0},
      {0x1F80104A, 2, 0xABCD1234, {{"sio_write", 0x1F80104A, 0x1234}}, 0},
      {0x1F801043, 1, 0x1FF, {{"sio_write", 0x1F801040, 0xFF}}, 0},
      {0x1F80104B, 1, 0x12AB, {{"sio_write", 0x1F80104A, 0xAB00}}, 0}, // its halfword, shifted
      {0x1F80105E, 2, 0x10002, {{"sio_write", 0x1F80105E, 0x2}}, 0},
      {0x1F801080, 4, 0x80001000, {{"dma_write", 0x1F801080, 0x80001000}}, 0},
      // a narrow store to a 32-bit register inside the CPU package latches the whole bus word
      {0x1F801080, 1, 0x12345678, {{"dma_write", 0x1F801080, 0x12345678}}, 0},
      {0x1F801083, 1, 0x12345678, {{"dma_write", 0x1F801080, 0x78000000}}, 0},
      {0x1F8010F6, 2, 0x1234, {{"dma_write", 0x1F8010F4, 0x12340000}}, 0},
      {0x1F8010F5, 1, 0xAB, {{"dma_write", 0x1F8010F4, 0xAB00}}, 0},
      {0x1F801108, 4, 0x00012345, {{"timers_write", 0x1F801108, 0x00012345}}, 0},
      {0x1F801104, 2, 0x00012345, {{"timers_write", 0x1F801104, 0x00012345}}, 0},
      {0x1F801105, 1, 0xAB, {{"timers_write", 0x1F801104, 0xAB00}}, 0},
      {0x1F801106, 2, 0x1234, {{"timers_write", 0x1F801104, 0x12340000}}, 0},
      {0x1F801801, 1, 0x1FF, {{"cdrom_write", 0x1F801801, 0xFF}}, 0},
      {0x1F801800, 4, 0x123, {{"cdrom_write", 0x1F801800, 0x123}}, 0},
      {0x1F801802, 2, 0x1, {}, 1},
      {0x1F801810, 4, 0xE1000000, {{"gpu_set_gp0_source", 0x1F801810}, {"gpu_write_gp0", 0xE1000000}}, 0},
      {0x1F801814, 4, 0x08000000, {{"gpu_write_gp1", 0x08000000}}, 0},
      {0x1F801810, 2, 0x1, {{"gpu_set_gp0_source", 0x1F801810}, {"gpu_write_gp0", 0x1}}, 0},
      {0x1F801817, 1, 0x9, {{"gpu_write_gp1", 0x09000000}}, 0},
      {0x1F80181C, 4, 0x1, {}, 1},
      {0x1F801824, 4, 0x80000000, {{"mdec_write", 0x1F801824, 0x80000000}}, 0},
      {0x1F801C08, 4, 0x12345678, {{"spu_write", 0x1F801C08, 0x5678}, {"spu_write", 0x1F801C0A, 0x1234}}, 0},
      {0x1F801C0A, 2, 0x12345, {{"spu_write", 0x1F801C0A, 0x2345}}, 0},
      {0x1F801C0A, 1, 0x12345, {{"spu_write", 0x1F801C0A, 0x2345}}, 0}, // the low strobe: the halfword
      {0x1F801C0B, 1, 0x12, {}, 0},                                      // the high strobe alone: ignored
      {0x1F802041, 1, 0x41, {}, 0},
      {0x1F802000, 4, 0x41, {}, 0},
      {0x1F802000, 2, 0x41, {}, 0},
      {0x1F801064, 4, 0x1, {}, 1},
      {0x1F801078, 4, 0x1, {}, 1},
      {0x1F801200, 1, 0x1, {}, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.addr << " width " << r.width);
    busfake::reset();
    // A nonzero timer answer would show up in the written value if a narrow timer store merged
    // with the old contents. The rows expect a single timers_write and no timers_read.
    dev().timers = 0x4321;
    const uint64_t open0 = g_io_openbus_writes, mmio0 = g_mmio_access_count;
    wr(r.addr, r.value, r.width);
    EXPECT_EQ(device_calls(), r.expect);
    EXPECT_EQ(g_io_openbus_writes - open0, r.openbus);
    EXPECT_EQ(g_mmio_access_count - mmio0, 1u);
    EXPECT_EQ(dev().mmio_syncs, 1u);
    EXPECT_EQ(dev().mmio_written, 1u); // and the service point is chosen again after the write
  }
}

// The debug text port of expansion region 2 (byte stores to 0x1F802080, where a BIOS prints its
// messages) reaches the log a line at a time: a newline ends a line, a carriage return is dropped,
// a line longer than the buffer (256) goes out in pieces, and the rest of the line is written when
// the machine resets. Every other store to the region stays dropped, and reads are unchanged.
TEST_F(Bus, DebugTextPortBytesReachTheLogALineEach) {
  const auto print = [](const std::string &text) {
    for (const char c : text)
      psx_write_byte(0x1F802080, (uint8_t)c);
  };
  struct Case {
    std::string text;
    std::string logged;
  };
  const std::string long_line(300, 'x');
  // The long line has 300 characters, so it comes out as pieces of 256 and 44, each with its own
  // prefix. The unfinished text must stay last, because it remains in the buffer for the restart
  // check that follows the loop.
  const Case cases[] = {
      {"=== halting ===\n", "ferrule bios: === halting ===\n"},
      {"ab\r\ncd\n\n", "ferrule bios: ab\nferrule bios: cd\nferrule bios: \n"},
      {long_line + "\n", "ferrule bios: " + long_line.substr(0, 256) + "\nferrule bios: " + long_line.substr(256) + "\n"},
      {"no end yet", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStderr();
    print(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.logged);
  }
  testing::internal::CaptureStderr();
  // Starting the memory again writes out the text still held from the last case, with the newline
  // that the text itself lacked.
  memory_init(g_rom_path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ferrule bios: no end yet\n");

  testing::internal::CaptureStderr();
  const uint64_t open0 = g_io_openbus_writes;
  psx_write_word(0x1F802080, 'w');
  psx_write_byte(0x1F802081, 'b');
  psx_write_byte(0x1F802023, 'u');
  psx_write_byte(0x1F802041, 0x0C);
  // Ends whatever line is pending. An empty line in the output proves that none of the four stores
  // before it put a character in the buffer.
  psx_write_byte(0x1F802080, '\n');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ferrule bios: \n") << "only the byte at the port is text";
  // Stores to this region are dropped without being counted as open-bus writes, unlike stores to
  // the unassigned register addresses.
  EXPECT_EQ(g_io_openbus_writes, open0);
  EXPECT_EQ(psx_read_byte(0x1F802080), 0xFFu);
  EXPECT_TRUE(device_calls().empty());
}

// Memory control and the RAM size are storage; a narrow store latches the whole bus word (the
// register shifted into the store's lane), narrow loads read their lane.
TEST_F(Bus, MemoryControlAndRamSizeAreStorageLatchingTheBusWord) {
  // Each narrow store replaces the full register, with zeros outside the bits it drives. The byte
  // store of 0x12AA at offset 1 leaves 0x12AA shifted left by 8, or 0x0012AA00, and nothing of
  // 0x11223344 remains.
  psx_write_word(0x1F801010, 0x11223344);
  psx_write_byte(0x1F801011, 0x12AA);
  EXPECT_EQ(psx_read_word(0x1F801010), 0x0012AA00u);
  psx_write_half(0x1F801012, 0x1234BEEF);
  EXPECT_EQ(psx_read_word(0x1F801010), 0xBEEF0000u);
  EXPECT_EQ(psx_read_half(0x1F801012), 0xBEEFu);
  EXPECT_EQ(psx_read_byte(0x1F801013), 0xBEu);
  psx_write_word(0x1F80103C, 0x5);
  EXPECT_EQ(psx_read_word(0x1F80103C), 0x5u);

  psx_write_word(0x1F801060, 0x00000B88);
  // Offset 3 shifts 0x7F left by 24, and the earlier 0x0B88 is gone afterwards. The halfword read
  // at offset 2 then sees 0x7F00.
  psx_write_byte(0x1F801063, 0x7F);
  EXPECT_EQ(psx_read_word(0x1F801060), 0x7F000000u);
  EXPECT_EQ(psx_read_half(0x1F801062), 0x7F00u);
  EXPECT_TRUE(device_calls().empty());
}

// The MDEC's registers latch a narrow store's whole bus word; nothing is read first (a read of
// the data port would pop decoded data).
TEST_F(Bus, NarrowMdecWritesLatchTheWholeBusWord) {
  // With all ones as the read answer, a store that read the register and merged its lane would
  // leave ones in the written word. The expected words have zeros there instead.
  dev().mdec = 0xFFFFFFFF;
  psx_write_word(0x1F801820, 0x11223344);
  psx_write_half(0x1F801822, 0xAAAA);
  psx_write_byte(0x1F801820, 0x55);
  // At offset 0 there is no shift and no cut to 16 bits, so the upper half of the value reaches
  // the device along with the lower one.
  psx_write_half(0x1F801824, 0x80001234);
  const std::vector<Call> want = {{"mdec_write", 0x1F801820, 0x11223344},
                                  {"mdec_write", 0x1F801820, 0xAAAA0000},
                                  {"mdec_write", 0x1F801820, 0x55},
                                  {"mdec_write", 0x1F801824, 0x80001234}};
  EXPECT_EQ(device_calls(), want);
}

TEST_F(Bus, Gp0SourceIsTheBiosCommandBufferWhenItsRoutineStores) {
  CPUState cpu{};
  // The expected source 0x12344 comes from this register: the segment bits are removed from
  // 0x80012348 and 4 is subtracted. It is used only when a CPU context is registered and the store
  // comes from this one program address; the third store, from the next instruction, falls back to
  // the port address.
  cpu.gpr[4] = 0x80012348;
  g_debug_last_store_pc = 0xBFC38B1C;
  psx_write_word(0x1F801810, 1); // no registered CPU context: the port
  // The context is local to this test. The reset() in the next SetUp puts the pointer back to null
  // before another store can look at it.
  debug_cpu_ptr = &cpu;
  psx_write_word(0x1F801810, 2);
  g_debug_last_store_pc = 0xBFC38B20;
  psx_write_word(0x1F801810, 3);
  EXPECT_EQ(calls("gpu_set_gp0_source"),
            (std::vector<Call>{{"gpu_set_gp0_source", 0x1F801810}, {"gpu_set_gp0_source", 0x12344},
                               {"gpu_set_gp0_source", 0x1F801810}}));
}

TEST_F(Bus, ShadowRunsCountIoAccesses) {
  g_shadow_mmio_watch = 1;
  // The hit counter is not part of the fakes' reset, so the test compares it with its value before
  // the accesses. One read and one write of registers make the expected two.
  const uint64_t before = g_shadow_mmio_hits;
  psx_read_word(0x1F801070);
  psx_write_word(0x1F801C00, 0);
  psx_read_word(0x80000000); // RAM: not an I/O access
  EXPECT_EQ(g_shadow_mmio_hits - before, 2u);
}

// ---- interrupt controller registers ----------------------------------------------------------

TEST_F(Bus, IStatAcknowledgeClearsTheZeroBitsOfTheBusWord) {
  struct Row {
    uint32_t addr;
    unsigned width;
    uint32_t value;
    uint32_t after;
  };
  // A zero bit clears its pending bit, but bits 11 and up keep their value whatever is written, so
  // storing 0 leaves 0xFFFFF800. The byte 0xFF at offset 1 puts 0x0000FF00 on the bus: bits 0 to 7
  // are cleared, bits 8 to 10 are kept, and the result is 0xFFFFFF00.
  const Row rows[] = {
      {0x1F801070, 4, 0x00000000, 0xFFFFF800}, {0x1F801070, 4, 0xFFFFFFFF, 0xFFFFFFFF},
      // a narrow store latches the whole bus word: the bytes outside its lane are zeros there
      {0x1F801071, 1, 0xFF, 0xFFFFFF00},       {0x1F801070, 1, 0xFFFFFFFE, 0xFFFFFFFE},
      {0x1F801072, 2, 0xFFFF, 0xFFFFF800},     {0x1F801070, 2, 0x00FF, 0xFFFFF8FF},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.addr << " width " << r.width);
    // All bits are set again for each row, so a bit that is zero afterwards was cleared by that
    // row's store.
    i_stat = 0xFFFFFFFF;
    const uint64_t acks = g_vblank_ack_count;
    wr(r.addr, r.value, r.width);
    EXPECT_EQ(i_stat, r.after);
    // The acknowledge count moves when the store clears bit 0, the VBlank bit, and stays put when
    // the bit survives.
    EXPECT_EQ(g_vblank_ack_count - acks, (r.after & 1) ? 0u : 1u);
  }
}

TEST_F(Bus, IMaskKeepsBit7WhileTheSerialPortHoldsIt) {
  int32_t idx = 0, count = 0;
  memory_get_imask_trace(&idx, &count);
  // The index is where the next entry will be written, so it marks the first of the entries this
  // test adds. The ring and the two bit 7 counters may already hold results from earlier tests,
  // hence the saved starting values.
  const int32_t first = idx, count0 = count;
  const uint32_t set0 = memory_get_imask_bit7_set_count(), clr0 = memory_get_imask_bit7_clear_count();

  psx_write_word(0x1F801074, 0xFFFFFF85);
  EXPECT_EQ(i_mask, 0x785u); // bits above 10 are not stored
  // Cleared so that the pending bit checked below can come only from the held mask write.
  i_stat = 0;
  dev().hold_imask_bit7 = 1;
  psx_write_word(0x1F801074, 0);
  EXPECT_EQ(i_mask, 0x80u);
  EXPECT_EQ(i_stat, 0x80u); // the controller-port interrupt is made pending
  dev().hold_imask_bit7 = 0;
  dev().in_exception = 1;
  // Bit 7 is let go here, since the port no longer holds it. Running this write with the handler
  // flag set lets the trace entry be checked for that flag as well.
  psx_write_byte(0x1F801074, 0x01);
  EXPECT_EQ(i_mask, 0x01u);
  psx_write_half(0x1F801076, 0xFFFF); // the bus word 0xFFFF0000: bits 16-31 are not stored
  EXPECT_EQ(i_mask, 0x00u);

  const ImaskTraceEntry *ring = memory_get_imask_trace(&idx, &count);
  ASSERT_EQ(count - count0, 4);
  // Indexes wrap at the ring's 4096 entries, because the four writes may straddle its end.
  const ImaskTraceEntry &a = ring[first], &b = ring[(first + 1) % 4096], &c = ring[(first + 2) % 4096],
                        &d = ring[(first + 3) % 4096];
  EXPECT_EQ(a.new_mask, 0x785u);
  EXPECT_EQ(a.width, 32);
  EXPECT_EQ(a.bit7_set, 1);
  EXPECT_EQ(b.old_mask, 0x785u);
  EXPECT_EQ(b.new_mask, 0x80u);
  // The write asked for 0, but the held bit stayed in the stored mask, so the trace does not
  // report it as cleared. Only the third write counts as a clear.
  EXPECT_EQ(b.bit7_cleared, 0);
  EXPECT_EQ(c.width, 8);
  EXPECT_EQ(c.bit7_cleared, 1);
  EXPECT_EQ(c.in_exception, 1);
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(memory_get_imask_bit7_set_count() - set0, 1u);
  EXPECT_EQ(memory_get_imask_bit7_clear_count() - clr0, 1u);
  // The serial port is told the old and new stored masks. The new one is 0x785, already cut to 11
  // bits, and not the raw 0xFFFFFF85.
  EXPECT_EQ(calls("sio_card_handoff_on_imask").front(), (Call{"sio_card_handoff_on_imask", 0, 0x785}));
}

TEST_F(Bus, CauseIp2FollowsPendingAndEnabledLines) {
  uint32_t cause = 0x0000007C; // exception code bits: left alone
  psx_irq_set_cause_ptr(&cause);
  // Raising the CD-ROM line sets bit 2 of I_STAT, but the Cause register stays unchanged while
  // that line is masked. The second argument only labels the source in the device trace.
  psx_irq_raise(PSX_IRQ_CDROM, 7);
  EXPECT_EQ(i_stat, 0x4u);
  EXPECT_EQ(cause, 0x7Cu);
  EXPECT_EQ(calls("device_trace_note"), (std::vector<Call>{{"device_trace_note", 2, 7}}));
  // Enabling a line that is already pending must update Cause at once: 0x7C gains bit 10, 0x400,
  // and becomes 0x47C. Acknowledging the line takes the bit away again.
  psx_write_word(0x1F801074, 0x4);
  EXPECT_EQ(cause, 0x47Cu);
  psx_write_word(0x1F801070, ~0x4u);
  EXPECT_EQ(cause, 0x7Cu);
  i_stat = 0x800; // bit 11 never takes part
  i_mask = 0x800;
  psx_irq_refresh_cause_ip2();
  EXPECT_EQ(cause, 0x7Cu);
  // The controller holds a pointer to the local variable, so it has to be dropped before the
  // function returns.
  psx_irq_set_cause_ptr(nullptr);
}

// ---- the access wrappers' hooks ------------------------------------------------------------

TEST_F(Bus, LockstepReplayAnswersFromTheTraceAndStoresNothing) {
  // Stored while lockstep is off, so it reaches RAM and leaves no entry among the write hook calls
  // checked at the end.
  psx_write_word(0x80000100, 0x11111111);
  g_ls_mode = 2;
  dev().ls_replay_value = 0x22222222;
  EXPECT_EQ(psx_read_word(0x80000100), 0x22222222u);
  // In replay the store is passed to the hook and goes no further. Reading the address once replay
  // is off still gives the first value.
  psx_write_word(0x80000100, 0x33333333);
  g_ls_mode = 0;
  EXPECT_EQ(psx_read_word(0x80000100), 0x11111111u);
  EXPECT_EQ(calls("ls_write_hook"), (std::vector<Call>{{"ls_write_hook", 0x80000100, 4, 0x33333333}}));
}

TEST_F(Bus, LockstepRecordSeesEveryAccessOutsideHandlersAndPauses) {
  psx_write_half(0x80000200, 0xBEEF);
  g_ls_mode = 1;
  EXPECT_EQ(psx_read_half(0x80000200), 0xBEEFu);
  psx_write_byte(0x80000201, 0x12);
  // Two separate conditions silence the recording: a nonzero suppress count, tested here, and a
  // running handler, tested next. Both reads still execute but leave no hook call, so one read
  // remains in the expected list.
  g_ls_suppress_record = 1;
  psx_read_word(0x80000200);
  g_ls_suppress_record = 0;
  dev().in_exception = 1;
  psx_read_word(0x80000200);
  g_ls_mode = 0;
  EXPECT_EQ(calls("ls_read_hook"), (std::vector<Call>{{"ls_read_hook", 0x80000200, 2, 0xBEEF}}));
  EXPECT_EQ(calls("ls_write_hook"), (std::vector<Call>{{"ls_write_hook", 0x80000201, 1, 0x12}}));
  // Recording must not swallow the store: the byte written under mode 1 is in RAM, unlike a store
  // made in replay.
  EXPECT_EQ(psx_read_byte(0x80000201), 0x12u);
}

TEST_F(Bus, DataShardCaptureSeesWordHalfAndByteAccesses) {
  g_ds_recording = 1;
  psx_read_word(0x80001000);
  psx_read_half(0x80001000);
  psx_read_byte(0x80001000);
  psx_write_word(0x80001000, 1);
  psx_write_byte(0x80001000, 1);
  // While a DMA runs, reads are not noted at all and a store is noted by a separate hook that
  // takes no address. That accounts for the missing read and the bare last entry in the expected
  // list.
  g_dma_exec_depth = 1;
  psx_read_word(0x80001000);
  psx_write_half(0x80001000, 1);
  g_dma_exec_depth = 0;
  g_ds_recording = 0;
  // Byte accesses count too: a routine that reads bytes must replay verified, its byte stores kept.
  const std::vector<Call> want = {{"ds_note_read", 0x80001000, 4},  {"ds_note_read", 0x80001000, 2},
                                  {"ds_note_read", 0x80001000, 1},  {"ds_note_write", 0x80001000, 4},
                                  {"ds_note_write", 0x80001000, 1}, {"ds_note_dma_write"}};
  std::vector<Call> got;
  for (const Call &c : dev().log)
    if (c.what.rfind("ds_", 0) == 0)
      got.push_back(c);
  EXPECT_EQ(got, want);
}

// Lives outside the test because the flush hook is a lambda without captures and can only reach
// static storage.
std::vector<uint32_t> g_flush_log;

TEST_F(Bus, ShardCyclesAreChargedBeforeTheStore) {
  g_flush_log.clear();
  // The hook gets the address and value of the store that is about to happen, then reads the same
  // word. Three log entries show that it ran once and that its own read did not call it again.
  g_overlay_flush_pending_cycles = [](uint32_t a, uint32_t v) {
    g_flush_log.push_back(a);
    g_flush_log.push_back(v);
    g_flush_log.push_back(psx_read_word(0x80000300)); // the store is not visible yet
  };
  psx_write_word(0x80000300, 0xCAFE);
  g_overlay_flush_pending_cycles = nullptr;
  EXPECT_EQ(g_flush_log, (std::vector<uint32_t>{0x80000300, 0xCAFE, 0}));
  EXPECT_EQ(psx_read_word(0x80000300), 0xCAFEu);
}

TEST_F(Bus, DiagnosticStoreHooksRunOnlyWhileArmed) {
  // Leaves 0x10 in the word, which later appears as the old value when the armed halfword store is
  // checked.
  psx_write_word(0x80002000, 0x10);
  psx_read_word(0x1F801070);
  EXPECT_TRUE(calls("parity_trace_note_write").empty());
  EXPECT_TRUE(calls("card_data_writes_check").empty());
  EXPECT_TRUE(calls("debug_server_trace_write_check").empty());
  EXPECT_TRUE(calls("debug_server_trace_mmio_read").empty());

  memory_set_diag_hook(BUS_DIAG_PARITY_WRITES | BUS_DIAG_CARD_WRITES | BUS_DIAG_TRACE_HOOKS, 1);
  g_debug_last_store_pc = 0x80012340;
  psx_write_half(0x80002000, 0x20);
  // During a DMA the parity trace gets the address of the code that started the transfer, not the
  // last CPU store address. The two entries therefore differ: 0x80012340 and then 0x80099990.
  g_dma_exec_depth = 1;
  g_dma_initiator_pc = 0x80099990;
  psx_write_byte(0x80002001, 0x30);
  g_dma_exec_depth = 0;
  psx_write_word(0x1F800010, 0x40); // scratchpad: the write check only
  // Gives the traced register read a known value, so its expected entry shows 5 with a width of 4.
  i_stat = 0x5;
  psx_read_word(0x1F801070);
  psx_write_word(0x1F801074, 0x1);
  memory_set_diag_hook(BUS_DIAG_PARITY_WRITES | BUS_DIAG_CARD_WRITES | BUS_DIAG_TRACE_HOOKS, 0);
  // Runs after the hooks are disarmed: it must reach RAM but add no entry to the lists below.
  psx_write_word(0x80002000, 0x50);

  EXPECT_EQ(calls("parity_trace_note_write"),
            (std::vector<Call>{{"parity_trace_note_write", 0x2000, 2, 0x80012340},
                               {"parity_trace_note_write", 0x2001, 1, 0x80099990}}));
  EXPECT_EQ(calls("card_data_writes_check"),
            (std::vector<Call>{{"card_data_writes_check", 0x2000, 0x20, 2}, {"card_data_writes_check", 0x2001, 0x30, 1}}));
  // RAM stores are reported by their offset and the scratchpad store by its full address. The old
  // value at 0x2001 is 0, because the halfword store of 0x20 just before it had cleared that byte.
  // The register store is absent here and goes to the MMIO trace instead.
  EXPECT_EQ(calls("debug_server_trace_write_check"),
            (std::vector<Call>{{"debug_server_trace_write_check", 0x2000, 0x10, 0x20},
                               {"debug_server_trace_write_check", 0x2001, 0x00, 0x30},
                               {"debug_server_trace_write_check", 0x1F800010, 0, 0x40}}));
  EXPECT_EQ(calls("debug_server_trace_mmio_read"), (std::vector<Call>{{"debug_server_trace_mmio_read", 0x1F801070, 5, 4}}));
  EXPECT_EQ(calls("debug_server_trace_mmio_write"), (std::vector<Call>{{"debug_server_trace_mmio_write", 0x1F801074, 1, 4}}));
  EXPECT_EQ(psx_read_word(0x80002000), 0x50u);
}

TEST_F(Bus, RamReadWatchSeesWordReadsOnly) {
  psx_write_word(0x80003000, 0x77);
  g_ram_read_watch_active = 1;
  // The uncached address is reported as the RAM offset 0x3000, without its segment bits. The
  // halfword read and the read after disarming leave no entry.
  psx_read_word(0xA0003000);
  psx_read_half(0x80003000);
  g_ram_read_watch_active = 0;
  psx_read_word(0x80003000);
  EXPECT_EQ(calls("debug_server_trace_ram_read_watch"),
            (std::vector<Call>{{"debug_server_trace_ram_read_watch", 0x3000, 0x77}}));
}

// The inline word read gives what the bus read gives, and goes through it whenever a read hook
// is armed or the word is not RAM.
TEST_F(Bus, InlineWordReadMatchesTheBusReadAndKeepsItsHooks) {
  psx_write_word(0x80004000, 0x12345678);
  psx_write_word(0x1F800020, 0x9ABCDEF0);
  // Covers RAM through its segments, a mirror (0x604000 is 0x4000 plus three times 2 MiB), the
  // scratchpad, the ROM, a device register, and addresses outside those ranges. The two functions
  // are only compared with each other, so this loop does not fix what any single value is.
  for (const uint32_t a : {0x00004000u, 0x80004000u, 0xA0004000u, 0x80604000u, 0x1F800020u, 0xBFC00000u,
                           0x1F801070u, 0xFFFE0130u, 0xC0000000u})
    EXPECT_EQ(psx_read_word_inline(a), psx_read_word(a)) << std::hex << a;
  // Some reads in the loop log calls of their own, so the hook checks start from an empty log.
  dev().log.clear();
  g_ram_read_watch_active = 1;
  psx_read_word_inline(0xA0004000);
  g_ram_read_watch_active = 0;
  g_ds_recording = 1;
  psx_read_word_inline(0x80004000);
  g_ds_recording = 0;
  g_ls_mode = 1;
  psx_read_word_inline(0x80004000);
  g_ls_mode = 0;
  // With nothing armed, this read must add no hook call. Each list below then has exactly one
  // entry, from the read made while that hook was on.
  psx_read_word_inline(0x80004000);
  EXPECT_EQ(calls("debug_server_trace_ram_read_watch"),
            (std::vector<Call>{{"debug_server_trace_ram_read_watch", 0x4000, 0x12345678}}));
  EXPECT_EQ(calls("ds_note_read"), (std::vector<Call>{{"ds_note_read", 0x80004000, 4}}));
  EXPECT_EQ(calls("ls_read_hook"), (std::vector<Call>{{"ls_read_hook", 0x80004000, 4, 0x12345678}}));
}

TEST_F(Bus, StoresIntoExecutedOrWatchedPagesNotifyRamCode) {
  // The interpreter ran code in page 0x20: a store there forgets the page's executed words.
  g_dirty_ram_exec_page_bitmap[1] = 1u << 0;
  // Each 4 KiB page owns 32 words of 32 bits, one bit for each of its 1024 instruction words. The
  // test marks the first word of page 0x20 in one map and its last word in the other, so clearing
  // only part of the page would be noticed; page 0x21 is marked to show that its neighbour is left
  // alone.
  g_dirty_ram_exec_pc_bitmap[0x20 * 32] = 0xFFFFFFFF;
  g_dirty_ram_dispatch_pc_bitmap[0x20 * 32 + 31] = 0xFFFFFFFF;
  g_dirty_ram_exec_pc_bitmap[0x21 * 32] = 0xFFFFFFFF;
  // Address 0x20FFF is the last byte of page 0x20. The page is found by dropping the low 12 bits,
  // so a store anywhere in it counts.
  psx_write_byte(0x80020FFF, 1);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[1], 0u);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x20 * 32], 0u);
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0x20 * 32 + 31], 0u);
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x21 * 32], 0xFFFFFFFFu);

  overlay_watch_set_range(0x30000, 0x1000);
  const uint32_t gen = overlay_watch_pagegen_sum(0x30000, 0x1000);
  psx_write_half(0x80030010, 5);
  psx_write_half(0x80031010, 5); // not watched
  EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x1000), gen + 1);
  EXPECT_EQ(calls("overlay_loader_active_write_check"),
            (std::vector<Call>{{"overlay_loader_active_write_check", 0x30010, 2}}));
  // One note in total: the store to the watched page gave it, while neither the earlier store to
  // the executed page nor the one just past the range did.
  EXPECT_EQ(calls("overlay_loader_note_code_write").size(), 1u);
  // The watched range is not cleared by the fakes' reset, so it is removed here to keep it from
  // affecting later tests.
  overlay_watch_clear_range(0x30000, 0x1000);
}

// ---- store filters -------------------------------------------------------------------------

TEST_F(Bus, BootScratchWordsKeepTheirValueOnceTheGameStarted) {
  struct Row {
    uint32_t pc, off;
    int started;
    bool dropped;
  };
  // A store is dropped only if the game has started and both its program address and its offset
  // match. The first address covers the words from 0x0 to 0xC, so 0x10 goes through, while
  // 0x80012434 covers the word at 0x0 and not the one at 0x4.
  const Row rows[] = {
      {0xBFC10A00, 0x0, 1, true},  {0xBFC10A00, 0xC, 1, true},  {0xBFC10A00, 0x10, 1, false},
      {0xBFC10A00, 0x4, 0, false}, {0x80012434, 0x0, 1, true},  {0xBFC41C50, 0x0, 1, true},
      {0x80012434, 0x4, 1, false}, {0x80012438, 0x0, 1, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.pc << " at " << r.off);
    // Seeds the low byte of the word. The store writes zero, so 0xAB remains only if the store was
    // dropped.
    memory_get_ram_ptr()[r.off] = 0xAB;
    dev().game_started = r.started;
    g_debug_last_store_pc = r.pc;
    psx_write_word(0x80000000 + r.off, 0);
    EXPECT_EQ(memory_get_ram_ptr()[r.off], r.dropped ? 0xAB : 0x00);
  }
}

TEST_F(Bus, CardEventGuardKeepsTheEventBlockEnabled) {
  const uint32_t off = 0x7000;
  auto pattern = [&](uint32_t cls) {
    uint8_t *ram = memory_get_ram_ptr();
    // The four words start one word before the target, so the stored word is 0x4000, the class
    // follows it, and 0x2000 comes last. The guard is tested by changing the class while the other
    // three stay the same.
    const uint32_t words[4] = {0xF0000011, 0x4000, cls, 0x2000};
    std::memcpy(ram + off - 4, words, sizeof words);
  };
  struct Row {
    const char *env;
    uint32_t cls, value;
    bool dropped;
  };
  // Dropping needs the switch at 1, one of the classes 0x100, 4 or 0x8000, and the stored value
  // 0x2000. Each row that goes through breaks just one of these, for example class 0x101 or the
  // value 0x1000.
  const Row rows[] = {
      {"1", 0x100, 0x2000, true}, {"1", 4, 0x2000, true},   {"1", 0x8000, 0x2000, true},
      {"1", 0x101, 0x2000, false}, {"1", 0x100, 0x1000, false}, {"0", 0x100, 0x2000, false},
      {nullptr, 0x100, 0x2000, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << (r.env ? r.env : "unset") << " class " << std::hex << r.cls);
    if (r.env)
      testsupport::set_switch("PSX_DUNE_CARD_EVCB_PROTECT", r.env);
    else
      testsupport::set_switch("PSX_DUNE_CARD_EVCB_PROTECT", nullptr);
    memory_init(g_rom_path.c_str()); // the switch is read on first use after start-up
    pattern(r.cls);
    dev().game_started = 1;
    g_debug_last_store_pc = 0xBFC117E4;
    psx_write_word(0x80000000 + off, r.value);
    uint32_t now = 0;
    std::memcpy(&now, memory_get_ram_ptr() + off, 4);
    EXPECT_EQ(now, r.dropped ? 0x4000u : r.value);
  }
  testsupport::set_switch("PSX_DUNE_CARD_EVCB_PROTECT", nullptr);
}

TEST_F(Bus, WordWatchRecordsStoresToItsWord) {
  // The sequence number runs on across tests and also picks the ring slot, as its remainder by the
  // ring size. Entries are therefore found relative to this starting value.
  const uint64_t seq = g_d44_seq;
  s_frame_count = 77;
  g_debug_last_store_pc = 0x80045678;
  // The DMA fields are set up so that the first entry can be checked for the channel, address and
  // block values. The second store runs at depth 0 and shows that the depth is taken at each
  // store.
  g_dma_exec_depth = 1;
  g_dma_cur_ch = 3;
  g_dma_cur_madr = 0x79D44;
  g_dma_cur_bcr = 0x10;
  psx_write_word(0x80079D44, 0x1234);
  g_dma_exec_depth = 0;
  psx_write_word(0x80079D44, 0x5678);
  psx_write_byte(0x80079D44, 0x9A);  // word stores only
  psx_write_word(0x80079D48, 0x1);
  ASSERT_EQ(g_d44_seq - seq, 2u);
  const WordWatchEntry &a = g_d44_ring[seq % WORD_WATCH_SIZE], &b = g_d44_ring[(seq + 1) % WORD_WATCH_SIZE];
  EXPECT_EQ(a.seq, seq);
  EXPECT_EQ(a.old_value, 0u);
  EXPECT_EQ(a.new_value, 0x1234u);
  EXPECT_EQ(a.store_pc, 0x80045678u);
  EXPECT_EQ(a.dma_depth, 1);
  EXPECT_EQ(a.dma_channel, 3);
  EXPECT_EQ(a.dma_madr, 0x79D44u);
  EXPECT_EQ(a.dma_bcr, 0x10u);
  EXPECT_EQ(a.frame, 77u);
  EXPECT_EQ(b.old_value, 0x1234u);
  EXPECT_EQ(b.new_value, 0x5678u);
  EXPECT_EQ(b.dma_depth, 0);
}

// ---- VBlank and SPU sample events ---------------------------------------------------------

// The k-th VBlank after the reset: k fields of 263 lines of 3412.5 video cycles, at the video
// clock of the console's region (53.693175 MHz NTSC, 53.203425 MHz PAL; 314 lines of 3405 in PAL
// mode), on the first CPU cycle at or after its exact time.
uint64_t field_end(uint64_t k, bool pal = false) {
  // Counting in half video cycles keeps 3412.5 per line whole, as 6825. Both clocks are divided by
  // their common factor 75, so 33868800 Hz becomes 451584 and 53693175 Hz becomes 715909. Adding
  // the divisor less one rounds up: the first NTSC field ends at about 566120.83 and so on cycle
  // 566121. Each end is computed from zero, so rounding does not build up from field to field.
  const uint64_t half_cycles = pal ? 314ull * 6810 : 263ull * 6825, video2 = pal ? 2 * 709379ull : 2 * 715909ull;
  return (k * half_cycles * 451584 + video2 - 1) / video2;
}

// Where a VBlank due at cycle t is raised by steps of `step` cycles (the last one shorter, ending
// at `total`): at the end of the step that reaches it.
uint64_t step_end(uint64_t t, uint64_t step, uint64_t total) { return std::min((t + step - 1) / step * step, total); }

// Advances the controller as the device scheduler does, in steps of at most `step` cycles.
void advance(uint64_t cycles, uint32_t step) {
  // The last step is whatever remains, so the clock ends exactly at the requested count. The
  // minimum is taken in 64 bits before narrowing, so a long run is not cut off.
  while (cycles) {
    const uint32_t n = (uint32_t)std::min<uint64_t>(cycles, step);
    // The clock moves before the controller is told, so a VBlank raised inside the call is stamped
    // with the end of the step.
    busfake::state().cycles += n;
    interrupts_advance_cycles(n);
    cycles -= n;
  }
}

TEST_F(Bus, VBlankComesEveryPeriodWithItsEventsAndPump) {
  // Static so that the lambda without captures can reach it, and set to zero on the next line
  // because a static keeps its value if the test is repeated.
  static int pumps;
  pumps = 0;
  psx_set_midframe_audio_pump([] { ++pumps; });
  const uint64_t total = field_end(3) + 100;
  advance(total, 1008);
  EXPECT_EQ(dev().vblank_at, (std::vector<uint64_t>{step_end(field_end(1), 1008, total),
                                                    step_end(field_end(2), 1008, total),
                                                    step_end(field_end(3), 1008, total)}));
  EXPECT_EQ(field_end(1), 566121u); // 59.826 Hz
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(i_stat & 1u, 1u);
  // Counted from the exact end of the third field and not from the end of the step that raised it.
  // Otherwise each late step would push the following VBlanks back.
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 100u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), field_end(4) - field_end(3) - 100);

  dev().log.clear();
  dev().cycles = 0;
  // Places the controller one cycle short of the next VBlank, so the single cycle advanced below
  // triggers exactly one.
  interrupts_set_cycles_since_vblank(vblank_cycles - 1);
  dev().cycles = 1000;
  interrupts_advance_cycles(1);
  // The whole log is compared, so both the order and the absence of other calls matter. The first
  // entry carries the current time, 1000, and the second the time of the following VBlank, one
  // field length later.
  const std::vector<Call> want = {{"event_ring_record_aux", 10, 16, 1000},
                                  {"event_ring_record_aux", 9, 16, (uint32_t)(1000 + (field_end(5) - field_end(4)))},
                                  {"device_trace_note", 0, 0},
                                  {"event_ring_record", 3, 0}};
  EXPECT_EQ(dev().log, want);
}

TEST_F(Bus, OverdueVBlanksAreRaisedBackToBackAndNotInsideHandlers) {
  i_mask = 1;
  // Makes a VBlank due without advancing anything. Both queries must then answer 0, and the
  // service call has to raise it by itself.
  interrupts_set_cycles_since_vblank(vblank_cycles);
  EXPECT_EQ(cycles_to_next_event(), 0u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), 0u);
  interrupts_service_scheduled_events();
  EXPECT_EQ(dev().vblank_ticks, 1u);
  EXPECT_EQ(cycles_to_next_event(), field_end(2) - field_end(1));
  // A masked VBlank cannot interrupt the CPU, so it does not count as a next event and the answer
  // is the largest value.
  i_mask = 0;
  EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu);

  dev().in_exception = 1;
  // Two more fields pass inside the handler. They are kept as due, and the one service call after
  // the handler ends raises both, taking the count from 1 to 3.
  interrupts_advance_cycles((uint32_t)(field_end(3) - field_end(1)));
  EXPECT_EQ(dev().vblank_ticks, 1u); // held while the handler runs
  dev().in_exception = 0;
  interrupts_service_scheduled_events();
  EXPECT_EQ(dev().vblank_ticks, 3u);
  EXPECT_EQ(g_vblank_raise_count, 3u);
}

TEST_F(Bus, PalPeriod) {
  // SetUp has already started the controller with NTSC timing, so the region and mode are changed
  // first and the controller is then initialised again.
  psx_video_set_console_pal(1);
  psx_video_set_mode(1, 0);
  interrupts_init();
  // The run ends exactly at the second field's end, so the short last step raises it on its exact
  // cycle, while the first one waits for the end of a full step.
  advance(field_end(2, true), 1008);
  EXPECT_EQ(dev().vblank_at, (std::vector<uint64_t>{step_end(field_end(1, true), 1008, field_end(2, true)),
                                                    field_end(2, true)}));
  EXPECT_EQ(field_end(1, true), 680624u); // 49.761 Hz
  psx_video_set_console_pal(0);
  psx_video_set_mode(0, 0);
  interrupts_init();
}

TEST_F(Bus, CardTransfersHoldTheVBlankWhileTheyProgress) {
  dev().card_protocol_active = 1;
  dev().sio_seq = 1;
  interrupts_note_sio_progress(); // the port made progress at cycle 0
  advance(10 * 566121 - 1, 4096); // ten times the field then running
  EXPECT_EQ(dev().vblank_ticks, 0u);
  // Reaches cycle 5661210. The tenth field ended at 5661209, so ten VBlanks are overdue and all
  // come at once. The eleventh is due at 6227330, which leaves 566120 cycles.
  advance(1, 1); // ten frames without progress: every overdue VBlank, back to back
  EXPECT_EQ(dev().vblank_ticks, 10u);
  EXPECT_EQ(interrupts_cycles_to_vblank(), field_end(11) - 10 * 566121);

  dev().sio_seq = 2; // progress again holds the next one
  // Runs to one cycle past the eleventh VBlank's due time. The changed sequence number counts as
  // new progress, so the hold applies again.
  advance(566121, 4096);
  EXPECT_EQ(dev().vblank_ticks, 10u);
  dev().card_protocol_active = 0; // the transfer ended
  // No time passes here; ending the transfer is enough for the next service call to raise the
  // VBlank that was held.
  interrupts_service_scheduled_events();
  EXPECT_EQ(dev().vblank_ticks, 11u);
}

TEST_F(Bus, SpuSampleEventsEvery768CyclesWhileEnabled) {
  static int pumps;
  pumps = 0;
  dev().spu_ctrl = 0x40;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu); // no pump
  psx_set_midframe_audio_pump([] { ++pumps; });
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
  dev().cycles = 767;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 1u);
  psx_spu_sample_event_service();
  EXPECT_EQ(pumps, 0);
  // Five periods have gone by, yet one service call runs the pump once. Missed periods are not
  // made up one by one.
  dev().cycles = 768 * 5;
  psx_spu_sample_event_service();
  EXPECT_EQ(pumps, 1);
  dev().spu_ctrl = 0;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
  psx_spu_sample_event_service();
  EXPECT_EQ(pumps, 1);

  dev().spu_ctrl = 0x40;
  // Only the exact text 0 turns the events off; 00 and the empty string leave them on. The switch
  // is read again by interrupts_init(), so each value needs a new start.
  for (const char *v : {"0", "00", "1", ""}) {
    testsupport::set_switch("PSX_SPU_SAMPLE_EVENTS", v);
    interrupts_init();
    // The clock still stands at 3840, five whole periods, and the next event is again a full 768
    // cycles away.
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), std::string(v) == "0" ? 0xFFFFFFFFu : 768u) << v;
  }
  testsupport::set_switch("PSX_SPU_SAMPLE_EVENTS", nullptr);
}

TEST_F(Bus, LifeCycleResetsAndResyncs) {
  i_stat = 0x7;
  i_mask = 0x7;
  dispatch_count = 5;
  dev().log.clear();
  dev().sio_seq = 9;
  interrupts_init();
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(dispatch_count, 0);
  EXPECT_EQ(calls("psx_interrupt_delivery_reset").size(), 1u);

  interrupts_set_cycles_since_vblank(1234);
  i_stat = 1;
  // A count left over from before the restore would keep recording suppressed, so the resync has
  // to clear it. The pending bits and the cycles since the VBlank are restored state and must stay
  // as they are.
  g_ls_suppress_record = 3;
  interrupts_resync_after_restore();
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 1234u); // from the snapshot
  EXPECT_EQ(i_stat, 1u);
  EXPECT_EQ(g_ls_suppress_record, 0);
  EXPECT_EQ(calls("psx_interrupt_delivery_resync_after_restore").size(), 1u);
  EXPECT_EQ(calls("gpu_vblank_clear_deferred_present").size(), 1u);
}

TEST_F(Bus, CosimHashIsFnv1aOverTheSchedulingState) {
  interrupts_set_cycles_since_vblank(0x01020304);
  dev().cycles = 0x1122334455667788ull;
  dev().sio_seq = 42;
  interrupts_note_sio_progress();
  uint64_t h = 0xCBF29CE484222325ull;
  // Little-endian bytes of three values: the 32-bit cycles since the VBlank, the 64-bit cycle at
  // which the port last made progress, and a final zero byte for the handler flag. The sequence
  // number 42 is not among them.
  const uint8_t bytes[] = {0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  for (uint8_t b : bytes)
    h = (h ^ b) * 0x100000001B3ull;
  EXPECT_EQ(interrupts_cosim_hash(0xCBF29CE484222325ull), h);
  // Both start with values different from the expected ones, so the checks fail if the dump leaves
  // either of them unwritten.
  uint32_t csv = 0, exc = 1;
  interrupts_cosim_dump(&csv, &exc);
  EXPECT_EQ(csv, 0x01020304u);
  EXPECT_EQ(exc, 0u);
}

// Section 4 through the interrupt controller's record: I_STAT, I_MASK, the cycles since the
// VBlank and the video clock's phase and field; a load takes the 20-byte form and the older 12-
// and 8-byte ones, and nothing else; a phase past a CPU cycle is refused.
TEST_F(Bus, InterruptSectionWalk) {
  i_stat = 0x11;
  i_mask = 0x22;
  interrupts_set_cycles_since_vblank(0x33);
  uint8_t buf[20];
  PstCursor w = pst_cursor(buf, sizeof buf);
  // A second argument of 0 saves the section, and 1, used further down, loads it.
  ASSERT_EQ(irq_device.walk(&w, 0), 1);
  EXPECT_EQ(w.count, 20u);
  EXPECT_EQ(testsupport::board_section_of(&irq_device), 4u);
  // Five little-endian 32-bit values. The phase starts at byte 12 and the field at byte 16; both
  // are zero here.
  const uint8_t want[20] = {0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buf, want, sizeof buf), 0);
  uint8_t bad[20];
  std::memcpy(bad, buf, sizeof bad);
  bad[14] = 0x20; // phase 0x200000: more than a CPU cycle of the video clock
  PstCursor rb = pst_cursor(bad, sizeof bad);
  EXPECT_EQ(irq_device.walk(&rb, 1), 0);
  // Different from the saved values, so a refused load that had already stored part of its data
  // would be noticed.
  i_stat = i_mask = 0;
  interrupts_set_cycles_since_vblank(7);
  for (size_t len : {size_t{0}, size_t{7}, size_t{11}, size_t{13}, size_t{16}, size_t{19}}) {
    PstCursor r = pst_cursor(buf, len);
    EXPECT_EQ(irq_device.walk(&r, 1), 0) << len;
    EXPECT_EQ(i_stat, 0u) << len;
    EXPECT_EQ(interrupts_get_cycles_since_vblank(), 7u) << len;
  }
  PstCursor old_form = pst_cursor(buf, 8);
  ASSERT_EQ(irq_device.walk(&old_form, 1), 1);
  EXPECT_EQ(i_stat, 0x11u);
  EXPECT_EQ(i_mask, 0x22u);
  // The 8-byte form has no cycle count, so loading it sets the count to 0 and does not leave the
  // earlier 7 in place.
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0u);
  PstCursor r12 = pst_cursor(buf, 12);
  ASSERT_EQ(irq_device.walk(&r12, 1), 1);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0x33u);
  // Changes the count again, since the 12-byte load had already made it 0x33 and the last check
  // could not otherwise tell whether the full form was loaded.
  interrupts_set_cycles_since_vblank(7);
  PstCursor r = pst_cursor(buf, sizeof buf);
  ASSERT_EQ(irq_device.walk(&r, 1), 1);
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 0x33u);
}

}  // namespace
