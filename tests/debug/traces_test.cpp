// The parity trace, the device-event trace and the memory-card debug records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "debug/card_trace.h"
#include "debug/device_trace.h"
#include "debug/parity_trace.h"
#include "tests/support/switches.h"

namespace {

// A guest memory of its own for the parity reader: word 0x108 points at the current thread.
struct Guest {
  // Zero throughout, so an address other than the two special ones reads as 0; the index wraps
  // every 0x400 bytes.
  uint32_t words[0x100] = {};
  uint32_t current_ptr = 0;
  uint32_t current_tcb = 0;
  uint32_t read(uint32_t addr) const {
    if (addr == 0x108) return current_ptr;
    // The null check keeps a read of address 0 from returning current_tcb while there is no
    // current thread. The match is on the full address, segment bits included.
    if (current_ptr && addr == current_ptr) return current_tcb;
    return words[(addr >> 2) & 0xFF];
  }
};

uint32_t guest_read(void *ctx, uint32_t addr) { return static_cast<Guest *>(ctx)->read(addr); }

class ParityTrace : public ::testing::Test {
 protected:
  // The trace is process-wide state, so each test starts from an empty, armed trace and TearDown
  // puts the neutral settings back for the tests that follow.
  void SetUp() override {
    parity_trace_reset();
    parity_trace_arm(1);
  }
  void TearDown() override {
    parity_trace_arm(0);
    parity_trace_config(0, 0, 0x88, 0, nullptr, 0);
    parity_trace_reset();
  }
  // The target is passed twice, once as the record's target and once as the fifth argument; 0x1
  // and 0x2 are fillers that no test here reads back.
  void record(uint32_t target) { parity_trace_record(PARITY_DISPATCH, target, 0x1, 0x2, target, guest_read, &guest_); }
  Guest guest_;
};

TEST_F(ParityTrace, WatchedThreadFiltersRecords) {
  parity_trace_config(0xA000E35Cu, 0, 0x88, 0, nullptr, 0);
  guest_.current_ptr = 0;
  record(0x80010000u);  // no current thread
  guest_.current_ptr = 0x80000200u;
  guest_.current_tcb = 0xA000E400u;
  record(0x80010004u);  // another thread
  // Filtered records do not count towards the total either, so it stays 0 after two rejected
  // calls.
  EXPECT_EQ(parity_trace_total(), 0u);
  guest_.current_tcb = 0xA000E35Cu;
  record(0x80010008u);
  ParityRecord r[2];
  ASSERT_EQ(parity_trace_get(r, 2), 1u);
  EXPECT_EQ(r[0].cur_tcb, 0xA000E35Cu);
  EXPECT_EQ(r[0].target, 0x80010008u);
}

// A write hits when its bytes [addr, addr + len) meet the four bytes of the watched word,
// whichever segment either address uses. For example, w - 2 with length 4 covers w - 2 to w + 1
// and so touches the first two bytes.
TEST_F(ParityTrace, WriterOverlapRules) {
  const uint32_t w = 0x800CD3F8u;
  struct Case {
    uint32_t addr, len;
    bool hits;
  } cases[] = {
      {w + 2, 2, true},       // half-word inside
      {w + 4, 1, false},      // the byte after
      {w - 1, 1, false},      // the byte before
      {w - 2, 4, true},       // a word over the start
      {0xA00CD3F9u, 1, true}, // another segment of the same word
      {0x000CD3F8u, 0, true}, // length 0 counts as 1
  };
  uint32_t pc = 0x80001000u;
  for (const Case &c : cases) {
    // Each case has to start without a remembered writer: the second case expects 0 straight after
    // the first one hit.
    parity_trace_reset();
    parity_trace_config(0, 0, 0x88, 0, &w, 1);
    // A fresh pc per case, from 0x80001001 up, means a value left over from an earlier case cannot
    // satisfy the check below.
    parity_trace_note_write(c.addr, c.len, ++pc);
    record(0x80010000u);
    ParityRecord r;
    ASSERT_EQ(parity_trace_get(&r, 1), 1u);
    EXPECT_EQ(r.wwpc[0], c.hits ? pc : 0u) << std::hex << c.addr << " len " << c.len;
  }
}

TEST_F(ParityTrace, TriggerFreezesTheTrace) {
  parity_trace_config(0, 0x80020000u, 0x88, 0, nullptr, 0);
  record(0x80010000u);
  // The record that meets the trigger is itself kept, with its kind changed from dispatch to
  // trigger; the next one is dropped, which leaves two of three.
  record(0x80020000u);
  record(0x80030000u);
  EXPECT_TRUE(parity_trace_is_frozen());
  std::vector<ParityRecord> r(10);
  ASSERT_EQ(parity_trace_get(r.data(), 10), 2u);
  EXPECT_EQ(r[1].kind, (uint32_t)PARITY_TRIGGER);
  EXPECT_STREQ(parity_kind_str(r[1].kind), "trigger");
  EXPECT_STREQ(parity_kind_str(99), "?");
  parity_trace_reset();
  EXPECT_FALSE(parity_trace_is_frozen());
  // A trigger of 0 never freezes.
  parity_trace_config(0, 0, 0x88, 0, nullptr, 0);
  // Target 0 equals the configured trigger, so a plain comparison without the special case for 0
  // would freeze here.
  record(0);
  EXPECT_FALSE(parity_trace_is_frozen());
}

TEST_F(ParityTrace, GetReturnsTheNewestOldestFirst) {
  for (int i = 0; i < 3; ++i) record(0x80010000u + i);
  std::vector<ParityRecord> r(131072);
  EXPECT_EQ(parity_trace_get(r.data(), 10), 3u);
  // A null buffer yields 0 even though three records are held.
  EXPECT_EQ(parity_trace_get(nullptr, 10), 0u);
  parity_trace_reset();
  for (int i = 0; i < 200000; ++i) record(0x80010000u);
  ASSERT_EQ(parity_trace_get(r.data(), 131072), 131072u);
  // Numbering restarts at 0 on reset, so 200,000 records end at 199999, and the newest 131,072 of
  // them begin at 200000 - 131072 = 68928.
  EXPECT_EQ(r[0].seq, 68928u);
  EXPECT_EQ(r.back().seq, 199999u);
}

TEST(ParityEnv, ArmsFromTheEnvironment) {
  struct Case {
    // The empty field between the two commas is skipped, giving 2; the seven-entry list is cut to
    // 6; with no list given, 6 words are still watched.
    const char *watch;
    int count;
  } cases[] = {{"0x801FEB78,,0x8006D9AC", 2}, {"1,2,3,4,5,6,7", 6}, {nullptr, 6}};
  for (const Case &c : cases) {
    testsupport::set_switch("PSX_PARITY_TRACE", "1");
    if (c.watch) testsupport::set_switch("PSX_PARITY_WATCH", c.watch);
    else testsupport::set_switch("PSX_PARITY_WATCH", nullptr);
    testing::internal::CaptureStdout();
    parity_trace_arm_from_env();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ferrule: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (" + std::to_string(c.count) +
                       " watch)\n"),
              std::string::npos)
        << out;
    // The parity switch arms the device-event trace too, without PSX_DEVTRACE having been set
    // here.
    EXPECT_NE(out.find("ferrule: device-event trace ARMED\n"), std::string::npos);
    EXPECT_TRUE(parity_trace_is_armed());
    EXPECT_TRUE(device_trace_is_armed());
  }
  testsupport::set_switch("PSX_PARITY_TRACE", nullptr);
  testsupport::set_switch("PSX_PARITY_WATCH", nullptr);
  parity_trace_arm(0);
  parity_trace_config(0, 0, 0x88, 0, nullptr, 0);
  // The loop left this trace armed. Disarming it first makes the last check depend on what the
  // environment call does with PSX_DEVTRACE=0.
  device_trace_arm(0);
  testsupport::set_switch("PSX_DEVTRACE", "0");
  parity_trace_arm_from_env();
  EXPECT_FALSE(device_trace_is_armed());
  testsupport::set_switch("PSX_DEVTRACE", nullptr);
}

