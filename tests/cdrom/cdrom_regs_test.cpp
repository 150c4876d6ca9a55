// The CD-ROM controller's ports, queue, interrupt presentation and first commands, driven with
// the real cycle counter; line 2 is watched in the real interrupt controller's I_STAT.
#include "cdrom_ports.h"
#include "disc_fixtures.h"

namespace {

using cdromtest::CdromRegs;
using cdromtest::kIndex;
using cdromtest::kCmd;
using cdromtest::kParam;
using cdromtest::kFlag;
using cdromtest::kLine2;

TEST_F(CdromRegs, StatusPortAndFifoBounds) {
  EXPECT_EQ(cdrom_read(kIndex), 0x18u); // parameter FIFO empty and not full
  cdrom_write(kIndex, 0xFE);
  EXPECT_EQ(cdrom_read(kIndex) & 3u, 2u);
  for (int i = 0; i < 17; i++) // the 17th byte is dropped
    reg(kParam, 0, (uint8_t)i);
  EXPECT_EQ(cdrom_read(kIndex) & 0x18u, 0u);
  ack(0x40); // empties the parameter FIFO only
  EXPECT_EQ(cdrom_read(kIndex) & 0x18u, 0x18u);
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(cdrom_read(kCmd), 0u); // nothing to read
  EXPECT_EQ(cdrom_read(kParam), 0u);
  cdrom_write(kIndex, 0);
  EXPECT_EQ(cdrom_read(kFlag), 0x1Fu); // enable mask at index 0
  cdrom_write(kIndex, 1);
  EXPECT_EQ(cdrom_read(kFlag), 0xE0u);
}

TEST_F(CdromRegs, FlagAfterTheMainLoopLineAfterTheDelay) {
  send(0x01);
  EXPECT_NE(cdrom_read(kIndex) & 0x80u, 0u); // busy until the main loop takes the command
  EXPECT_EQ(flag(), 0);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 0x5CF4u); // no disc: the motor is off
  EXPECT_EQ(run_until_taken(), 0x5CF4u);
  const uint64_t c = psx_cycle_count;
  EXPECT_EQ(cdrom_read(kIndex) & 0x80u, 0u);
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x10}); // no disc: shell open
  EXPECT_EQ(i_stat & kLine2, 0u);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 5000u);
  EXPECT_EQ(cdrom_cycles_to_irq(~kLine2), 0xFFFFFFFFu); // masked line: no wake-up
  EXPECT_EQ(run_until_line2(6000), c + 5000);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu); // asserted once, not again
  i_stat = 0;
  run(20000);
  EXPECT_EQ(i_stat & kLine2, 0u);
}

TEST_F(CdromRegs, DisabledFlagNeverReachesTheLine) {
  reg(kParam, 1, 0x00); // irq_enable 0
  command(0x0A);        // Init: second response after 131,072
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 131072u); // the second response's deadline only
  ack(0x07);
  EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 131072u);
  run(200000);
  EXPECT_EQ(flag(), 2);
  run(10000);
  EXPECT_EQ(i_stat & kLine2, 0u);
  reg(kParam, 1, 0x1F); // enabling it later lets the held flag through
  run(1);
  EXPECT_NE(i_stat & kLine2, 0u);
}

TEST_F(CdromRegs, CommandWhileFlagIsUpWaitsInTheQueue) {
  command(0x01);
  ASSERT_EQ(flag(), 3);
  send(0x19, {0x20});   // queued with its parameter
  reg(kParam, 0, 0x99); // a later byte is not the queued command's
  EXPECT_NE(cdrom_read(kIndex) & 0x80u, 0u);
  run(100000);
  EXPECT_NE(cdrom_read(kIndex) & 0x80u, 0u); // still waiting: nobody acknowledged
  EXPECT_EQ(response(), std::vector<uint8_t>{0x10});
  ack(0x07); // the main loop's delay starts at the acknowledge
  EXPECT_NE(cdrom_read(kIndex) & 0x80u, 0u);
  EXPECT_EQ(run_until_taken(), 0x5CF4u);
  EXPECT_EQ(flag(), 3);
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x94, 0x09, 0x19, 0xC0}));
  // A second queued command replaces the first.
  send(0x0B);
  send(0x1F);
  ack(0x07);
  run_until_taken();
  EXPECT_EQ(flag(), 5);
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x11, 0x40}));
}

TEST_F(CdromRegs, SecondResponseDueAtTheAcknowledge) {
  command(0x0A);
  run(140000); // due, but the first response is not acknowledged
  EXPECT_EQ(flag(), 3);
  ack(0x07); // produced inside this write
  EXPECT_EQ(flag(), 2);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x10});
  ack(0x07);
  EXPECT_EQ(flag(), 0);
  run(200000);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CdromRegs, SecondResponseTimingAndCancel) {
  command(0x0A);
  const uint64_t c = psx_cycle_count;
  ack(0x07);
  i_stat = 0;
  ASSERT_EQ(cdrom_cycles_to_irq(0xFFFFFFFF), 131072u);
  run(131071);
  EXPECT_EQ(flag(), 0);
  run(1);
  EXPECT_EQ(flag(), 2);
  EXPECT_EQ(psx_cycle_count, c + 131072);
  EXPECT_EQ(run_until_line2(6000), c + 131072 + 5000);
  ack(0x07);

  command(0x0A); // a new command drops the pending answer
  ack(0x07);
  command(0x01);
  ack(0x07);
  run(300000);
  EXPECT_EQ(flag(), 0);
}

