// The pad as the guest reads it through the port: answers, acknowledges, configuration mode and
// rumble.
#include "tests/core/sio/sio_fixture.h"

using namespace sio_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Plays the guest's side of the pad protocol and checks the bytes that come back, with the host's
// side set through the sio_ calls. Helpers send a whole select period and keep only the answers,
// and the configuration and ID helpers are built on that. Analog mode, configuration mode and the
// rumble map last from one transaction to the next, so the order of calls within a test matters.
class Pad : public SioTest {
 protected:
  void SetUp() override {
    SioTest::SetUp();
    sio_set_pad_connected(0, 1);
  }
  Bytes rx(const Bytes &tx, uint16_t ctrl = kCtrlPort1) { return rx_of(transaction(tx, ctrl)); }
  // Byte 3 of command 0x43 decides: 1 enters configuration mode, 0 leaves it. Entering takes five
  // bytes, the length of a digital reply, and leaving takes nine, the length of a reply in
  // configuration mode.
  void enter_config() { rx({0x01, 0x43, 0x00, 0x01, 0x00}); }
  void leave_config() { rx({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); }
  // Answer 0 is always 0xFF here, so the ID is answer 1. Even this two-byte exchange is a
  // transaction, so it applies a waiting host request.
  uint8_t id() { return rx({0x01, 0x42})[1]; }
};

TEST_F(Pad, DigitalRead) {
  // Buttons are active low and sent low byte first: 0xFFFE has one button held and arrives as
  // 0xFE, 0xFF.
  sio_set_pad_state_slot(0, 0xFFFE);
  auto t = transaction({0x01, 0x42, 0x00, 0x00, 0x00});
  EXPECT_EQ(rx_of(t), (Bytes{0xFF, 0x41, 0x5A, 0xFE, 0xFF}));
  EXPECT_EQ(ack_of(t), (std::vector<bool>{true, true, true, true, false})) << "the last byte comes without acknowledge";
}

TEST_F(Pad, AnalogReadRepliesRightStickFirst) {
  // The last two values are the right stick, which the reply sends first: 0x30, 0x40, then 0x10,
  // 0x20.
  sio_set_pad_analog(0, 1, 0x10, 0x20, 0x30, 0x40);
  sio_set_pad_state_slot(0, 0xBFFF);
  auto t = transaction({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rx_of(t), (Bytes{0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0x30, 0x40, 0x10, 0x20}));
  EXPECT_FALSE(t.back().ack);
  EXPECT_TRUE(t[7].ack);
}

TEST_F(Pad, ConfigurationModeAnswersWithF3AndEightBytes) {
  enter_config();
  Bytes r = rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(r[1], 0xF3);
  EXPECT_EQ(r.size(), 9u);
  EXPECT_EQ(r[8], 0x80) << "sticks centred";
  // Status and the fixed configuration tables.
  EXPECT_EQ(rx({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}));
  EXPECT_EQ(rx({0x01, 0x46, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}));
  EXPECT_EQ(rx({0x01, 0x4C, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}));
  leave_config();
  EXPECT_EQ(id(), 0x41);
}

TEST_F(Pad, LockedAnalogModeHoldsAHostRequest) {
  enter_config();
  // Byte 3 set to 1 selects analog, and byte 4 set to 3 locks the mode against the host; the later
  // 0x02 leaves it unlocked.
  rx({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
  leave_config();
  EXPECT_EQ(id(), 0x73);
  sio_request_pad_type(0, 0);
  EXPECT_EQ(id(), 0x73) << "locked: the request for digital waits";
  EXPECT_EQ(id(), 0x73);
  enter_config();
  rx({0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0}); // the game's own switch: analog, unlocked
  leave_config();
  EXPECT_EQ(id(), 0x73) << "the game's 0x44 replaces the host's request";
  sio_request_pad_type(0, 0);
  EXPECT_EQ(id(), 0x41) << "unlocked: a request applies at the next transaction";
}

TEST_F(Pad, HostTypeRequestAppliesAtTheNextTransaction) {
  sio_request_pad_type(0, 1);
  EXPECT_EQ(sio_get_pad_analog(0), 0);
  EXPECT_EQ(id(), 0x73);
  // If this request stayed pending, it would undo the direct switch to digital on the next line
  // and the ID would read 0x73.
  sio_request_pad_type(0, 1); // already analog: nothing pending
  sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
  EXPECT_EQ(id(), 0x41);
}

TEST_F(Pad, RumbleMapRoutesReadParametersToTheMotors) {
  enter_config();
  // Each map byte names the motor fed by the read parameter at the same position: 0x00 is the
  // small one, 0x01 the large one, and 0xFF none.
  rx({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
  leave_config();
  rx({0x01, 0x42, 0x00, 0xFF, 0x80});
  uint8_t small = 0, large = 0;
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xFF);
  EXPECT_EQ(small, 0xFF);
  EXPECT_EQ(large, 0x80);
  enter_config();
  // Asking for the map also replaces it, here with zeros, so the old values can be read this way
  // only once.
  EXPECT_EQ(rx({0x01, 0x4D, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "0x4D answers the map it replaces";
  sio_set_pad_connected(0, 0);
  EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
  EXPECT_EQ(large, 0) << "a disconnect stops the motors";
}

TEST_F(Pad, UnansweredCommandsEndTheTransaction) {
  struct Case {
    const char *what;
    bool config, capable, legacy;
    uint8_t cmd;
    bool answered;
  };
  const Case cases[] = {
      {"0x48 in configuration mode", true, true, false, 0x48, false},
      {"0x44 outside configuration mode", false, true, false, 0x44, false},
      {"0x43 without configuration support", false, false, false, 0x43, false},
      {"0x42 without configuration support", false, false, false, 0x42, true},
      {"legacy 0x45 outside configuration mode", false, true, true, 0x45, true},
      {"legacy 0x44", true, true, true, 0x44, false},
      {"unknown command", false, true, false, 0x50, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sio_init();
    sio_set_pad_connected(0, 1);
    if (c.config)
      enter_config();
    sio_set_pad_config_capable(0, c.capable);
    sio_set_legacy_cfg(c.legacy);
    if (c.config && !c.legacy)
      enter_config();
    auto t = transaction({0x01, c.cmd, 0x00});
    // Entry 1 is the command byte. A refused command gets no acknowledge there, and the byte after
    // it reads 0xFF instead of 0x5A.
    EXPECT_EQ(t[1].ack, c.answered);
    if (!c.answered) {
      EXPECT_EQ(t[1].rx, 0xFF);
      EXPECT_EQ(t[2].rx, 0xFF) << "the transaction is over";
    }
    sio_set_legacy_cfg(0);
  }
}

TEST_F(Pad, LegacyConfigurationAnswers) {
  sio_set_legacy_cfg(1);
  EXPECT_EQ(rx({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(id(), 0x41) << "legacy answers never enter configuration mode";
  EXPECT_EQ(rx({0x01, 0x4D, 0x00, 0x01, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Pad, SecondPortNeverAnswers) {
  auto t = transaction({0x01, 0x42}, kCtrlPort2);
  EXPECT_EQ(rx_of(t), (Bytes{0xFF, 0xFF}));
  EXPECT_FALSE(t[0].ack);
  EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
  // All buttons held on slot 1 must not show up in slot 0, which still reads as released.
  sio_set_pad_state_slot(1, 0x0000);
  EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF) << "setters ignore other ports";
}

TEST_F(Pad, DeselectEndsATransaction) {
  select();
  xfer(0x01);
  xfer(0x42);
  deselect();
  select();
  // Had the old transaction continued, this byte would have been answered with 0x5A.
  EXPECT_EQ(xfer(0x00).rx, 0xFF) << "no pad answer without a fresh 0x01";
  deselect();
  EXPECT_EQ(id(), 0x41);
}

TEST_F(Pad, NetplayCanonicalStart) {
  // Every value set here differs from the canonical start, so each check below proves a reset. The
  // connection itself is kept.
  sio_set_pad_analog(0, 1, 1, 2, 3, 4);
  sio_set_pad_state_slot(0, 0);
  EXPECT_EQ(sio_netplay_canonicalize_session_pads(1), -1);
  uint8_t sticks[4];
  sio_get_pad_sticks(0, sticks);
  EXPECT_EQ(sticks[0], 0x80);
  EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
  EXPECT_EQ(sio_get_pad_analog(0), 0);
  EXPECT_EQ(sio_get_pad_connected(0), 1);
}

} // namespace
