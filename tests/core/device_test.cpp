// The device slots: a record is found by its slot and by any address of its register window.
#include <gtest/gtest.h>

#include "core/device.h"

namespace {

const PsxDevice kLow{"low", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0x1F801100u, 0x30u, nullptr, nullptr};
const PsxDevice kHigh{"high", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0x1F801C00u, 0x400u, nullptr, nullptr};
const PsxDevice kNoRegs{"none", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr};

TEST(DeviceSlots, RecordsAreFoundBySlotAndWindow) {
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
  // A slot holds the last record given; null empties it.
  psx_device_register(PSX_DEV_TIMERS, nullptr);
  EXPECT_EQ(psx_device_for_address(0x1F801100u), nullptr);
  psx_device_register(PSX_DEV_SLOTS, &kLow); // out of range: ignored
  EXPECT_EQ(psx_device_for_address(0x1F801100u), nullptr);
}

} // namespace