TEST_F(CdromRegs, FirstCommands) {
  struct Case {
    uint8_t cmd;
    std::vector<uint8_t> params;
    uint8_t irq;
    std::vector<uint8_t> resp;
  } cases[] = {
      {0x01, {}, 3, {0x10}},
      {0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
      {0x19, {0x04}, 3, {0x10}},
      {0x0E, {0xA0}, 3, {0x10}},
      {0x0D, {0x01, 0x02}, 3, {0x10}},
      {0x0F, {}, 3, {0x10, 0xA0, 0x00, 0x01, 0x02}},
      {0x13, {}, 3, {0x10, 0x01, 0x01}},
      {0x02, {0x00, 0x02, 0x16}, 3, {0x10}},
      // the wrong number of parameters: INT5 with error code 20h, and the command does nothing
      {0x19, {}, 5, {0x11, 0x20}},
      {0x0E, {}, 5, {0x11, 0x20}},
      {0x0E, {0x20, 0x20}, 5, {0x11, 0x20}},
      {0x0D, {0x07}, 5, {0x11, 0x20}},
      {0x01, {0x05}, 5, {0x11, 0x20}},
      {0x06, {0x00}, 5, {0x11, 0x20}},
      {0x03, {0x01, 0x02}, 5, {0x11, 0x20}},
      // a Setloc position that is not packed BCD or out of range: error code 10h
      {0x02, {0x1A, 0x02, 0x00}, 5, {0x11, 0x10}},
      {0x02, {0x00, 0x5A, 0x00}, 5, {0x11, 0x10}},
      {0x02, {0x00, 0x60, 0x00}, 5, {0x11, 0x10}},
      {0x02, {0x00, 0x02, 0x75}, 5, {0x11, 0x10}},
      // no such command: error code 40h
      {0x00, {}, 5, {0x11, 0x40}},
      {0x1F, {}, 5, {0x11, 0x40}},
      {0xFF, {0x01}, 5, {0x11, 0x40}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cmd);
    command(k.cmd, k.params);
    EXPECT_EQ(flag(), k.irq);
    EXPECT_EQ(response(), k.resp);
    EXPECT_EQ(cdrom_read(kIndex) & 0x08u, 0x08u); // parameters consumed
    ack(0x07);
  }
  EXPECT_EQ(cdrom_get_setloc_lba(), 16) << "the refused Setlocs left the target";
  EXPECT_EQ(issue(0x0F), (std::vector<uint8_t>{0x10, 0xA0, 0x00, 0x01, 0x02})) << "and the mode and filter";
  command(0x02, {0x00, 0x02}); // too few: the target stays
  ack(0x07);
  EXPECT_EQ(cdrom_get_setloc_lba(), 16);
}

TEST_F(CdromRegs, DiscMotorAndGetTN) {
  testsupport::TempDir dir;
  discfixtures::write_raw_bin(dir.file("d.bin"), 1, 40);
  cdrom_init(dir.file("d.bin").c_str());
  ASSERT_EQ(cdrom_has_disc(), 1);
  command(0x01);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02});
  ack(0x07);
  command(0x07); // the motor already runs
  EXPECT_EQ(flag(), 5);
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x03, 0x20}));
  ack(0x07);
  command(0x01);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x02}); // the error left the status byte alone
  ack(0x07);
  command(0x13);
  EXPECT_EQ(response(), (std::vector<uint8_t>{0x02, 0x01, 0x01}));
  ack(0x07);

  cdrom_init(dir.file("missing.bin").c_str()); // an image that fails to open: no disc
  EXPECT_EQ(cdrom_has_disc(), 0);
  command(0x07); // motor off: first response, motor on 30,000 cycles later
  EXPECT_EQ(response(), std::vector<uint8_t>{0x10});
  ack(0x07);
  run(29999);
  EXPECT_EQ(flag(), 0);
  run(1);
  EXPECT_EQ(flag(), 2);
  EXPECT_EQ(response(), std::vector<uint8_t>{0x12});
}

TEST_F(CdromRegs, TickFollowsTheCounter) {
  command(0x0A);
  ack(0x07);
  for (int i = 0; i < 3; i++)
    cdrom_tick(); // ticks only pass time the counter already shows
  EXPECT_EQ(flag(), 0);
  psx_cycle_count += 131072;
  cdrom_tick();
  EXPECT_EQ(flag(), 2);
}

} // namespace
