// Stand-in for core/OpenBIOS_dispatch (guest address dispatch) until it is built: its state only.
#include "core/OpenBIOS_dispatch.h"

extern "C" {
int32_t g_psx_call_bail;
uint32_t g_debug_current_func_addr;
int32_t g_psx_dispatch_depth;
uint64_t g_psx_bail_flattened;
}
