// Stand-in for launcher/launcher_ng_capi (the launcher window) until it is built: the window cannot open.
#include <cstddef>

struct LatticeLauncherCSettings;
struct LatticeLauncherCGameInfo;

extern "C" {
void lattice_launcher_set_preserve_sdl(int) {}
int lattice_launcher_run_window(const char *, LatticeLauncherCSettings *, const LatticeLauncherCGameInfo *,
                                const char *, const char *, char *, size_t) {
  return 2;
}
// No launcher run recorded a relaunch.
int lattice_launcher_relaunch_exe(char *, size_t) { return 0; }
}