TEST(DeviceTrace, RecordsOnlyWhileArmed) {
  device_trace_reset();
  device_trace_arm(0);
  EXPECT_EQ(device_trace_note(2, 5), 0u);
  EXPECT_EQ(device_trace_total(), 0u);
  device_trace_arm(1);
  device_trace_note(0, 0);
  device_trace_note(2, 3);
  DeviceTraceEvent e[4];
  ASSERT_EQ(device_trace_get(e, 4), 2u);
  EXPECT_EQ(e[1].source, 2u);
  EXPECT_EQ(e[1].value, 3u);
  // Numbers start at 0 and the note made while disarmed used none, so the second kept event is
  // number 1.
  EXPECT_EQ(e[1].seq, 1u);
  EXPECT_STREQ(device_source_str(e[1].source), "cdrom");
  EXPECT_STREQ(device_source_str(10), "pio");
  EXPECT_STREQ(device_source_str(11), "?");
  device_trace_reset();
  EXPECT_EQ(device_trace_total(), 0u);
  // Reset drops the events but leaves the arming alone, which is why the test has to disarm
  // explicitly at its end.
  EXPECT_TRUE(device_trace_is_armed());
  device_trace_arm(0);
}

TEST(CardReadSummary, KeepsTheFirst32) {
  card_read_summary_reset();
  uint8_t data[128];
  for (int i = 0; i < 128; ++i) data[i] = (uint8_t)(i + 1);
  card_read_summary_record(0, 0x52, 0x3FF, 0x11, 0x80, data);
  card_read_summary_record(1, 0x52, 0x400, 0x22, 0x80, nullptr);
  // Together with the two calls above this makes 33 reads. From here on the sector equals the
  // read's index, so entry 31 shows which read filled the last place.
  for (int i = 2; i < 33; ++i) card_read_summary_record(0, 0x52, (uint16_t)i, 0, 0, data);
  const CardReadSummaryEntry *e = nullptr;
  ASSERT_EQ(card_read_summary_get(&e), 32u);
  // The source bytes are index + 1, so the sixteenth peeked byte is 16.
  EXPECT_EQ(e[0].data_peek[15], 16);
  EXPECT_EQ(e[1].sector, 0x400);
  EXPECT_EQ(e[1].data_peek[0], 0);  // no data: zeros
  EXPECT_EQ(e[31].seq, 31u);
  EXPECT_EQ(e[31].sector, 31);  // the 33rd read was not kept
  // The destination goes to the newest kept entry. The pointer fetched earlier sees the change, so
  // it refers to the live table and not to a snapshot.
  card_read_summary_set_dest(0x80100000u);
  EXPECT_EQ(e[31].dest_ram, 0x80100000u);
  card_read_summary_reset();
  card_read_summary_record(0, 0x52, 7, 0, 0, nullptr);
  EXPECT_EQ(card_read_summary_get(&e), 1u);
  EXPECT_EQ(e[0].seq, 0u);
  card_read_summary_reset();
}

