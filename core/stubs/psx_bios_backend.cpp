// Stand-in for core/psx_bios_backend (BIOS backends) until it is built: no backend is active.
#include "core/psx_bios_backend.h"
#include "ramcode/stubs/pending_decls.h"

extern "C" {
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
void psx_dispatch_call(CPUState *, uint32_t, uint32_t) {}
}
