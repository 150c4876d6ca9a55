// The memory card as the guest reads and writes it through the port, against card files in a
// temporary folder.
#include "tests/core/sio/sio_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <tuple>

#include "core/sio/memcard.h"
#include "platform/platform.h"
#include "tests/core/sio/card_files.h"
#include "tests/support/switches.h"

using namespace sio_test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Plays the guest's side of the port byte by byte and compares the replies, acknowledges and
// interrupts with the card file on disk. SetUp gives port 1 a formatted card in a fresh folder and
// leaves port 2 without one; the command helpers build whole sector reads and writes, whose
// checksum is the XOR of both sector bytes and the data. The file is rewritten at most once per
// guest frame and later sectors wait as dirty, so tests move time forward and run a pump or tick
// before they look for them.
uint8_t xor_of(uint8_t msb, uint8_t lsb, const Bytes &data) {
  uint8_t x = msb ^ lsb;
  for (uint8_t b : data)
    x ^= b;
  return x;
}

class Card : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    dir_ = fresh_test_dir("ferrule-sio-card-");
    const MemcardSlotConfig slots[2] = {{nullptr, 1}, {nullptr, 0}};
    // The folder does not exist yet, since fresh_test_dir only removes an old one; this call
    // creates it together with a formatted card1.mcd.
    memcard_init_slots(dir_.c_str(), slots);
    ASSERT_TRUE(memcard_is_present(0));
  }
  void TearDown() override {
    // The injected write failure is global and would otherwise hit the next test.
    plat_test_fail_file_writes(0, 0);
    fs::remove_all(dir_);
  }

  fs::path card1() const { return dir_ / "card1.mcd"; }

  std::vector<Byte> read_cmd(uint16_t sector, uint16_t ctrl = kCtrlPort1) {
    // Ten bytes come before the data: address, command, two ID bytes, sector high and low, two
    // acknowledge bytes and the repeated sector. The data is then at reply bytes 10 to 137, the
    // checksum at 138 and the end byte at 139.
    Bytes tx = {0x81, 'R', 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector, 0, 0, 0, 0};
    tx.resize(tx.size() + 128 + 2, 0);
    return transaction(tx, ctrl);
  }

  std::vector<Byte> write_cmd(uint16_t sector, const Bytes &data, int checksum_delta = 0) {
    const uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
    Bytes tx = {0x81, 'W', 0, 0, msb, lsb};
    tx.insert(tx.end(), data.begin(), data.end());
    tx.push_back((uint8_t)(xor_of(msb, lsb, data) + checksum_delta));
    tx.insert(tx.end(), {0, 0, 0});
    return transaction(tx);
  }

  // FLAG comes back with the command byte; 'S' is used because it touches no sector.
  uint8_t flag() { return rx_of(transaction({0x81, 'S', 0, 0, 0, 0, 0, 0, 0, 0}))[1]; }

  fs::path dir_;
};

TEST_F(Card, ReadSectorZeroOfAFormattedCard) {
  auto t = read_cmd(0);
  Bytes expect = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00, 'M', 'C'};
  expect.resize(expect.size() + 125, 0);
  // 0x0E is the last data byte of the sector, 'M' ^ 'C' = 0x4D ^ 0x43. It cancels those two in the
  // transfer checksum, and sector 0 adds nothing, hence the 0x00.
  expect.insert(expect.end(), {0x0E, 0x00, 'G'});
  EXPECT_EQ(rx_of(t), expect);
  for (size_t i = 0; i + 1 < t.size(); i++)
    EXPECT_TRUE(t[i].ack) << "byte " << i;
  EXPECT_FALSE(t.back().ack) << "the end byte comes without acknowledge";
  EXPECT_EQ(sio_get_mc_read_done(), 1);
  EXPECT_FALSE(sio_card_protocol_active());
}

TEST_F(Card, Identify) {
  auto t = transaction({0x81, 'S', 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rx_of(t), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80, 0xFF}));
  EXPECT_TRUE(t[6].ack);
  EXPECT_FALSE(t[7].ack);
}