TEST(CardDataWrites, OneShotWatchOfTheLastCardByte) {
  card_data_writes_reset();
  EXPECT_EQ(card_data_writes_check(0x100, 0x5A, 1), 0);  // not armed
  card_data_writes_arm(0x5A, 11, 3, 0);
  card_data_writes_arm(0x6B, 11, 4, 1);  // replaces the first: only the latest can fire
  // A value that does not match leaves the watch armed, as the next check shows by firing.
  EXPECT_EQ(card_data_writes_check(0x100, 0x5A, 1), 0);
  EXPECT_EQ(card_data_writes_check(0x104, 0xFFFF006Bu, 4), 1);  // only the low byte counts
  EXPECT_EQ(card_data_writes_check(0x108, 0x6B, 1), 0);         // fired once
  const CardDataWriteEntry *ring = nullptr;
  uint64_t total = 0;
  uint32_t head = 0;
  ASSERT_EQ(card_data_writes_get(&ring, &total, &head), 1u);
  EXPECT_EQ(ring[0].addr, 0x104u);
  EXPECT_EQ(ring[0].value, 0xFFFF006Bu);
  EXPECT_EQ(ring[0].width, 4);
  EXPECT_EQ(ring[0].mc_idx, 4);
  EXPECT_EQ(ring[0].slot, 1);
  // Each hit uses up the watch, so it is armed again in every round. With the earlier hit that
  // makes 4,097 entries in a ring of 4,096: the last, with address 4095, wraps to index 0, and
  // head is 4097 mod 4096 = 1.
  for (int i = 0; i < 4096; ++i) {
    card_data_writes_arm(0x11, 12, 0, 0);
    card_data_writes_check((uint32_t)i, 0x11, 2);
  }
  EXPECT_EQ(card_data_writes_get(&ring, &total, &head), 4096u);
  EXPECT_EQ(total, 4097u);
  EXPECT_EQ(head, 1u);
  EXPECT_EQ(ring[0].addr, 4095u);  // the oldest was overwritten
  card_data_writes_reset();
  // Callers that need just the count may pass null for all three outputs.
  EXPECT_EQ(card_data_writes_get(nullptr, nullptr, nullptr), 0u);
}

}  // namespace

