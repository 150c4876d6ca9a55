// The GPU's device record: its life cycle, snapshot section and register window.
#include "gpu/gpu.h"

#include "core/device.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810u;

int walk(PstCursor *c, int loading) { return gpu_snapshot_walk(c, loading); }

} // namespace

extern "C" const PsxDevice gpu_device = {
    "gpu", nullptr, nullptr, nullptr, gpu_init, gpu_vblank_clear_deferred_present, walk, 7, kGp0, 8,
    // The bus still decodes GP0/GP1 itself (core/bus/memory_io.cpp).
    nullptr, nullptr};
