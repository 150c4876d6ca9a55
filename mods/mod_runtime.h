/* The mod runtime: applies the resolved mod plan to the running machine. Compiles as C and C++. */
#ifndef FERRULE_MODS_MOD_RUNTIME_H
#define FERRULE_MODS_MOD_RUNTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Per-dispatch hook: applies the main-executable writes once at the boot entry pc. */
void mod_runtime_on_dispatch(uint32_t pc);
/* Calls every registered function-entry plugin whose guest address is pc. */
void psx_mod_function_entry(uint32_t *gpr, uint32_t pc);
/* After the commit: each plugin of the plan, in plan order, made current and activated. */
void mod_runtime_activate_plugins(void);
/* Once per VBlank: each committed plugin's VBlank callback. */
void mod_runtime_on_vblank(void);
/* After a snapshot load: the plugins hear of it. */
void mod_runtime_on_savestate_loaded(void);
/* Writes the committed plan's disc patches that fall into one sector just read: raw 0 for the
 * 2048 user-data bytes, 1 for the 2352-byte raw sector. Never fails the read. */
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *data, int length);

#ifdef __cplusplus
}
#endif
#endif