namespace {

// The bus calls the recorders only while their hook bit is set: through the real bus.
TEST(BusHooks, RecordersSwitchTheirBusHooks) {
  parity_trace_reset();
  const uint32_t w = 0x80001000u;
  parity_trace_config(0, 0x80099999u, 0x88, 0, &w, 1);
  // Configuring a watch word is not enough to set the hook bit; the trace must be armed as well.
  EXPECT_EQ(g_bus_diag_hooks & BUS_DIAG_PARITY_WRITES, 0u);  // not armed
  parity_trace_arm(1);
  EXPECT_NE(g_bus_diag_hooks & BUS_DIAG_PARITY_WRITES, 0u);
  // The bus writes below take no pc argument; the recorders get the storing pc from this global,
  // so it must be set before the stores.
  g_debug_last_store_pc = 0x80012344u;
  // This stores to the upper half of the watched word through another segment, and must still
  // count as a write to it.
  psx_write_half(0xA0001002u, 0x1234);
  ParityRecord r;
  // The target equals the trigger, so this one call both captures the last writer and freezes the
  // trace, which in turn clears the bus hook.
  parity_trace_record(PARITY_DISPATCH, 0x80099999u, 0, 0, 0x80099999u, [](void *, uint32_t) { return 0u; }, nullptr);
  ASSERT_EQ(parity_trace_get(&r, 1), 1u);
  EXPECT_EQ(r.wwpc[0], 0x80012344u);
  EXPECT_EQ(g_bus_diag_hooks & BUS_DIAG_PARITY_WRITES, 0u);  // frozen by the trigger
  parity_trace_arm(0);
  parity_trace_config(0, 0, 0x88, 0, nullptr, 0);
  parity_trace_reset();

  card_data_writes_reset();
  EXPECT_EQ(g_bus_diag_hooks & BUS_DIAG_CARD_WRITES, 0u);
  card_data_writes_arm(0x77, 11, 5, 0);
  EXPECT_NE(g_bus_diag_hooks & BUS_DIAG_CARD_WRITES, 0u);
  // A near miss: 0x76 must not use up the watch for 0x77, or the second store would leave no
  // entry.
  psx_write_byte(0x80002000u, 0x76);
  psx_write_byte(0x80002001u, 0x77);
  EXPECT_EQ(g_bus_diag_hooks & BUS_DIAG_CARD_WRITES, 0u);
  const CardDataWriteEntry *ring = nullptr;
  ASSERT_EQ(card_data_writes_get(&ring, nullptr, nullptr), 1u);
  // The entry holds 0x2001 for a store to 0x80002001: the segment bits are gone by the time the
  // bus reports the write.
  EXPECT_EQ(ring[0].addr, 0x2001u);
  EXPECT_EQ(ring[0].store_pc, 0x80012344u);
  card_data_writes_reset();
  g_debug_last_store_pc = 0;
}

}  // namespace
