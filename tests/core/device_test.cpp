// The device slots: a record is found by its slot and by any address of its register window, and
// the scheduler's lists follow the slots in their order.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/device.h"
#include "core/dma/dma.h"
#include "core/irq/interrupts.h"
#include "core/machine.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "gpu/gpu.h"
#include "gpu/mdec.h"
#include "spu/spu.h"

namespace {

void tick(uint32_t) {}
void tock(uint32_t) {}
uint32_t soon() { return 5; }
void service() {}

const PsxDevice kLow{.name = "low", .advance = tick, .base = 0x1F801100u, .size = 0x30u};
const PsxDevice kHigh{.name = "high", .advance = tock, .next_event = soon, .base = 0x1F801C00u, .size = 0x400u,
                      .service = service};
const PsxDevice kNoRegs{.name = "none", .next_event = soon};
const PsxDevice kNear{.name = "near", .base = 0x1F801108u, .size = 4u}; // shares a cell with kLow

// The product's slots, in catch-up order.
enum : uint32_t { kSio, kCdrom, kDma, kTimers, kIrq, kSpuEvents, kGpu, kMdec, kSpu };

class DeviceSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t s = 0; s < PSX_DEV_SLOTS; ++s)
      psx_device_register(s, nullptr);
  }
  void TearDown() override { psx_device_register_board(); }
};

TEST_F(DeviceSlots, RecordsAreFoundBySlotAndWindow) {
  psx_device_register(kTimers, &kLow);
  psx_device_register(kSpu, &kHigh);
  psx_device_register(kIrq, &kNoRegs);
  EXPECT_EQ(psx_device_at(kTimers), &kLow);
  EXPECT_EQ(psx_device_at(kGpu), nullptr);
  EXPECT_EQ(psx_device_at(PSX_DEV_SLOTS), nullptr);
  const struct {
    uint32_t addr;
    const PsxDevice *want;
  } cases[] = {
      {0x1F801100u, &kLow}, {0x1F80112Fu, &kLow}, {0x1F801130u, nullptr}, {0x1F8010FFu, nullptr},
      {0x1F801C00u, &kHigh}, {0x1F801FFFu, &kHigh}, {0x1F802000u, nullptr}, {0u, nullptr},
  };
  for (const auto &c : cases)
    EXPECT_EQ(psx_device_for_address(c.addr), c.want) << std::hex << c.addr;
  // Two windows in one 16-byte cell are told apart by their bounds.
  psx_device_register(kCdrom, &kNear);
  EXPECT_EQ(psx_device_for_address(0x1F801104u), &kLow);
  EXPECT_EQ(psx_device_for_address(0x1F801108u), &kNear);
  // A slot holds the last record given; null empties it; a slot out of range is ignored.
  psx_device_register(kTimers, nullptr);
  psx_device_register(PSX_DEV_SLOTS, &kLow);
  EXPECT_EQ(psx_device_for_address(0x1F801100u), nullptr);
}

TEST_F(DeviceSlots, SchedulerListsFollowSlotOrder) {
  psx_device_register(kSpuEvents, &kHigh);
  psx_device_register(kSio, &kLow);
  psx_device_register(kDma, &kNoRegs);
  const PsxDeviceLists *l = psx_device_lists();
  ASSERT_EQ(l->advance_count, 2u);
  EXPECT_EQ(l->advance[0], &tick); // the controller port's slot comes first
  EXPECT_EQ(l->advance[1], &tock);
  EXPECT_EQ(l->event_count, 2u);
  EXPECT_EQ(l->irq_count, 0u);
  ASSERT_EQ(l->service_count, 1u);
  EXPECT_EQ(l->service[0], &service);
  EXPECT_EQ(l->service_event[0], &soon);
}

TEST_F(DeviceSlots, TheBoardHoldsTheMachinesDevicesInTheirSlots) {
  psx_device_register_board();
  const struct {
    uint32_t slot;
    const PsxDevice *dev;
    const char *name;
  } board[] = {
      {kSio, &sio_device, "sio"},       {kCdrom, &cdrom_device, "cdrom"},
      {kDma, &dma_device, "dma"},       {kTimers, &timers_device, "timers"},
      {kIrq, &irq_device, "irq"},       {kSpuEvents, &spu_events_device, "spu_events"},
      {kGpu, &gpu_device, "gpu"},       {kMdec, &mdec_device, "mdec"},
      {kSpu, &spu_device, "spu"},
  };
  uint32_t rows = 0;
  ASSERT_EQ(psx_device_board(&rows), psx_board_rows);
  EXPECT_EQ(rows, std::size(board));
  for (const auto &b : board) {
    EXPECT_EQ(psx_device_at(b.slot), b.dev) << b.name;
    EXPECT_EQ(psx_device_named(b.name), b.dev) << b.name;
    EXPECT_STREQ(b.dev->name, b.name);
    if (b.dev->size) {
      EXPECT_EQ(psx_device_for_address(b.dev->base + b.dev->size - 1), b.dev) << b.name;
    }
  }
}


// The product's board with every record copied and its reset and resync replaced by a note of
// the device's name: one machine reset runs start-up's order (the GPU over the chosen renderer,
// then dma, mdec, timers, interrupts, the serial port, the SPU, the drive); the resync after a
// load runs the interrupt controller first, the rest in slot order.
std::vector<std::string> s_calls;
PsxDevice s_copies[PSX_DEV_SLOTS];
PsxBoardRow s_rows[PSX_DEV_SLOTS];

template <size_t I> void note_reset() { s_calls.push_back(std::string("reset ") + s_copies[I].name); }
template <size_t I> void note_resync() { s_calls.push_back(std::string("resync ") + s_copies[I].name); }

template <size_t... I> void copy_board(std::index_sequence<I...>) {
  ((I < psx_board_row_count ? (void)(s_rows[I] = psx_board_rows[I], s_copies[I] = *psx_board_rows[I].device,
                                     s_copies[I].reset = note_reset<I>, s_copies[I].resync = note_resync<I>,
                                     s_copies[I].event_bit = nullptr, s_rows[I].device = &s_copies[I])
                            : void()),
   ...);
}

TEST(Board, TheMachineResetsAndResyncsInTheBoardsOrder) {
  copy_board(std::make_index_sequence<PSX_DEV_SLOTS>{});
  ASSERT_EQ(psx_device_set_board(s_rows, psx_board_row_count), 1);
  s_calls.clear();
  psx_machine_reset_devices();
  EXPECT_EQ(s_calls, (std::vector<std::string>{"reset gpu", "reset dma", "reset mdec", "reset timers", "reset irq",
                                               "reset spu_events", "reset sio", "reset spu", "reset cdrom"}));
  s_calls.clear();
  psx_machine_resync_after_restore(nullptr);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"resync irq", "resync sio", "resync cdrom", "resync dma",
                                               "resync timers", "resync spu_events", "resync gpu", "resync mdec",
                                               "resync spu"}));
  psx_device_set_board(nullptr, 0);
}

} // namespace
