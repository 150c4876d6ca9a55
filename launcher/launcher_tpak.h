// The Transfer Pak and solar sensor panels and the Transfer Pak modal. Main thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

int avail_tpak(const LauncherModel *model);
int avail_solar(const LauncherModel *model);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_tpak_modal(LauncherModel *model, const LauncherTheme &theme);
// One slot's tile: heading, cartridge picture, caption and its button; a click asks for the modal.
void draw_tpak_tile(LauncherModel *model, const LauncherTheme &theme, int slot);
// The width of each of n tiles side by side in avail pixels with gap between them.
float tpak_tile_width(float avail, float gap, int n);
// Which of the five cartridge pictures a slot shows: its verified colour 1..4, else 0 (empty).
int tpak_cart_index(const LauncherModel *model, int slot);
// The tile's and modal's caption (verified title, else file name) and the modal's trainer line.
const char *tpak_caption(const LauncherModel *model, int slot);
void tpak_trainer_line(const LauncherModel *model, int slot, char *buf, size_t size);
// The full-sun value the slider shows: 900 while none is stored.
int solar_full_sun_shown(const LauncherModel *model);
// The slot a tile asked the modal for this frame (-1 none) and the slot the open modal shows.
extern int g_tpak_open_req, g_tpak_modal_slot;
