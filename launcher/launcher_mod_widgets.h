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

// The search rule of the mod lists: an empty query matches; otherwise the query, ASCII case folded,
// within "name id author description".
bool mod_text_matches(const char *query, const LatticeLauncherCModPackage &package);
// The text and integer fields of an option; true in the frame a new value is committed into out
// (128 characters).
bool draw_mod_text_option(const LatticeLauncherCModOption &option, char *out);
bool draw_mod_integer_option(const LatticeLauncherCModOption &option, char *out);