TEST_F(Card, WriteGoesThroughToTheFileAndClearsFlag) {
  Bytes data(128);
  // 7 is odd, so the 128 values all differ and a shifted or swapped byte shows.
  for (int i = 0; i < 128; i++)
    data[i] = (uint8_t)(i * 7 + 1);
  auto t = write_cmd(0x12, data);
  EXPECT_EQ(t[1].rx, 0x08);
  EXPECT_EQ(t[5].rx, 0x00) << "the sector MSB echoes back";
  EXPECT_EQ(t[6].rx, 0x12) << "the sector LSB comes back with the first data byte";
  EXPECT_EQ(t.back().rx, 'G');
  EXPECT_FALSE(t.back().ack);
  Bytes file = read_file(card1());
  ASSERT_EQ(file.size(), MEMCARD_SIZE);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.begin() + 0x12 * 128)) << "the file changes at once";
  EXPECT_FALSE(memcard_is_dirty(0));
  EXPECT_EQ(flag(), 0x00);
  Bytes back = rx_of(read_cmd(0x12));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin() + 10));
}

TEST_F(Card, WriteWithBadChecksumChangesNothing) {
  const Bytes before = read_file(card1());
  // An even number of equal bytes cancels, so the correct checksum is 0x40 and 0x41 is sent.
  auto t = write_cmd(0x40, Bytes(128, 0x11), 1);
  EXPECT_EQ(t.back().rx, 'N');
  EXPECT_EQ(read_file(card1()), before);
  EXPECT_FALSE(memcard_is_dirty(0));
  EXPECT_EQ(flag(), 0x00) << "FLAG clears at the end of any write";
}

TEST_F(Card, SectorsBeyondTheCard) {
  Bytes r = rx_of(read_cmd(0x400));
  EXPECT_TRUE(std::all_of(r.begin() + 10, r.begin() + 138, [](uint8_t b) { return b == 0xFF; }));
  // The 128 bytes of 0xFF cancel out, leaving 0x04 ^ 0x00 from sector number 0x400, the first one
  // past the end.
  EXPECT_EQ(r[138], 0x04);
  EXPECT_EQ(r[139], 0xFF);
  const Bytes before = read_file(card1());
  EXPECT_EQ(write_cmd(0x400, Bytes(128, 0)).back().rx, 0xFF);
  EXPECT_EQ(read_file(card1()), before);
}

TEST_F(Card, AbsentCardsAndUnknownCommandsGetNoAcknowledge) {
  auto bad = transaction({0x81, 0x50, 0x00});
  EXPECT_TRUE(bad[0].ack);
  EXPECT_EQ(bad[1].rx, 0xFF);
  EXPECT_FALSE(bad[1].ack);
  auto absent = transaction({0x81, 'R'}, kCtrlPort2);
  EXPECT_EQ(rx_of(absent), (Bytes{0xFF, 0xFF}));
  EXPECT_FALSE(absent[0].ack);
}

TEST_F(Card, DeselectMidReadStartsAFreshTransaction) {
  select();
  for (uint8_t b : Bytes{0x81, 'R', 0, 0, 0, 5, 0, 0})
    xfer(b);
  EXPECT_TRUE(sio_card_protocol_active());
  deselect();
  EXPECT_FALSE(sio_card_protocol_active());
  EXPECT_EQ(rx_of(read_cmd(0)).back(), 'G');
}

TEST_F(Card, CardAcknowledgeWaitsForIStatBit7) {
  select();
  i_stat = 0x80;
  wr(DATA, 0x81);
  advance(1088 + 170);
  EXPECT_FALSE(rd(STAT) & 0x200) << "not raised while the previous card interrupt is pending";
  advance(5);
  // Clearing the bit does not raise the acknowledge by itself; only the retry does, and 5 + 10
  // cycles are one short of it.
  i_stat = 0;
  advance(10);
  EXPECT_FALSE(rd(STAT) & 0x200);
  advance(1);
  EXPECT_TRUE(rd(STAT) & 0x200) << "retried 16 cycles after the first attempt";
  EXPECT_EQ(istat() & 0x80, 0x80u);
}

