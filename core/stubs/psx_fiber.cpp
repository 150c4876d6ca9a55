// Stand-in for core/psx_fiber (system calls and BIOS threads) until it is built: every system
// call continues after the SYSCALL.
#include "core/psx_abi.h"

extern "C" uint32_t psx_syscall(CPUState *, uint32_t) { return 0; }
