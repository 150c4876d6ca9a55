// A small program the sidecar tests copy into a folder of their own and run there, so that the
// executable's folder the sidecars go to is a temporary one. Arguments, each optional:
//   rom=PATH bios=PATH relaunch=PATH no-bios-choice disc=PATH (one per roster slot, in order)
// It builds the model from them and writes the sidecars once; the status is the host result.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_fixture.h"

int main(int argc, char **argv) {
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  LatticeLauncherCSettings s = launcher_test::valid_settings();
  std::vector<std::string> discs;
  const char *rom = nullptr, *relaunch = "";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("rom=", 0) == 0)
      rom = argv[i] + 4;
    else if (a.rfind("bios=", 0) == 0)
      std::snprintf(s.bios_path, sizeof s.bios_path, "%s", argv[i] + 5);
    else if (a.rfind("relaunch=", 0) == 0)
      relaunch = argv[i] + 9;
    else if (a == "no-bios-choice")
      g.bios_choice = 0;
    else if (a.rfind("disc=", 0) == 0)
      discs.push_back(a.substr(5));
  }
  std::vector<LatticeLauncherCDiscEntry> roster;
  for (const std::string &d : discs)
    roster.push_back({0, nullptr, d.c_str()});
  g.discs = roster.data();
  g.disc_count = static_cast<int32_t>(roster.size());
  static LauncherModel m;
  launcher_model_init(&m, &s, &g, rom);
  std::snprintf(m.relaunch_exe, sizeof m.relaunch_exe, "%s", relaunch);
  return lm_persist_setup_sidecars(&m);
}
