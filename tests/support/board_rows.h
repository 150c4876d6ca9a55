// The board's row of a record, for tests that check what the board says of a device.
#pragma once

#include "core/device.h"

namespace testsupport {

// The first row holding dev, null for none.
inline const PsxBoardRow *board_row_of(const PsxDevice *dev) {
  uint32_t count = 0;
  const PsxBoardRow *rows = psx_device_board(&count);
  for (uint32_t i = 0; i < count; ++i)
    if (rows[i].device == dev)
      return &rows[i];
  return nullptr;
}

// The section of dev's record walk on the board, 0 for none.
inline uint32_t board_section_of(const PsxDevice *dev) {
  const PsxBoardRow *row = board_row_of(dev);
  return row ? row->section : 0;
}

} // namespace testsupport
