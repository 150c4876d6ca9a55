// Stand-in for core/pgxp (precise geometry tracking) until it is built: no tracking.
#include "core/psx_abi.h"

extern "C" {
void psx_pgxp_load(CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState *, uint32_t, uint32_t, uint32_t) {}
}
