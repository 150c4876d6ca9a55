/* The mod runtime: applies the resolved mod plan to the running machine. Compiles as C and C++. */
#ifndef FERRULE_MODS_MOD_RUNTIME_H
#define FERRULE_MODS_MOD_RUNTIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- mod_plugin_registry.cpp ---- */
/* Registers a compiled-in plugin's callback under its id, from a start-up constructor: 1, or 0 for
 * a null or invalid id, a null callback, or an id whose callback of that kind is set already. */
int psx_mod_register_activation_plugin(const char *id, void (*callback)(void));
int psx_mod_register_vblank_plugin(const char *id, void (*callback)(void));

/* ---- mod_runtime.cpp ---- */
/* Start-up, once the drive is set up: disc sectors may be patched from now on. */
void mod_runtime_enable_disc_patches(void);

/* ---- mod_runtime_apply.cpp ---- */
/* Per-dispatch hook: applies the main-executable writes once at the boot entry pc. */
void mod_runtime_on_dispatch(uint32_t pc);
/* After a snapshot load: the main-executable writes again, as the boot check decided. */
void mod_runtime_on_savestate_loaded(void);
/* Writes the committed plan's disc patches that fall into one sector just read: raw 0 for the
 * 2048 user-data bytes, 1 for the 2352-byte raw sector. Never fails the read. */
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *data, int length);

/* ---- mod_runtime_plugins.cpp (the plugin interface: mods/mod_plugin_interface.h) ---- */
/* Calls every registered function-entry plugin whose guest address is pc. */
void psx_mod_function_entry(uint32_t *gpr, uint32_t pc);
/* The function-entry plugins registered. */
int psx_mod_function_entry_hooks(void);
/* After the commit: each plugin of the plan, in plan order, made current and activated. */
void mod_runtime_activate_plugins(void);
/* Once per VBlank: each committed plugin's VBlank callback. */
void mod_runtime_on_vblank(void);

#ifdef __cplusplus
}

#include <filesystem>
#include <string>

#include "launcher/launcher_mod_provider.h"

namespace FerruleV4 {

/* ---- mod_runtime.cpp ---- */
// Starts the runtime over a mods root for one game (its id, boot entry pc and executable): the
// packages scanned and the selections read. False with the store's message; the runtime is then
// inert (hooks do nothing, a commit succeeds doing nothing).
bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &exe_path, std::string *error);
// Resolves the selections against the disc, checks the plan and makes it the active one, saving
// the selections. All or nothing: a failure keeps the old plan and state.toml.
bool mod_runtime_commit(const std::filesystem::path &disc_path, std::string *error);
// A netplay session runs the game unmodified: the plans are dropped, the selections kept. Always true.
bool mod_runtime_clear_for_netplay(std::string *error);
// The derived disc to mount instead of the chosen one; empty for the chosen one.
std::filesystem::path mod_runtime_effective_disc_path();
// The active plan's fingerprint; empty when there is none.
std::string mod_runtime_fingerprint();
// The runtime's one provider table, which start-up hands to the launcher unchanged.
const LatticeLauncherCModProvider *mod_runtime_launcher_provider();

}  // namespace FerruleV4
#endif
#endif
