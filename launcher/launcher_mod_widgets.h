// The mod widgets shared by the Mods view's pages and the lobby's mods popup: the author line, one
// option of a feature, all features on or off, and the Features list order. Main thread only.
#pragma once

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

// One row of the Features list: the feature's index in the provider's list and a copy of its record.
struct ModFeatureListItem {
  int index;
  LatticeLauncherCModFeature feature;
};

void draw_linkified_mod_author(const char *author, const LatticeLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme);
void draw_mod_feature_option(LauncherModel *model, const LatticeLauncherCModFeature &feature,
                             const LatticeLauncherCModOption &option);
void set_all_mod_features(LauncherModel *model, bool enable);
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
