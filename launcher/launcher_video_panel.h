// The settings view's video panel. Main thread only, inside the launcher's ImGui frame.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

void panel_video_draw(LauncherModel *model, const LauncherTheme *theme);
