/* Neighbour services that start-up calls and whose owners have not declared them yet; each line
 * goes when its owner's header declares it (and the stand-in behind it when its owner builds it).
 * Compiles as C and C++. */
#ifndef FERRULE_APP_STUBS_PENDING_DECLS_H
#define FERRULE_APP_STUBS_PENDING_DECLS_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* mods/mod_runtime */
void mod_runtime_enable_disc_patches(void);


#ifdef __cplusplus
}

#include <string>

/* mods/mod_runtime */
namespace FerruleV4 {
bool mod_runtime_initialize(const std::string &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::string &exe_path, std::string *error);
bool mod_runtime_commit(const std::string &source_disc, std::string *error);
bool mod_runtime_clear_for_netplay(std::string *error);
std::string mod_runtime_effective_disc_path();
}  // namespace FerruleV4
#endif
#endif
