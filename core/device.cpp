// The machine's device slots filled from the board, the scheduler's lists made from them, and
// the lookup of a register window's record.
#include "core/device.h"

#include <cstring>

namespace {

constexpr uint32_t kIoBase = 0x1F801000u; // the I/O area the cell table covers
constexpr uint32_t kIoSize = 0x1000u;
constexpr uint32_t kCellShift = 4;        // 16-byte cells
constexpr uint32_t kCells = kIoSize >> kCellShift;

const PsxBoardRow *s_board = psx_board_rows;
uint32_t s_board_count; // rows of s_board that have a slot

uint32_t slots_for(uint32_t rows) { return rows < PSX_DEV_SLOTS ? rows : PSX_DEV_SLOTS; }

const PsxDevice *s_slots[PSX_DEV_SLOTS];
PsxDeviceLists s_lists;
// For each cell of the I/O area: the one record whose window meets it, or null (none, or more
// than one: s_shared marks those, which are then looked up slot by slot).
const PsxDevice *s_cells[kCells];
bool s_shared[kCells];

bool overlaps(const PsxDevice *d, uint32_t lo, uint32_t len) {
  return d->size && d->base < lo + len && lo < d->base + d->size;
}

// The records' event bits: each slot's record gets its slot's bit (a record in two slots, the
// last); a record in no slot keeps 0. prev holds the records before the change.
void write_event_bits(const PsxDevice *const *prev) {
  for (uint32_t slot = 0; slot < PSX_DEV_SLOTS; ++slot)
    if (prev[slot] && prev[slot]->event_bit)
      *prev[slot]->event_bit = 0;
  for (uint32_t slot = 0; slot < PSX_DEV_SLOTS; ++slot)
    if (s_slots[slot] && s_slots[slot]->event_bit)
      *s_slots[slot]->event_bit = 1u << slot;
}

void rebuild(const PsxDevice *const *prev) {
  write_event_bits(prev);
  psx_device_events_changed();
  std::memset(&s_lists, 0, sizeof s_lists);
  std::memset(s_cells, 0, sizeof s_cells);
  std::memset(s_shared, 0, sizeof s_shared);
  for (uint32_t slot = 0; slot < PSX_DEV_SLOTS; ++slot) {
    const PsxDevice *d = s_slots[slot];
    if (!d)
      continue;
    if (d->vblank)
      s_lists.vblank[s_lists.vblank_count++] = d->vblank;
    if (d->present)
      s_lists.present[s_lists.present_count++] = d->present;
    if (d->drop_present)
      s_lists.drop_present[s_lists.drop_present_count++] = d->drop_present;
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
  const PsxDevice *prev[PSX_DEV_SLOTS];
  std::memcpy(prev, s_slots, sizeof prev);
  for (uint32_t slot = 0; slot < PSX_DEV_SLOTS; ++slot)
    s_slots[slot] = slot < s_board_count ? s_board[slot].device : nullptr;
  rebuild(prev);
}

// The slots hold the machine's devices from the start, so the bus and the scheduler work before
// bring-up too (tests drive single devices that way).
[[maybe_unused]] const bool s_board_registered = (s_board_count = slots_for(psx_board_row_count), register_board(), true);

} // namespace

extern "C" {

uint32_t g_psx_dev_event_dirty = PSX_DEV_EVENT_ALL;
int32_t g_psx_dev_asked_touched = 1;

int psx_device_set_board(const PsxBoardRow *rows, uint32_t count) {
  if (rows && count > PSX_DEV_SLOTS)
    return 0;
  s_board = rows ? rows : psx_board_rows;
  s_board_count = slots_for(rows ? count : psx_board_row_count);
  register_board();
  return 1;
}

const PsxBoardRow *psx_device_board(uint32_t *count) {
  if (count)
    *count = s_board_count;
  return s_board;
}

void psx_device_register_board(void) { register_board(); }

void psx_device_register(uint32_t slot, const PsxDevice *dev) {
  if (slot >= PSX_DEV_SLOTS)
    return;
  const PsxDevice *prev[PSX_DEV_SLOTS];
  std::memcpy(prev, s_slots, sizeof prev);
  s_slots[slot] = dev;
  rebuild(prev);
}

const PsxDevice *psx_device_at(uint32_t slot) { return slot < PSX_DEV_SLOTS ? s_slots[slot] : nullptr; }

const PsxDevice *psx_device_named(const char *name) {
  for (const PsxDevice *d : s_slots)
    if (d && d->name && name && std::strcmp(d->name, name) == 0)
      return d;
  return nullptr;
}

void psx_devices_vblank(void) {
  for (uint32_t i = 0; i < s_lists.vblank_count; ++i)
    s_lists.vblank[i]();
}

void psx_devices_present(void) {
  for (uint32_t i = 0; i < s_lists.present_count; ++i)
    s_lists.present[i]();
}

void psx_devices_drop_present(void) {
  for (uint32_t i = 0; i < s_lists.drop_present_count; ++i)
    s_lists.drop_present[i]();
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
