// Stand-in for the shared mod widgets until the Mods view's packages panel is built: nothing drawn,
// nothing changed; the list order is the provider's.
#include "launcher/launcher_mod_widgets.h"

void draw_linkified_mod_author(const char *, const LatticeLauncherCModAuthorLink *, int, const LauncherTheme &) {}
void draw_mod_feature_option(LauncherModel *, const LatticeLauncherCModFeature &, const LatticeLauncherCModOption &) {}
void set_all_mod_features(LauncherModel *, bool) {}
bool mod_feature_less(const ModFeatureListItem &, const ModFeatureListItem &) { return false; }
