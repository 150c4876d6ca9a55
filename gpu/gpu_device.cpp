// The GPU's device record: GP0 (GPUREAD on loads) and GP1 (GPUSTAT on loads), loads of words only; its
// per-boot reset, resync and snapshot section 7, and its display timing's VBlank hand-off. A GP0 store notes where its word came from
// first: the register itself, or, for the BIOS's command-copy loop, the RAM word it copied.
#include "core/device.h"
#include "core/dma/dma_devices.h"
#include "core/diag_context.h"
#include "debug/debug_server.h"
#include "gpu/gpu.h"
#include "gpu/gpu_widescreen.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810u;
constexpr uint32_t kGp1 = 0x1F801814u;
constexpr uint32_t kBiosGp0WriterPc = 0xBFC38B1Cu; // stores the word it read from a0 - 4
constexpr uint32_t kRamWordMask = 0x1FFFFCu;

uint32_t read(uint32_t p, uint32_t w) {
  if (w != 4 || (p != kGp0 && p != kGp1))
    return psx_bus_open_read();
  return p == kGp0 ? gpu_read_gpuread() : gpu_read_gpustat();
}

// A narrow store latches the whole bus word, as the other 32-bit registers inside the CPU
// package do.
void write(uint32_t p, uint32_t v, uint32_t w) {
  v = psx_bus_word(v, p, w);
  p &= ~3u;
  if (p != kGp0 && p != kGp1) {
    psx_bus_open_write();
  } else if (p == kGp0) {
    uint32_t source = kGp0;
    if (g_debug_last_store_pc == kBiosGp0WriterPc && debug_cpu_ptr)
      source = (debug_cpu_ptr->gpr[4] - 4u) & kRamWordMask;
    gpu_set_gp0_source(source);
    gpu_write_gp0(v);
  } else {
    gpu_write_gp1(v);
  }
}

// GPUSTAT holds between stores and events; GPUREAD hands out the next word.
uint32_t read_holds(uint32_t p, uint32_t w) { return w == 4 && p == kGp1 ? gpu_gpustat_holds() : 0; }

int walk(PstCursor *c, int loading) { return gpu_snapshot_walk(c, loading); }

// DMA channel 2: GP0 words in (one by one or a run from RAM), GPUREAD out, and the linked-list
// walker's widescreen hooks.
void dma_wire(DmaDeviceTable *t) {
  t->gpu_write_gp0 = gpu_write_gp0;
  t->gpu_set_gp0_source = gpu_set_gp0_source;
  t->gpu_read_gpuread = gpu_read_gpuread;
  t->gpu_ws_begin_linked_list = gpu_ws_begin_linked_list;
  t->gpu_ws_end_linked_list = gpu_ws_end_linked_list;
  t->gpu_ws_prepass_linked_list = gpu_ws_prepass_linked_list;
  t->gpu_ws_restore_linked_list_rank = gpu_ws_restore_linked_list_rank;
  t->gpu_set_gp0_linked_list_node = gpu_set_gp0_linked_list_node;
  t->gpu_write_gp0_words = gpu_write_gp0_words;
}

} // namespace

extern "C" const PsxDevice gpu_device = {
    .name = "gpu",
    .advance = nullptr, // the interrupt controller times the VBlank and hands it over (.vblank)
    .next_event = nullptr,
    .next_irq = nullptr,
    .reset = gpu_init,
    .resync = gpu_vblank_clear_deferred_present,
    .walk = walk,
    .base = kGp0,
    .size = 8,
    .read = read,
    .write = write,
    .service = nullptr,
    .vblank = gpu_vblank_tick,
    .present = gpu_vblank_flush_present,
    .drop_present = gpu_vblank_clear_deferred_present,
    .dma_wire = dma_wire,
    .read_holds = read_holds,
};
