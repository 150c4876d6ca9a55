// The table of the board's devices at the far end of the DMA channels, wired from each record,
// and its replacement in tests.
#include "core/dma/dma_devices.h"

#include "core/device.h"
#include "core/dma/dma_internal.h"
#include "core/ramcode_hooks.h"

extern "C" {
DmaDeviceTable dma_real_devices;
}

namespace {

void wire_board() {
  DmaDeviceTable t{};
  t.overlay_capture_before_dma = overlay_capture_before_dma;
  t.overlay_capture_on_dma = overlay_capture_on_dma;
  for (uint32_t i = 0; i < psx_board_row_count; ++i)
    if (const PsxDevice *d = psx_board_rows[i].device; d && d->dma_wire)
      d->dma_wire(&t);
  dma_real_devices = t;
}

// Wired before any machine runs, so that tests driving single devices find them too.
[[maybe_unused]] const bool s_wired = (wire_board(), true);

} // namespace

extern "C" void dma_set_devices(const DmaDeviceTable *table) { dma_dev = table ? table : &dma_real_devices; }
