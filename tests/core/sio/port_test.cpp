// Serial port registers and byte timing, driven through the device scheduler.
#include "tests/core/sio/sio_fixture.h"

#include "core/snapshot/pst_cursor.h"
#include "tests/support/switches.h"

using namespace sio_test;

namespace {

// Checks the port's registers, byte timing, interrupts and snapshots to the exact cycle. Tests
// write a register, advance the cycle counter, and look just before and right on the expected
// event; where only the bytes matter they use the fixture's transfer helpers. Looking is not free
// of effects: reading DATA empties RX, reading STAT uses up the acknowledge level, and reading
// I_STAT ticks the port, so the order of reads is part of each test. A pad is connected first
// because without one no acknowledge comes.
class PortTiming : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_set_pad_connected(0, 1);
  }
};

TEST_F(PortTiming, ByteAnswersAfter1088CyclesAndAcknowledges170Later) {
  select();
  wr(DATA, 0x01);
  EXPECT_EQ(rd(STAT) & 5, 0) << "TX ready and finished clear while the byte shifts";
  advance(1087);
  EXPECT_EQ(rd(STAT) & 2, 0) << "no answer before 1088 cycles";
  advance(1);
  // 7 is RX filled (2) plus the two TX bits (1 and 4), which return in the same cycle as the
  // answer.
  EXPECT_EQ(rd(STAT) & 7, 7);
  EXPECT_EQ(rd(STAT) & 0x80, 0) << "the acknowledge is not shown before it arrives";
  EXPECT_EQ(rd(DATA), 0xFF);
  EXPECT_EQ(rd(STAT) & 2, 0) << "reading DATA empties RX";
  advance(169);
  EXPECT_EQ(istat() & 0x80, 0u);
  advance(1);
  EXPECT_EQ(istat() & 0x80, 0x80u) << "interrupt 7 at 1088 + 170";
  // The acknowledge level reads 1 twice, then 0.
  EXPECT_EQ(rd(STAT) & 0x280, 0x280);
  // 0x200 is the latched interrupt flag and 0x80 the level. Only reads of STAT after the
  // acknowledge count, so an extra one above would shift this sequence.
  EXPECT_EQ(rd(STAT) & 0x280, 0x280);
  EXPECT_EQ(rd(STAT) & 0x280, 0x200);
  EXPECT_EQ(g_sio_timing_active, 0) << "the port rests once nothing is in flight";
}

TEST_F(PortTiming, NoPadNoAcknowledge) {
  sio_set_pad_connected(0, 0);
  select();
  Byte b = xfer(0x01);
  EXPECT_EQ(b.rx, 0xFF);
  EXPECT_FALSE(b.ack);
  EXPECT_EQ(rd(STAT) & 0x200, 0);
}

TEST_F(PortTiming, QueuedByteShiftsAfterTheFirstAndAThirdIsLost) {
  sio_set_pad_state_slot(0, 0xFFFE);
  select();
  const uint32_t seq = sio_get_seq();
  wr(DATA, 0x01);
  wr(DATA, 0x42);
  EXPECT_EQ(rd(STAT) & 4, 0);
  wr(DATA, 0x00); // dropped: one byte shifts and one is queued
  advance(1088);
  EXPECT_EQ(rd(DATA), 0xFF);
  // Brings the total to 2175 cycles, one short of 2 * 1088. The queued byte starts as soon as the
  // first has shifted and does not wait for its acknowledge.
  advance(2175 - 1088);
  EXPECT_EQ(sio_get_seq(), seq + 1);
  advance(1);
  EXPECT_EQ(rd(DATA), 0x41) << "the queued byte's answer 2176 cycles after the first write";
  advance(20000);
  EXPECT_EQ(sio_get_seq(), seq + 2) << "the third byte was never exchanged";
  SioPaceState ps;
  sio_get_pace_state(&ps);
  EXPECT_EQ(ps.tx_writes_dropped_busy, 1u);
  EXPECT_EQ(ps.tx_buffer_promoted, 1u);
}

TEST_F(PortTiming, TxDisabledWritesAreIgnored) {
  // This is kCtrlPort1 without bit 0, the TX enable.
  select(0x1002);
  const uint32_t seq = sio_get_seq();
  const int gated = sio_get_tx_gated();
  wr(DATA, 0x01);
  advance(5000);
  EXPECT_EQ(sio_get_seq(), seq);
  EXPECT_EQ(sio_get_tx_gated(), gated + 1);
}

