/* What compiled-in plugin code calls: the user's options and resources, guest memory, mod
 * memory, the display and the widescreen engine, and hooks on the entry of guest functions
 * (mods/mod_runtime_plugins.cpp). Main thread only. Compiles as C and C++. */
#ifndef FERRULE_MODS_MOD_PLUGIN_INTERFACE_H
#define FERRULE_MODS_MOD_PLUGIN_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 once guest dispatch has reached the game. */
int psx_mod_game_started(void);

/* The effective value of a package's feature option (the user's, else the default) as text with
 * its NUL; 1, or 0 with out empty before a commit, for an unknown or empty value, or one that does
 * not fit out_size. */
int psx_mod_option_value(const char *package_id, const char *feature_id, const char *option_id, char *out,
                         uint32_t out_size);
/* The path the user selected for a resource of the running plugin's feature, as UTF-8 with its
 * NUL; 1, or 0 with out empty outside an activation or VBlank callback, for no such resource or
 * no path, or one that does not fit. */
int psx_mod_current_resource_path(const char *resource_id, char *out, uint32_t out_size);

/* Guest memory through the bus, as the guest's loads and stores. */
uint32_t psx_mod_read_byte(uint32_t address);
uint32_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint32_t value);
void psx_mod_write_half(uint32_t address, uint32_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word of code written at run time: stored, and its page marked as code in RAM. */
void psx_mod_write_code_word(uint32_t address, uint32_t value);

/* Guest addresses in the mod memory and mod GPU-DMA regions (1 MiB each); 0 when none is left. */
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

/* The widescreen margin in pixels per side, and the current display's width and picture rows. */
int psx_mod_widescreen_x_margin(void);
uint32_t psx_mod_display_width(void);
uint32_t psx_mod_display_height(void);
/* Leaves the GPU packet at the guest address out of the widescreen engine's UI squeeze; 1. */
int psx_mod_widescreen_exclude_auto_ui_primitive(uint32_t address);

/* Called with the 32 guest registers (r0 first; the callback may change them) and the pc each
 * time interpreted guest code enters the function at address. */
typedef void (*PsxModFunctionEntryFn)(uint32_t *gpr, uint32_t pc);
/* 1, or 0 for an empty id, address 0, no callback, or an id already hooked at that address.
 * Hooks stay until the process ends. */
int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, PsxModFunctionEntryFn callback);

#ifdef __cplusplus
}
#endif
#endif
