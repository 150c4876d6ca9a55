// Stand-in for core/pgxp (precise geometry tracking) until it is built: no tracking.
#include "core/gte/pgxp.h"

extern "C" {
int32_t g_pgxp_active;
void psx_pgxp_load(CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_store(CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_alu(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_muldiv(CPUState *, uint32_t, uint32_t, uint32_t) {}
void psx_pgxp_cop2(CPUState *, uint32_t, uint32_t, uint32_t) {}
void pgxp_gte_push_sxy(int32_t, int32_t, uint16_t, uint32_t) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
}


extern "C" {
void pgxp_set_cpu_mode(int) {}
void pgxp_set_tolerance(float) {}
}