TEST_F(Card, DeselectFiresAPendingCardAcknowledge) {
  // With bit 7 clear the deselect raises the acknowledge right away; with it set the acknowledge
  // is put off again and must survive the deselect.
  for (bool istat_busy : {false, true}) {
    SCOPED_TRACE(istat_busy);
    sio_init();
    i_stat = 0;
    select();
    xfer(0x81);
    wr(DATA, 'R');
    advance(1088 + 100); // the answer is in, its acknowledge 70 cycles away
    i_stat = istat_busy ? 0x80 : 0;
    wr(CTRL, 0x1001); // select falls, TX stays enabled (dropping TX too would cancel the acknowledge)
    if (!istat_busy) {
      EXPECT_TRUE(rd(STAT) & 0x200) << "raised at the deselect";
      continue;
    }
    EXPECT_FALSE(rd(STAT) & 0x200);
    EXPECT_EQ(g_sio_timing_active, 1) << "the retried acknowledge outlives the deselect";
    i_stat = 0;
    advance(16);
    EXPECT_TRUE(rd(STAT) & 0x200);
    EXPECT_EQ(istat() & 0x80, 0x80u);
  }
}

TEST_F(Card, PadAndCardTakeTurnsOnThePort) {
  sio_set_pad_connected(0, 1);
  transaction({0x01, 0x42, 0, 0, 0});
  EXPECT_EQ(rx_of(read_cmd(0)).back(), 'G') << "the pad leaves the card protocol alone";
}

TEST_F(Card, SaveOfManyFramesWritesTheFileOncePerFrame) {
  // Two frames written within one guest frame: the first reaches the file at once, the second
  // within a frame, still through a whole-file replacement.
  write_cmd(0x20, Bytes(128, 0xA1));
  write_cmd(0x21, Bytes(128, 0xB2));
  EXPECT_TRUE(memcard_is_dirty(0));
  EXPECT_EQ(read_file(card1())[0x21 * 128], 0xFF);
  // One guest frame at 60 Hz: 33868800 / 60 cycles.
  advance(564480);
  sio_kite_card_unstick_pump(); // the per-VBlank pump
  EXPECT_FALSE(memcard_is_dirty(0));
  EXPECT_EQ(read_file(card1())[0x21 * 128], 0xB2);
}

