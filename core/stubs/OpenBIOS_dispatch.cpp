// Stand-in for core/OpenBIOS_dispatch (guest address dispatch) until it is built: its state only.
#include "core/OpenBIOS_dispatch.h"

extern "C" int32_t g_psx_call_bail;
int32_t g_psx_call_bail;
