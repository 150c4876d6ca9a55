// The device slots: a record is found by its slot and by any address of its register window, and
// the scheduler's lists follow the slots in their order.
#include <gtest/gtest.h>

#include "core/device.h"
#include "core/device_records.h"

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

class DeviceSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < PSX_DEV_SLOTS; ++s)
      psx_device_register((PsxDeviceSlot)s, nullptr);
  }
  void TearDown() override { psx_device_register_board(); }
};

TEST_F(DeviceSlots, RecordsAreFoundBySlotAndWindow) {
  psx_device_register(PSX_DEV_TIMERS, &kLow);
  psx_device_register(PSX_DEV_SPU, &kHigh);
  psx_device_register(PSX_DEV_IRQ, &kNoRegs);
  EXPECT_EQ(psx_device_at(PSX_DEV_TIMERS), &kLow);
  EXPECT_EQ(psx_device_at(PSX_DEV_GPU), nullptr);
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
  psx_device_register(PSX_DEV_CDROM, &kNear);
  EXPECT_EQ(psx_device_for_address(0x1F801104u), &kLow);
  EXPECT_EQ(psx_device_for_address(0x1F801108u), &kNear);
  // A slot holds the last record given; null empties it; a slot out of range is ignored.
  psx_device_register(PSX_DEV_TIMERS, nullptr);
  psx_device_register(PSX_DEV_SLOTS, &kLow);
  EXPECT_EQ(psx_device_for_address(0x1F801100u), nullptr);
}

TEST_F(DeviceSlots, SchedulerListsFollowSlotOrder) {
  psx_device_register(PSX_DEV_SPU_EVENTS, &kHigh);
  psx_device_register(PSX_DEV_SIO, &kLow);
  psx_device_register(PSX_DEV_DMA, &kNoRegs);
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
    PsxDeviceSlot slot;
    const PsxDevice *dev;
    const char *name;
  } board[] = {
      {PSX_DEV_SIO, &sio_device, "sio"},       {PSX_DEV_CDROM, &cdrom_device, "cdrom"},
      {PSX_DEV_DMA, &dma_device, "dma"},       {PSX_DEV_TIMERS, &timers_device, "timers"},
      {PSX_DEV_IRQ, &irq_device, "irq"},       {PSX_DEV_SPU_EVENTS, &spu_events_device, "spu_events"},
      {PSX_DEV_GPU, &gpu_device, "gpu"},       {PSX_DEV_MDEC, &mdec_device, "mdec"},
      {PSX_DEV_SPU, &spu_device, "spu"},
  };
  for (const auto &b : board) {
    EXPECT_EQ(psx_device_at(b.slot), b.dev) << b.name;
    EXPECT_STREQ(b.dev->name, b.name);
    if (b.dev->size) {
      EXPECT_EQ(psx_device_for_address(b.dev->base + b.dev->size - 1), b.dev) << b.name;
    }
  }
}

} // namespace
