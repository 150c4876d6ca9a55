// The Mods view's two pages: the features and the installed packages. Main thread only.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

void draw_mod_features(LauncherModel *model, const LauncherTheme &theme);
void draw_mod_packages(LauncherModel *model, const LauncherTheme &theme);