TEST_F(Card, EightKilobyteSaveRewritesTheFileAtMostOncePerGuestFrame) {
  // Each rewrite puts a new file in place: its inode or change time differs.
  auto inode = [this] {
    struct stat st{};
    stat(card1().c_str(), &st);
    // The change time is compared as well because a freed inode number can be reused.
    return std::make_tuple(st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  };
  const uint64_t start = psx_get_cycle_count();
  int rewrites = 0;
  auto last = inode();
  for (int f = 0; f < 64; f++) {
    write_cmd((uint16_t)(0x80 + f), Bytes(128, (uint8_t)f));
    if (inode() != last) {
      rewrites++;
      last = inode();
    }
  }
  const uint64_t frames = (psx_get_cycle_count() - start) / 564480;
  // The first write goes straight to the file, then at most one rewrite follows per full frame;
  // the division rounds down, hence the + 1.
  EXPECT_LE(rewrites, (int)frames + 1);
  EXPECT_GE(rewrites, 1);
  advance(564480);
  sio_kite_card_unstick_pump();
  const Bytes file = read_file(card1());
  for (int f = 0; f < 64; f++)
    EXPECT_EQ(file[(0x80 + f) * 128 + 127], f) << "frame " << f;
  RecordProperty("card_file_rewrites", rewrites);
}

TEST_F(Card, TornReadPulsesTheCardInterrupt) {
  const uint32_t b = 1;
  std::memcpy(memory_get_ram_ptr() + 0xB4E30, &b, 4); // the game still waits for its card
  select();
  xfer(0x81);
  xfer('R');
  wr(DATA, 0x00);
  // Only the transfer itself passes here, so select falls before the 170 cycles up to the byte's
  // acknowledge are over.
  advance(1088);
  deselect(); // select falls after exactly three bytes
  EXPECT_TRUE(sio_card_handoff_armed());
  EXPECT_TRUE(i_mask & 0x80);
  EXPECT_TRUE(istat() & 0x80);
  i_stat = 0;
  // 17000 + 640 = 17640, so the first pump comes too early and the second is just due.
  advance(17000);
  sio_kite_card_unstick_pump();
  EXPECT_FALSE(istat() & 0x80) << "pulses are 17640 cycles apart";
  advance(640);
  sio_kite_card_unstick_pump();
  EXPECT_TRUE(istat() & 0x80);
  std::memset(memory_get_ram_ptr() + 0xB4E30, 0, 4);
  i_stat = 0;
  advance(17640);
  sio_kite_card_unstick_pump();
  EXPECT_FALSE(istat() & 0x80) << "the check stops once the game's word clears";
}

TEST_F(Card, FailedWriteKeepsTheOldFileAndRetries) {
  write_cmd(0x30, Bytes(128, 0x33));
  // Sector 0x30 used up this frame's file write; after a full frame the next write is tried at
  // once and meets the injected failure.
  advance(564480);
  const Bytes before = read_file(card1());
  plat_test_fail_file_writes(PLAT_WRITE_FAIL_HALFWAY, 1);
  write_cmd(0x31, Bytes(128, 0x44));
  EXPECT_TRUE(memcard_is_dirty(0));
  EXPECT_EQ(read_file(card1()), before) << "an interrupted write leaves the card file intact";
  // The sector stays dirty after the failure, and the next attempt needs another frame and a tick.
  advance(564480);
  sio_tick(0);
  EXPECT_FALSE(memcard_is_dirty(0));
  EXPECT_EQ(read_file(card1())[0x31 * 128], 0x44);
  size_t files = 0;
  for (const auto &e : fs::directory_iterator(dir_))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST_F(Card, TransactionLog) {
  const int closed = sio_get_card_txns(nullptr, nullptr, nullptr);
  read_cmd(3);
  const CardTxn *ring = nullptr;
  uint32_t next = 0;
  int open = 1;
  ASSERT_EQ(sio_get_card_txns(&ring, &next, &open), closed + 1);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(open, 0);
  // next is the slot to be filled next, so the newest entry is one before it; adding the capacity
  // keeps the index from going below zero when next is 0.
  const CardTxn &t = ring[(next + SIO_CARD_TXN_CAP - 1) % SIO_CARD_TXN_CAP];
  EXPECT_EQ(t.cmd, 'R');
  EXPECT_EQ(t.sector, 3);
  EXPECT_EQ(t.end_reason, 1);
  // 10 + 128 + 2 bytes; the last one gets no acknowledge, so 139 below.
  EXPECT_EQ(t.bytes, 140);
  EXPECT_EQ(t.acks, 139);
  EXPECT_EQ(t.tx[0], 0x81);
  EXPECT_EQ(t.rx[1], 0x08);
  EXPECT_EQ(sio_get_card_txn_live(), nullptr);
}

TEST_F(Card, UnstickHoldsIMaskBit7AtMost32Times) {
  select();
  xfer(0x81); // arms the hand-off ring
  deselect();
  ASSERT_TRUE(sio_card_handoff_armed());
  int holds = 0;
  for (int i = 0; i < 40; i++)
    holds += sio_card_should_hold_imask_bit7();
  EXPECT_EQ(holds, 32);
  // A negative guest word at 0x800A6C10 stops the workaround.
  const uint32_t neg = 0x80000000u;
  std::memcpy(memory_get_ram_ptr() + 0xA6C10, &neg, 4);
  EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0);

  testsupport::set_switch("PSX_KITE_CARD_UNSTICK", "0");
  sio_reset_env();
  std::memset(memory_get_ram_ptr() + 0xA6C10, 0, 4);
  EXPECT_EQ(sio_card_should_hold_imask_bit7(), 0) << "switched off";
}

} // namespace
