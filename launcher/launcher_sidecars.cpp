// The setup sidecars rom.cfg, disc.cfg and bios.cfg: the game file, the disc set and the BIOS for
// the next start, written in every folder where they are looked for, then handed to the host.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "platform/platform.h"

namespace {

constexpr size_t kSidecarPathLimit = 1100;  // a path of this many characters or more is not written
constexpr size_t kDiscListLimit = 4159;     // a longer multi-disc list falls back to the game file
constexpr size_t kRelaunchDirLimit = 1023;

const char *const kSidecars[3] = {"rom.cfg", "disc.cfg", "bios.cfg"};

// The slot path as the sidecars give it: the chosen path, else the default path, else empty.
const char *slot_path(const LauncherModel &m, int i) {
  if (m.disc_paths[i][0])
    return m.disc_paths[i];
  const char *d = m.disc_roster[i].default_path;
  return d ? d : "";
}

std::string disc_value(const LauncherModel &m) {
  const std::string game = m.rom_set ? m.rom_path : "";
  if (m.disc_count < 2)
    return game;
  std::string list;
  bool any_readable = false;
  for (int i = 0; i < m.disc_count; ++i) {
    if (i)
      list += '\n';
    list += slot_path(m, i);
    any_readable = any_readable || launcher_setup::file_readable(slot_path(m, i));
  }
  return list.size() > kDiscListLimit || !any_readable ? game : list;
}

void write_all(const char *dir, const char *const values[3]) {
  for (int k = 0; k < 3; ++k)
    lm_write_sidecar_in_dir(dir, kSidecars[k], values[k]);
}

// The folder part of path (before its last separator); empty when it has none after its first
// character.
std::string folder_of(const char *path, size_t limit) {
  const char *sep = std::strrchr(path, PLAT_PATH_SEP);
  if (!sep || sep == path)
    return std::string();
  const size_t n = static_cast<size_t>(sep - path);
  return n > limit ? std::string() : std::string(path, n);
}

}  // namespace

extern "C" {

void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value) {
  if (!name || !name[0])
    return;
  std::string path;
  if (dir && dir[0]) {
    path = dir;
    if (path.back() != PLAT_PATH_SEP)
      path += PLAT_PATH_SEP;
  }
  path += name;
  if (path.size() >= kSidecarPathLimit)
    return;
  if (!value || !value[0]) {
    std::remove(path.c_str());
    return;
  }
  const std::string line = std::string(value) + "\n";
  if (const int e = plat_write_file_atomic(path.c_str(), line.data(), line.size()))
    std::fprintf(stderr, "ferrule: cannot write %s: %s\n", path.c_str(), std::strerror(e));
}

int32_t lm_persist_setup_sidecars(const LauncherModel *m) {
  char exe[PLAT_PATH_MAX];
  const size_t exe_len = plat_exe_path(exe, sizeof exe);
  const std::string exe_dir = exe_len ? folder_of(exe, PLAT_PATH_MAX) : std::string();
  if (!m) {
    const char *const none[3] = {nullptr, nullptr, nullptr};
    write_all(nullptr, none);
    if (!exe_dir.empty())
      write_all(exe_dir.c_str(), none);
    return 0;
  }
  const std::string disc = disc_value(*m);
  const char *bios = m->bios_select_offered ? m->settings.bios_path : "";
  const char *const values[3] = {m->rom_set ? m->rom_path : "", disc.c_str(), bios};
  write_all(nullptr, values);
  if (!exe_dir.empty())
    write_all(exe_dir.c_str(), values);
  if (m->relaunch_exe[0]) {
    const std::string dir = folder_of(m->relaunch_exe, kRelaunchDirLimit);
    if (!dir.empty())
      write_all(dir.c_str(), values);
  }
  if (m->disc_count >= 2 && m->persist_discs) {
    const char *paths[8];
    const int n = m->disc_count < 8 ? m->disc_count : 8;
    for (int i = 0; i < n; ++i)
      paths[i] = slot_path(*m, i);
    return m->persist_discs(m->setup_user, paths, n, bios);
  }
  if (m->persist_setup)
    return m->persist_setup(m->setup_user, values[0], bios);
  return 0;
}

}  // extern "C"
