// The hardware event ring and its two dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "debug/event_ring.h"
#include "tests/debug/report_util.h"

using debugtest::InTempDir;
using debugtest::parse_report;
using jsonlite::Value;

namespace {

// The ring is process-wide state, so it is cleared on both sides of a test: a leftover entry would
// shift the sequence numbers that the tests count from 0. A test records first, then looks entries
// up by sequence number or dumps them and parses the JSON back.
class EventRing : public ::testing::Test {
 protected:
  void SetUp() override { event_ring_clear(); }
  void TearDown() override { event_ring_clear(); }
};

TEST_F(EventRing, RecordStampsMachineState) {
  i_stat = 0x5;
  i_mask = 0x7FF;
  // An entry copies these globals when it is recorded, so they must be set before the record
  // calls.
  g_debug_last_store_pc = 0x80012344u;
  EXPECT_EQ(event_ring_record_aux(EV_DMA_KICK, 0x102, 0x01000201u), EV_MODE_STATIC);
  // 0x1000A keeps its low 16 bits, 0x000A, which is EV_DEQ.
  EXPECT_EQ(event_ring_record(0x1000A, 3), EV_MODE_STATIC);
  const EventRingEntry *e = event_ring_get(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, EV_DMA_KICK);
  EXPECT_EQ(e->detail, 0x02);  // low 8 bits only
  EXPECT_EQ(e->aux, 0x01000201u);
  EXPECT_EQ(e->istat, 0x5u);
  EXPECT_EQ(e->imask, 0x7FFu);
  EXPECT_EQ(e->pc, 0x80012344u);
  EXPECT_EQ(event_ring_get(1)->kind, EV_DEQ);  // low 16 bits only
  EXPECT_EQ(event_ring_get(1)->aux, 0u);
  EXPECT_EQ(event_ring_get(2), nullptr);
  // The fixture clears only the ring; the machine globals have to be put back here.
  i_stat = i_mask = 0;
  g_debug_last_store_pc = 0;
}

TEST_F(EventRing, FileDumpAfterWrapHoldsTheLast65536InOrder) {
  InTempDir dir;
  // One record more than the ring holds: numbers 0 to 65536, where 65536 takes slot 0 and number 0
  // is lost.
  for (uint32_t i = 0; i < EVENT_RING_SIZE + 1; ++i) event_ring_record_aux(EV_ENQ, 16, i);
  EXPECT_EQ(event_ring_get(EVENT_RING_SIZE)->seq, (uint64_t)EVENT_RING_SIZE);  // in slot 0
  EXPECT_EQ(event_ring_get(0), nullptr);
  // A null path selects event_ring.json in the working folder.
  EXPECT_EQ(event_ring_dump_file(nullptr), EVENT_RING_SIZE);
  Value events = parse_report(dir.file("event_ring.json"));
  ASSERT_EQ(events.items.size(), (size_t)EVENT_RING_SIZE);
  // A stride of 4099 samples 16 entries across the dump. The oldest entry left is number 1, hence
  // i + 1.
  for (size_t i = 0; i < events.items.size(); i += 4099)
    ASSERT_EQ(events.items[i]["seq"].num, (double)(i + 1));
  EXPECT_EQ(events.items.back()["seq"].num, (double)EVENT_RING_SIZE);
  EXPECT_EQ(events.items.back()["kind"].str, "ENQ");
  EXPECT_EQ(events.items.back()["aux"].str, "0x00010000");
}

TEST_F(EventRing, EmptyAndUnwritableFiles) {
  InTempDir dir;
  EXPECT_EQ(event_ring_dump_file(dir.file("empty.json").c_str()), 0u);
  EXPECT_EQ(testsupport::read_text(dir.file("empty.json")), "[]\n");
  // Failure is (uint32_t)-1, since 0 already stands for an empty ring that was written.
  EXPECT_EQ(event_ring_dump_file(dir.file("no/such/folder.json").c_str()), (uint32_t)-1);
}

TEST_F(EventRing, KindAndModeNames) {
  InTempDir dir;
  // Kind 11 has no name of its own and prints NONE, as kind 0 does.
  for (int kind : {0, 1, 7, 10, 11}) event_ring_record(kind, 0);
  ASSERT_EQ(event_ring_dump_file(nullptr), 5u);
  Value events = parse_report(dir.file("event_ring.json"));
  const char *names[] = {"NONE", "IRQ_DELIVER", "MODE", "DEQ", "NONE"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(events.items[i]["kind"].str, names[i]);
    EXPECT_EQ(events.items[i]["mode"].str, "STATIC");
  }
}

Value parse_text(const std::string &text) {
  Value v;
  jsonlite::Parser p(text);
  EXPECT_TRUE(p.parse(&v)) << p.error();
  return v;
}

TEST_F(EventRing, JsonDumpCountsAndBounds) {
  for (uint32_t i = 0; i < EVENT_RING_SIZE + 10; ++i) event_ring_record_aux(EV_DEQ, 28, i);
  // 32 MiB leaves 512 bytes for each of 65,536 events, so the buffer is not what limits the cases
  // below.
  std::vector<char> buf(32u << 20);
  // Numbers 0 to 65545 were recorded and 10 to 65545 are still held. A count of 0 or less falls
  // back to 256, so the first event shown is 65546 - 256 = 65290; a count of 3 shows 65543 to
  // 65545.
  struct Case {
    int count;
    size_t events;
    double first_seq;
  } cases[] = {
      {0, 256, EVENT_RING_SIZE + 10 - 256},
      {-5, 256, EVENT_RING_SIZE + 10 - 256},
      {3, 3, EVENT_RING_SIZE + 7},
      // More than the ring holds: only the events still held, never overwritten slots twice.
      {EVENT_RING_SIZE + 5000, EVENT_RING_SIZE, 10},
  };
  for (const Case &c : cases) {
    int len = event_ring_dump_json(buf.data(), (int)buf.size(), c.count);
    Value v = parse_text(std::string(buf.data(), (size_t)len));
    EXPECT_EQ(v["total"].num, (double)(EVENT_RING_SIZE + 10));
    ASSERT_EQ(v["events"].items.size(), c.events) << c.count;
    EXPECT_EQ(v["events"].items[0]["seq"].num, c.first_seq);
    EXPECT_EQ(v["events"].items.back()["seq"].num, (double)(EVENT_RING_SIZE + 9));
  }
  // A small buffer stops early and still closes the text.
  int len = event_ring_dump_json(buf.data(), 2000, 100);
  Value v = parse_text(std::string(buf.data(), (size_t)len));
  EXPECT_GE(v["events"].items.size(), 1u);
  EXPECT_LT(v["events"].items.size(), 100u);
}

TEST_F(EventRing, ClearEmptiesBothDumps) {
  InTempDir dir;
  event_ring_record(EV_IRQ_DELIVER, 0);
  event_ring_clear();
  EXPECT_EQ(event_ring_total(), 0u);
  char buf[1024];
  int len = event_ring_dump_json(buf, sizeof buf, 10);
  EXPECT_EQ(std::string(buf, (size_t)len), "{\"total\":0,\"events\":[]}");
  EXPECT_EQ(event_ring_dump_file(nullptr), 0u);
}

}  // namespace
