// The table of the real devices at the far end of the DMA channels, and its replacement in tests.
#include "core/dma/dma_devices.h"

#include "cdrom/cdrom.h"
#include "spu/spu.h"
#include "core/dma/dma_internal.h"
#include "gpu/gpu.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/mdec.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

extern "C" {

const DmaDeviceTable dma_real_devices = {
    gpu_write_gp0,
    gpu_set_gp0_source,
    gpu_read_gpuread,
    gpu_ws_begin_linked_list,
    gpu_ws_end_linked_list,
    gpu_ws_prepass_linked_list,
    gpu_ws_restore_linked_list_rank,
    gpu_set_gp0_linked_list_node,
    mdec_dma_write_ready,
    mdec_dma_write_words,
    mdec_dma_write_word,
    mdec_dma_read_ready,
    mdec_dma_read_word,
    mdec_debug_dma_in_start,
    mdec_debug_dma_out_start,
    mdec_debug_dma_in_end,
    mdec_debug_dma_out_end,
    cdrom_dma_sector_word_count,
    cdrom_dma_ready,
    cdrom_dma_read,
    cdrom_get_setloc_lba,
    cdrom_debug_snapshot,
    spu_dma_write,
    spu_dma_read,
    overlay_capture_before_dma,
    overlay_capture_on_dma,
    gpu_write_gp0_words,
};

void dma_set_devices(const DmaDeviceTable *table) { dma_dev = table ? table : &dma_real_devices; }

} // extern "C"
