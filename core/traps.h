/* CPU traps, fatal dispatch reports and the dispatch-bail ledger. Compiles as C and C++. */
#ifndef FERRULE_CORE_TRAPS_H
#define FERRULE_CORE_TRAPS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Records a bail out of native code towards a pc it cannot run; diagnostics only. */
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);

#ifdef __cplusplus
}
#endif
#endif
