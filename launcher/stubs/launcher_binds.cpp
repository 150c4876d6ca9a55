// Stand-in for launcher/launcher_binds (the binding stores) until it is built: nothing is kept.
#include "launcher/launcher_ng_capi.h"

extern "C" void launcher_binds_load(LauncherModel *, const char *, const char *) {}
