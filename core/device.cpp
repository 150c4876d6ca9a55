// The machine's device slots and the lookup of a register window's record.
#include "core/device.h"

namespace {

const PsxDevice *s_slots[PSX_DEV_SLOTS];

} // namespace

extern "C" {

void psx_device_register(PsxDeviceSlot slot, const PsxDevice *dev) {
  if ((unsigned)slot < PSX_DEV_SLOTS)
    s_slots[slot] = dev;
}

const PsxDevice *psx_device_at(PsxDeviceSlot slot) {
  return (unsigned)slot < PSX_DEV_SLOTS ? s_slots[slot] : nullptr;
}

const PsxDevice *psx_device_for_address(uint32_t addr) {
  for (const PsxDevice *d : s_slots)
    if (d && d->size && addr - d->base < d->size)
      return d;
  return nullptr;
}

} // extern "C"
