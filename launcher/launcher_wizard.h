// The first-run setup wizard. Main thread only, inside the launcher's ImGui frame.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

void draw_setup_wizard_modal(LauncherModel *model, const LauncherTheme &theme);