TEST_F(PortTiming, SchedulerSeesTheNextEventOnlyThroughBit7OfTheMask) {
  select();
  wr(DATA, 0x01);
  // 0xFFFFFFFF means no event is due. Without bit 7 in the mask the port cannot interrupt, so the
  // byte in flight is not reported.
  EXPECT_EQ(sio_cycles_to_irq(0x7F), 0xFFFFFFFFu);
  EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
  advance(1088);
  EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 170u);
  advance(170);
  EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST_F(PortTiming, ResetRestoresStatAndClearsTheOtherRegisters) {
  wr(MODE, 0x0D);
  wr(BAUD, 0x88);
  select();
  wr(DATA, 0x01);
  // Bit 6 of CTRL resets the port while a byte is still shifting, so the checks below also cover
  // dropping that byte and its acknowledge.
  wr(CTRL, 0x40);
  EXPECT_EQ(rd(STAT), 5);
  EXPECT_EQ(rd(CTRL), 0);
  EXPECT_EQ(rd(MODE), 0);
  EXPECT_EQ(rd(BAUD), 0);
  EXPECT_EQ(g_sio_timing_active, 0);
  advance(5000);
  EXPECT_EQ(istat() & 0x80, 0u) << "nothing in flight survives a reset";
}

TEST_F(PortTiming, RegistersReadBackAndUnknownAddressesReadZero) {
  wr(MODE, 0x000D);
  wr(BAUD, 0x0088);
  wr(CTRL, 0x1003);
  EXPECT_EQ(rd(MODE), 0x000D);
  EXPECT_EQ(rd(BAUD), 0x0088);
  EXPECT_EQ(rd(CTRL), 0x1003);
  EXPECT_EQ(rd(0x1F801042u), 0);
  EXPECT_EQ(rd(0x1F801050u), 0) << "the second serial port is not emulated";
}

TEST_F(PortTiming, AcknowledgeWithoutInterruptEnableOnlyShowsTheLevel) {
  // Leaves out 0x1000, the acknowledge interrupt enable, but keeps select and TX enable.
  select(0x0003);
  wr(DATA, 0x01);
  advance(1088 + 170);
  EXPECT_EQ(istat() & 0x80, 0u);
  EXPECT_TRUE(rd(STAT) & 0x80);
  EXPECT_FALSE(rd(STAT) & 0x200);
}

TEST_F(PortTiming, PadAcknowledgeIsRaisedEvenWhileIStatBit7IsSet) {
  select();
  // With bit 7 already set, I_STAT cannot show a second interrupt, so the test counts entries in
  // the interrupt ring instead.
  i_stat = 0x80;
  const uint32_t irqs = sio_get_irq_ring(nullptr, nullptr);
  wr(DATA, 0x01);
  advance(1088 + 170);
  EXPECT_TRUE(rd(STAT) & 0x200);
  const SioIrqEntry *ring = nullptr;
  ASSERT_EQ(sio_get_irq_ring(&ring, nullptr), irqs + 1);
  // The count from before the transfer is the new entry's index, wrapped at the ring's capacity.
  EXPECT_EQ(ring[irqs % SIO_IRQ_RING_CAP].src, 2) << "a pad acknowledge";
}

TEST_F(PortTiming, SynchronousPadSwitchAnswersAtOnce) {
  testsupport::set_switch("PSX_SIO_PAD_SYNC_RX", "1");
  // The switch takes effect through this call, so it has to come after set_switch. The fixture's
  // SetUp clears it again for the next test.
  sio_reset_env();
  select();
  wr(DATA, 0x01);
  EXPECT_EQ(rd(STAT) & 0x85, 0) << "acknowledge scheduled: TX bits and level clear";
  EXPECT_EQ(rd(DATA), 0xFF);
  advance(1257);
  EXPECT_EQ(istat() & 0x80, 0u);
  advance(1);
  EXPECT_EQ(istat() & 0x80, 0x80u) << "the acknowledge of a synchronous byte comes after 1258 cycles";
  i_stat = 0;
  wr(DATA, 0x42);
  EXPECT_EQ(rd(DATA), 0x41) << "the answer is readable right after the write";
  CardArmAudit audit;
  sio_get_card_arm_audit(&audit);
  EXPECT_EQ(audit.pad.armed + audit.none.armed, 2u);
}

