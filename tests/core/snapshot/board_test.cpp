// A machine assembled from the product's board with one more row: a test device that the machine
// resets, resyncs, catches up at its own events and saves in a section of its own, with no other
// edit than its record and its row.
#include <iterator>
#include <vector>

#include "tests/core/snapshot/snapshot_fixture.h"

namespace snaptest {
namespace {

constexpr uint32_t kPeriod = 1000;  // cycles between the probe's events
constexpr uint32_t kSection = 20;   // its snapshot section

// The probe: counts the cycles it was advanced by and the events it reached, and notes every
// step that went past one of its events instead of stopping on it.
struct Probe {
  uint64_t pos = 0;         // cycles advanced since its reset
  uint32_t events = 0;      // events reached
  uint32_t overshoots = 0;  // steps that passed an event
  uint32_t value = 0;       // state saved in its section
  int resets = 0, resyncs = 0;
} s_probe;

void probe_advance(uint32_t n) {
  const uint32_t into = (uint32_t)(s_probe.pos % kPeriod);
  if (into + (uint64_t)n > kPeriod)
    ++s_probe.overshoots;
  s_probe.pos += n;
  s_probe.events += (uint32_t)((into + (uint64_t)n) / kPeriod);
}
uint32_t probe_next_event() { return kPeriod - (uint32_t)(s_probe.pos % kPeriod); }
void probe_reset() {
  const int resets = s_probe.resets, resyncs = s_probe.resyncs;
  s_probe = Probe{};
  s_probe.resets = resets + 1;
  s_probe.resyncs = resyncs;
}
void probe_resync() { ++s_probe.resyncs; }

// Its section: the value and its position, all or nothing.
int probe_walk(PstCursor *c, int loading) {
  uint32_t value = s_probe.value;
  uint64_t pos = s_probe.pos;
  if (!pst_rw_u32(c, loading, &value) || !pst_rw_u64(c, loading, &pos))
    return 0;
  if (loading) {
    if (pst_left(c) != 0)
      return 0;
    s_probe.value = value;
    s_probe.pos = pos;
  }
  return 1;
}

const PsxDevice kProbe = {
    .name = "probe",
    .advance = probe_advance,
    .next_event = probe_next_event,
    .reset = probe_reset,
    .resync = probe_resync,
    .walk = probe_walk,
};

// The product's rows, then the probe's: reset after every other device, resynced first.
std::vector<PsxBoardRow> board_with_probe() {
  std::vector<PsxBoardRow> rows(psx_board_rows, psx_board_rows + psx_board_row_count);
  rows.push_back({.device = &kProbe, .section = kSection, .reset_rank = 100, .resync_rank = 0});
  return rows;
}

class BoardWithProbe : public MachineTest {
 protected:
  void SetUp() override {
    rows_ = board_with_probe();
    ASSERT_EQ(psx_device_set_board(rows_.data(), (uint32_t)rows_.size()), 1);
    s_probe = Probe{};
    MachineTest::SetUp();
  }
  void TearDown() override { psx_device_set_board(nullptr, 0); }
  std::vector<PsxBoardRow> rows_;
};

TEST_F(BoardWithProbe, TheExtraRowIsResetCaughtUpAtItsEventsAndSaved) {
  // Reset once by the machine's reset, in its slot after the product's devices.
  EXPECT_EQ(s_probe.resets, 1);
  EXPECT_EQ(psx_device_at(psx_board_row_count), &kProbe);
  EXPECT_EQ(psx_device_named("probe"), &kProbe);

  // Caught up with the counter, one step ending on each of its events.
  const uint64_t start = psx_get_cycle_count();
  scramble(2);
  psx_advance_cycles(12345);
  psx_devices_service_to_now();
  EXPECT_EQ(s_probe.pos, psx_get_cycle_count() - start);
  EXPECT_EQ(s_probe.events, (uint32_t)(s_probe.pos / kPeriod));
  EXPECT_GE(s_probe.events, 12u);
  EXPECT_EQ(s_probe.overshoots, 0u);

  // Saved in its own section, in id order before the dirty-code bitmap (14, always last).
  s_probe.value = 0xC0FFEEu;
  const uint64_t saved_pos = s_probe.pos;
  const std::vector<uint8_t> snap = raw();
  std::vector<uint32_t> ids;
  for (const Section &s : parse(snap))
    ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 20, 14}));
  EXPECT_EQ(rd32(&snap[28]), 17u) << "the header counts the extra section";

  // Loaded back with the rest of the machine, then resynced once.
  s_probe.value = 1;
  psx_advance_cycles(5000);
  psx_devices_service_to_now();
  ASSERT_EQ(load(snap), 1);
  psx_machine_resync_after_restore(&cpu); // as the slot load does
  EXPECT_EQ(s_probe.value, 0xC0FFEEu);
  EXPECT_EQ(s_probe.pos, saved_pos);
  EXPECT_EQ(s_probe.resyncs, 1);
  EXPECT_EQ(diff(raw(), snap), "");

  // A section of the wrong size is refused and the probe keeps its state.
  std::vector<Section> sections = parse(snap);
  find(sections, kSection)->bytes.pop_back();
  s_probe.value = 7;
  EXPECT_EQ(load(build(snap, sections)), 0);
  EXPECT_EQ(s_probe.value, 7u);
}

TEST_F(BoardWithProbe, TheProductsBoardComesBackWithoutTheProbe) {
  // A board longer than the scheduler's lists is refused whole.
  std::vector<PsxBoardRow> long_board(PSX_DEV_SLOTS + 1, rows_.back());
  EXPECT_EQ(psx_device_set_board(long_board.data(), (uint32_t)long_board.size()), 0);
  uint32_t kept = 0;
  EXPECT_EQ(psx_device_board(&kept), rows_.data());
  EXPECT_EQ(kept, (uint32_t)rows_.size());
  EXPECT_EQ(psx_device_named("probe"), &kProbe);

  EXPECT_EQ(psx_device_set_board(nullptr, 0), 1);
  uint32_t count = 0;
  EXPECT_EQ(psx_device_board(&count), psx_board_rows);
  EXPECT_EQ(count, psx_board_row_count);
  EXPECT_EQ(psx_device_named("probe"), nullptr);
  uint32_t sections = 0;
  const PsxSnapshotSection *list = psx_machine_snapshot_sections(&sections);
  for (uint32_t i = 0; i < sections; ++i)
    EXPECT_NE(list[i].id, kSection);
}

} // namespace
} // namespace snaptest
