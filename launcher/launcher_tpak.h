// The Transfer Pak and solar sensor panels and the Transfer Pak modal. Main thread only.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

int avail_tpak(const LauncherModel *model);
int avail_solar(const LauncherModel *model);
void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *model, const LauncherTheme *theme);
void draw_tpak_modal(LauncherModel *model, const LauncherTheme &theme);