TEST_F(PortTiming, SnapshotRoundTripResumesATransaction) {
  sio_set_pad_state_slot(0, 0x1234);
  select();
  xfer(0x01);
  xfer(0x42);
  std::vector<uint8_t> snap(sio_snapshot_bytes());
  ASSERT_EQ(snap.size(), 545u);
  sio_snapshot_write(snap.data());
  const uint32_t seq = sio_get_seq();

  sio_init();
  ASSERT_EQ(sio_snapshot_read(snap.data(), (uint32_t)snap.size()), 1);
  EXPECT_EQ(sio_get_seq(), seq);
  // The transfer helper writes CTRL with 0x10 added to acknowledge the interrupt, so that bit is
  // masked out of the comparison.
  EXPECT_EQ(rd(CTRL) & ~0x10, kCtrlPort1);
  // The transaction stopped after the ID, so what remains is 0x5A and then the buttons 0x1234, low
  // byte first.
  EXPECT_EQ(xfer(0x00).rx, 0x5A);
  EXPECT_EQ(xfer(0x00).rx, 0x34);
  Byte last = xfer(0x00);
  EXPECT_EQ(last.rx, 0x12);
  EXPECT_FALSE(last.ack);

  std::vector<uint8_t> again(545);
  sio_snapshot_write(again.data());
  // 536 is one byte less than the older 537-byte form, and 546 is one more than the full size;
  // both are refused.
  EXPECT_EQ(sio_snapshot_read(again.data(), 536), 0);
  EXPECT_EQ(sio_snapshot_read(again.data(), 546), 0);
  uint32_t ends[5];
  sio_snapshot_section_ends(ends);
  EXPECT_EQ(ends[4], 545u);
}

// A load that runs out of bytes part way leaves the port as it was.
TEST_F(PortTiming, SnapshotWalkLoadIsAllOrNothing) {
  sio_set_pad_state_slot(0, 0x1234);
  select();
  xfer(0x01);
  std::vector<uint8_t> busy(545);
  sio_snapshot_write(busy.data());
  sio_init();
  std::vector<uint8_t> idle(545);
  sio_snapshot_write(idle.data());
  // The cuts fall at different depths, so some fields have already been read when the data runs
  // out. None of them may reach the live port, which must still match the idle snapshot.
  for (size_t cut : {size_t{1}, size_t{40}, size_t{300}, size_t{540}}) {
    PstCursor c = pst_cursor(busy.data(), cut);
    EXPECT_EQ(sio_snapshot_walk(&c, 1), 0) << cut;
    std::vector<uint8_t> now(545);
    sio_snapshot_write(now.data());
    EXPECT_EQ(now, idle) << cut;
  }
  PstCursor whole = pst_cursor(busy.data(), busy.size());
  EXPECT_EQ(sio_snapshot_walk(&whole, 1), 1);
  std::vector<uint8_t> now(545);
  sio_snapshot_write(now.data());
  EXPECT_EQ(now, busy);
}

TEST_F(PortTiming, OlderSnapshotWithoutRumbleGetsTheDefaultMap) {
  std::vector<uint8_t> snap(545);
  sio_snapshot_write(snap.data());
  sio_init();
  // 537 leaves off the last 8 of the 545 bytes, the part that holds the rumble state.
  ASSERT_EQ(sio_snapshot_read(snap.data(), 537), 1);
  // The default map sends the first read parameter to the small motor, the second to the large.
  sio_set_pad_connected(0, 1);
  transaction({0x01, 0x42, 0x00, 0xFF, 0x80});
  uint8_t small = 0, large = 0;
  sio_get_pad_rumble(0, &small, &large);
  EXPECT_EQ(small, 0xFF);
  EXPECT_EQ(large, 0x80);
}

TEST_F(PortTiming, AccessCountedInterruptFromASnapshot) {
  std::vector<uint8_t> snap(545);
  sio_snapshot_write(snap.data());
  const uint32_t pending = 1, countdown = 3;
  // These offsets follow the snapshot layout and have to move with it. A countdown of 3 goes to 2
  // and 1 with the two MODE reads, and to 0 with the tick in istat.
  std::memcpy(&snap[517], &pending, 4);
  std::memcpy(&snap[521], &countdown, 4);
  ASSERT_EQ(sio_snapshot_read(snap.data(), 545), 1);
  rd(MODE);
  rd(MODE);
  EXPECT_EQ(istat() & 0x80, 0x80u) << "the third access (the I_STAT read's tick) raises it";
  EXPECT_EQ(rd(STAT) & 0x285, 0x285);
}

} // namespace
