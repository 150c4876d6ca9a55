// The other console profiles' features: Transfer Pak slots with the host's verdicts, the
// cartridge save's import and clearing with a backup, MSU-1, the solar sensor, the display
// extras, the light gun's options and the game's password in its text file or save record.
// Every file the user keeps is replaced through a temporary file; failures go to standard error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "platform/platform.h"

using launcher_setup::copy_text;

namespace {

// The password record in the save file: tag, zero, version, 12 digits 1..8, check byte.
constexpr char kLmZolPassMagic[7] = {'Z', 'O', 'L', 'P', 'A', 'S', 'S'};
constexpr size_t kPassRecordSize = 22;
constexpr int kPassDigits = 12;

// Stores path into a 512-byte field; a path the field would cut names another file and is
// refused, leaving the field as it was.
template <size_t N> bool store_path(char (&dst)[N], const char *path) {
  if (path && std::strlen(path) >= N) return false;
  copy_text(dst, path);
  return true;
}

bool tpak_slot(const LauncherModel *m, int32_t s) { return m && s >= 0 && s < m->tpak_slots && s < 4; }

// Copies the save at path to path + ".bak" first: true when there was none or the copy is written.
bool back_up(const char *path) {
  std::vector<uint8_t> old;
  const int e = launcher_setup::read_whole_file(path, old);
  if (e == ENOENT) return true;
  const std::string bak = std::string(path) + ".bak";
  if (e || plat_write_file_atomic(bak.c_str(), old.data(), old.size()) != 0) {
    std::fprintf(stderr, "launcher: cannot back up %s to %s\n", path, bak.c_str());
    return false;
  }
  return true;
}

bool write_user_file(const char *path, const void *data, size_t n) {
  if (plat_write_file_atomic(path, data, n) == 0) return true;
  std::fprintf(stderr, "launcher: cannot write %s\n", path);
  return false;
}

// Trims spaces and tabs at both ends and keeps what the field holds.
template <size_t N> void store_trimmed(char (&dst)[N], const char *text) {
  const char *b = text ? text : "";
  while (*b == ' ' || *b == '\t') ++b;
  size_t n = std::strlen(b);
  while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\t')) --n;
  n = std::min(n, N - 1);
  std::memcpy(dst, b, n);
  dst[n] = 0;
}

uint8_t pass_check(const uint8_t *d) {
  unsigned h = d[0] ^ 0x9Au;
  for (int i = 1; i < kPassDigits; ++i) h = ((h * 33u) ^ d[i]) & 0xFFu;
  return static_cast<uint8_t>(h);
}

// The 12 digits of a password text: "1".."8" in order; blanks and "-" skipped; anything else,
// a thirteenth digit or fewer than twelve reject it.
bool parse_password(const char *text, uint8_t (&d)[kPassDigits]) {
  int n = 0;
  for (const char *p = text; *p; ++p) {
    if (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == '-') continue;
    if (*p < '1' || *p > '8' || n == kPassDigits) return false;
    d[n++] = static_cast<uint8_t>(*p - '0');
  }
  return n == kPassDigits;
}

void reload_from_record(LauncherModel *m) {
  FILE *f = plat_fopen_regular(m->password_save_path);
  if (!f) return;
  uint8_t r[kPassRecordSize];
  const bool seek_ok = m->password_save_offset <= 0 || std::fseek(f, m->password_save_offset, SEEK_SET) == 0;
  const bool whole = seek_ok && std::fread(r, 1, sizeof r, f) == sizeof r;
  std::fclose(f);
  if (!whole || std::memcmp(r, kLmZolPassMagic, 7) != 0 || r[7] != 0 || r[8] != 1) return;
  const uint8_t *d = r + 9;
  for (int i = 0; i < kPassDigits; ++i)
    if (d[i] < 1 || d[i] > 8) return;
  if (r[21] != pass_check(d)) return;
  std::snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
                d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_from_text(LauncherModel *m) {
  FILE *f = std::fopen(m->password_path, "r");
  if (!f) return;
  if (!std::fgets(m->password_text, sizeof m->password_text, f)) m->password_text[0] = 0;
  std::fclose(f);
  size_t n = std::strlen(m->password_text);
  while (n > 0 && (m->password_text[n - 1] == '\n' || m->password_text[n - 1] == '\r')) m->password_text[--n] = 0;
}

// Writes the record into the save file, grown with zeros to the size the game expects; a file
// that is there but cannot be read is left alone.
void commit_record(LauncherModel *m, const uint8_t (&d)[kPassDigits]) {
  const size_t offset = m->password_save_offset > 0 ? static_cast<size_t>(m->password_save_offset) : 0;
  size_t required = m->password_save_size > 0 ? static_cast<size_t>(m->password_save_size) : 2048;
  required = std::max(required, offset + kPassRecordSize);
  std::vector<uint8_t> file;
  const int e = launcher_setup::read_whole_file(m->password_save_path, file);
  if (e && e != ENOENT) {
    std::fprintf(stderr, "launcher: cannot read %s\n", m->password_save_path);
    return;
  }
  if (file.size() < required) file.resize(required, 0);
  uint8_t *r = file.data() + offset;
  std::memcpy(r, kLmZolPassMagic, 7);
  r[7] = 0;
  r[8] = 1;
  std::memcpy(r + 9, d, kPassDigits);
  r[21] = pass_check(d);
  write_user_file(m->password_save_path, file.data(), file.size());
}

}  // namespace

namespace launcher_setup {

int read_whole_file(const char *path, std::vector<uint8_t> &out) {
  out.clear();
  if (!path || !path[0]) return ENOENT;
  FILE *f = plat_fopen_regular(path);
  if (!f) return errno ? errno : EIO;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? EIO : 0;
}

void reverify_tpak(LauncherModel &m, int s) {
  std::memset(&m.tpak_verdict[s], 0, sizeof m.tpak_verdict[s]);
  m.tpak_verified[s] = false;
  const char *rom = m.settings.tpak_rom_path[s];
  if (!m.tpak_verify || !rom[0]) return;
  LatticeLauncherCTpakVerify v{};
  const char *save = m.settings.tpak_save_path[s];
  if (m.tpak_verify(rom, save[0] ? save : nullptr, &v)) {
    m.tpak_verdict[s] = v;
    m.tpak_verified[s] = true;
  }
}

}  // namespace launcher_setup

extern "C" {

void launcher_model_set_tpak_rom(LauncherModel *m, int32_t s, const char *path) {
  if (!tpak_slot(m, s) || !store_path(m->settings.tpak_rom_path[s], path)) return;
  if (m->settings.tpak_rom_path[s][0]) m->settings.tpak_enabled[s] = 1;
  launcher_setup::reverify_tpak(*m, s);
}

void launcher_model_set_tpak_save(LauncherModel *m, int32_t s, const char *path) {
  if (!tpak_slot(m, s) || !store_path(m->settings.tpak_save_path[s], path)) return;
  launcher_setup::reverify_tpak(*m, s);
}

void launcher_model_clear_tpak(LauncherModel *m, int32_t s) {
  if (!tpak_slot(m, s)) return;
  m->settings.tpak_rom_path[s][0] = m->settings.tpak_save_path[s][0] = 0;
  m->settings.tpak_enabled[s] = 0;
  launcher_setup::reverify_tpak(*m, s);
}

int32_t launcher_model_tpak_enabled(const LauncherModel *m, int32_t s) {
  if (!tpak_slot(m, s)) return 0;
  const int32_t e = m->settings.tpak_enabled[s];
  return e > 0 || (e == 0 && m->settings.tpak_rom_path[s][0]);
}

void launcher_model_toggle_tpak(LauncherModel *m, int32_t s) {
  if (tpak_slot(m, s)) m->settings.tpak_enabled[s] = launcher_model_tpak_enabled(m, s) ? -1 : 1;
}

void launcher_model_import_sram(LauncherModel *m, const char *file) {
  if (!m || !m->sram_path || !m->sram_path[0] || !file || !file[0]) return;
  // Read whole first: importing the save onto itself then rewrites the same bytes.
  std::vector<uint8_t> data;
  if (launcher_setup::read_whole_file(file, data) != 0) {
    std::fprintf(stderr, "launcher: cannot read %s\n", file);
    return;
  }
  if (back_up(m->sram_path)) write_user_file(m->sram_path, data.data(), data.size());
}

void launcher_model_clear_sram(LauncherModel *m) {
  if (!m || !launcher_setup::file_readable(m->sram_path) || !back_up(m->sram_path)) return;
  if (std::remove(m->sram_path) != 0) std::fprintf(stderr, "launcher: cannot delete %s\n", m->sram_path);
}

void launcher_model_toggle_msu1(LauncherModel *m) {
  if (m && m->msu1_offered) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *dir) {
  if (m) store_path(m->settings.msu1_dir, dir);
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text) {
  if (m && m->solar_offered) store_trimmed(m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text) {
  if (m && m->solar_offered) store_trimmed(m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel *m, int32_t source) {
  if (m && m->solar_offered) m->settings.solar_source = source != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int32_t step) {
  if (m && m->solar_offered) m->settings.solar_manual_step = std::clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int32_t watts) {
  if (m && m->solar_offered) m->settings.solar_full_sun = std::clamp(watts, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m && m->integer_scale_offered) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m && m->hdpack_offered) m->settings.hdpack_enabled = !m->settings.hdpack_enabled;
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *dir) {
  if (m) store_path(m->settings.hdpack_dir, dir);
}

void launcher_model_toggle_zapper_mouse(LauncherModel *m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse = !m->zapper_mouse;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_crosshair = !m->zapper_crosshair;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_password_reload(LauncherModel *m) {
  if (!m) return;
  m->password_text[0] = 0;
  if (m->password_save_path && m->password_save_path[0]) reload_from_record(m);
  else if (m->password_path && m->password_path[0]) reload_from_text(m);
}

void launcher_model_password_commit(LauncherModel *m, const char *text) {
  if (!m) return;
  if (!m->password_save_path || !m->password_save_path[0]) {
    if (!m->password_path || !m->password_path[0]) return;
    const std::string line = std::string(text ? text : "") + "\n";
    write_user_file(m->password_path, line.data(), line.size());
    launcher_model_password_reload(m);
    return;
  }
  uint8_t d[kPassDigits];
  if (!text || !text[0] || !parse_password(text, d)) return;
  commit_record(m, d);
  launcher_model_password_reload(m);
}
}
