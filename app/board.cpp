// The board: every device of the machine as one row of one table. A row's place is its slot and
// so its place in the catch-up order (controller port, CD-ROM, DMA, timers, interrupts with the
// VBlank, SPU sample events; then the devices that take part in register routing and the life
// cycle only). The reset column gives start-up's order (GPU over the chosen renderer, DMA, MDEC,
// timers, interrupts, serial port, SPU, the drive); the resync column puts the interrupt
// controller first, the others in slot order. Adding a device is its record and one row here.
#include "core/device.h"

#include <iterator>

#include "cdrom/cdrom.h"
#include "core/dma/dma.h"
#include "core/irq/interrupts.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "gpu/gpu.h"
#include "gpu/mdec.h"
#include "spu/spu.h"

extern "C" {

const PsxBoardRow psx_board_rows[] = {
    // record             section  second section, its walk           reset  resync
    {&sio_device,         13,      0,  nullptr,                       6,     2},
    {&cdrom_device,       11,      0,  nullptr,                       8,     2},
    {&dma_device,         12,      0,  nullptr,                       2,     2},
    {&timers_device,      5,       0,  nullptr,                       4,     2},
    {&irq_device,         4,       0,  nullptr,                       5,     1},
    {&spu_events_device,  0,       0,  nullptr,                       5,     2},
    {&gpu_device,         7,       8,  gpu_vram_snapshot_walk,        1,     2},
    {&mdec_device,        15,      0,  nullptr,                       3,     2},
    {&spu_device,         9,       10, spu_ram_walk,                  7,     2},
};

const uint32_t psx_board_row_count = (uint32_t)std::size(psx_board_rows);
static_assert(std::size(psx_board_rows) <= PSX_DEV_SLOTS, "the scheduler's lists hold PSX_DEV_SLOTS records");

} // extern "C"
