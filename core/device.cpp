// The machine's device slots, the scheduler's lists made from them, and the lookup of a register
// window's record.
#include "core/device.h"

#include "core/device_records.h"

#include <cstring>

namespace {

constexpr uint32_t kIoBase = 0x1F801000u; // the I/O area the cell table covers
constexpr uint32_t kIoSize = 0x1000u;
constexpr uint32_t kCellShift = 4;        // 16-byte cells
constexpr uint32_t kCells = kIoSize >> kCellShift;

// The machine's devices, in slot order.
const PsxDevice *const kBoard[PSX_DEV_SLOTS] = {
    &sio_device, &cdrom_device, &dma_device,  &timers_device, &irq_device,
    &spu_events_device, &gpu_device, &mdec_device, &spu_device,
};

const PsxDevice *s_slots[PSX_DEV_SLOTS];
PsxDeviceLists s_lists;
// For each cell of the I/O area: the one record whose window meets it, or null (none, or more
// than one: s_shared marks those, which are then looked up slot by slot).
const PsxDevice *s_cells[kCells];
bool s_shared[kCells];

bool overlaps(const PsxDevice *d, uint32_t lo, uint32_t len) {
  return d->size && d->base < lo + len && lo < d->base + d->size;
}

void rebuild() {
  psx_device_events_changed();
  std::memset(&s_lists, 0, sizeof s_lists);
  std::memset(s_cells, 0, sizeof s_cells);
  std::memset(s_shared, 0, sizeof s_shared);
  for (uint32_t slot = 0; slot < PSX_DEV_SLOTS; ++slot) {
    const PsxDevice *d = s_slots[slot];
    if (!d)
      continue;
    if (d->advance)
      s_lists.advance[s_lists.advance_count++] = d->advance;
    if (d->next_event) {
      s_lists.next_event[s_lists.event_count++] = d->next_event;
      if (d->event_kept) {
        s_lists.kept_slot[s_lists.kept_count] = slot;
        s_lists.kept_event[s_lists.kept_count++] = d->next_event;
      } else {
        s_lists.asked_event[s_lists.asked_count++] = d->next_event;
      }
    }
    if (d->next_irq)
      s_lists.next_irq[s_lists.irq_count++] = d->next_irq;
    if (d->service) {
      s_lists.service_event[s_lists.service_count] = d->next_event;
      s_lists.service[s_lists.service_count++] = d->service;
    }
    for (uint32_t i = 0; i < kCells; ++i) {
      if (!overlaps(d, kIoBase + (i << kCellShift), 1u << kCellShift))
        continue;
      if (s_cells[i] || s_shared[i]) {
        s_shared[i] = true;
        s_cells[i] = nullptr;
      } else {
        s_cells[i] = d;
      }
    }
  }
}

const PsxDevice *scan(uint32_t addr) {
  for (const PsxDevice *d : s_slots)
    if (d && d->size && addr - d->base < d->size)
      return d;
  return nullptr;
}

void register_board() {
  std::memcpy(s_slots, kBoard, sizeof s_slots);
  rebuild();
}

// The slots hold the machine's devices from the start, so the bus and the scheduler work before
// bring-up too (tests drive single devices that way).
[[maybe_unused]] const bool s_board_registered = (register_board(), true);

} // namespace

extern "C" {

uint32_t g_psx_dev_event_dirty = PSX_DEV_EVENT_ALL;
int32_t g_psx_dev_asked_touched = 1;

void psx_device_register_board(void) { register_board(); }

void psx_device_register(PsxDeviceSlot slot, const PsxDevice *dev) {
  if ((unsigned)slot >= PSX_DEV_SLOTS)
    return;
  s_slots[slot] = dev;
  rebuild();
}

const PsxDevice *psx_device_at(PsxDeviceSlot slot) {
  return (unsigned)slot < PSX_DEV_SLOTS ? s_slots[slot] : nullptr;
}

const PsxDevice *psx_device_for_address(uint32_t addr) {
  const uint32_t off = addr - kIoBase;
  if (off >= kIoSize)
    return scan(addr);
  const uint32_t cell = off >> kCellShift;
  if (s_shared[cell])
    return scan(addr);
  const PsxDevice *d = s_cells[cell];
  return d && addr - d->base < d->size ? d : nullptr;
}

const PsxDeviceLists *psx_device_lists(void) { return &s_lists; }

} // extern "C"
