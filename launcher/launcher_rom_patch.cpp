// The ROM patch of the Mods view, prepared before Play into a cache file named by the digests of
// the game file and the patch, and the MSU-1 patch offered for the chosen game file.
#include "launcher/launcher_rom_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ips_patch.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/sha1.h"

using launcher_setup::copy_text;

namespace {

// Applies patches to the game file in memory and writes the result beside it or into a cache
// directory. Both routes read the two files whole, hold the patched image in an owning struct and
// publish it through a temporary file, so that the final name appears only after a complete write.
// Choosing, clearing or toggling the patch drops the prepared cache path and digest, since they
// describe an earlier choice. Preparation has to run after the game file is verified and fills
// them in again. The MSU-1 route instead makes its patched copy the model's game file.
bool is_sep(char c) { return c == '/' || c == '\\'; }

bool read_whole(const char *path, std::vector<uint8_t> &out) { return launcher_setup::read_whole_file(path, out) == 0; }

// The patched image, owned.
struct Patched {
  // Filled through the out parameters of the patch functions and released with std::free, also on
  // early returns. It must not be copied, because the copy would hold the same pointer and free it
  // again.
  uint8_t *data = nullptr;
  size_t size = 0;
  ~Patched() { std::free(data); }
};

std::string sha1_hex(const uint8_t *data, size_t n) {
  uint8_t d[20];
  // 40 hexadecimal digits and the terminator.
  char hex[41];
  trellis_sha1_compute(data, n, d);
  trellis_sha1_hex(d, hex);
  return hex;
}

// The game file's extension, dot included, when it has one of at most 12 characters; else ".rom".
std::string cache_extension(const char *rom) {
  // Only the last path component is searched, so a dot in a directory name is not taken for an
  // extension: roms.v1/game gives .rom.
  const char *name = rom;
  for (const char *p = rom; *p; ++p)
    if (is_sep(*p)) name = p + 1;
  const char *dot = std::strrchr(name, '.');
  return dot && std::strlen(dot) <= 12 ? dot : ".rom";
}

// Always returns false, so a caller can record the status and return 0 in one statement.
bool fail(LauncherModel *m, const char *status) {
  copy_text(m->rom_patch_status, status);
  return false;
}

void clear_prepared(LauncherModel *m) {
  m->rom_patch_cache_path[0] = 0;
  m->rom_patch_result_sha1[0] = 0;
}

enum PublishResult { kPublished, kCannotCreate, kShortWrite, kCannotRename };

// Writes data to path through path + ".tmp", which never stays behind.
PublishResult publish(const std::string &path, const uint8_t *data, size_t n) {
  // The temporary file lies in the same directory, which keeps the rename within one file system.
  const std::string tmp = path + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f) return kCannotCreate;
  const bool wrote = std::fwrite(data, 1, n, f) == n;
  // fclose comes first in the test so that the file is closed even after a short write. Its result
  // counts too, because buffered data may fail to reach the disk only at this point.
  if (std::fclose(f) != 0 || !wrote) {
    std::remove(tmp.c_str());
    return kShortWrite;
  }
  // rename replaces an existing file in one step here.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return kCannotRename;
  }
  return kPublished;
}

}  // namespace

extern "C" {

void launcher_model_set_rom_patch(LauncherModel *m, const char *path) {
  if (!m || !m->rom_patch_offered) return;
  // A longer path would be cut into the name of another file.
  if (path && std::strlen(path) >= sizeof m->settings.rom_patch_path) return;
  copy_text(m->settings.rom_patch_path, path);
  // Choosing a non-empty path also switches patching on; an empty one leaves it off.
  m->settings.rom_patch_enabled = m->settings.rom_patch_path[0] != 0;
  clear_prepared(m);
  m->rom_patch_status[0] = 0;
}

// Works even when no patch is offered, so stale settings can still be removed.
void launcher_model_clear_rom_patch(LauncherModel *m) {
  if (!m) return;
  LatticeLauncherCSettings &s = m->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.rom_patch_source_path[0] = s.rom_patch_sha1[0] = s.rom_patch_crc[0] = 0;
  clear_prepared(m);
  m->rom_patch_status[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel *m) {
  if (!m || !m->rom_patch_offered) return;
  if (m->settings.rom_patch_path[0]) {
    m->settings.rom_patch_enabled = !m->settings.rom_patch_enabled;
    clear_prepared(m);
  } else {
    // With no patch chosen, the toggle cannot turn patching on; it forces the setting off and says
    // why.
    m->settings.rom_patch_enabled = 0;
    copy_text(m->rom_patch_status, "Select a patch file first.");
  }
}

// Returns 1 when there is nothing to patch as well as on success, so a caller reads the cache path
// to tell the two apart.
int launcher_model_prepare_rom_patch(LauncherModel *m) {
  if (!m) return 1;
  LatticeLauncherCSettings &s = m->settings;
  if (!m->rom_patch_offered || !s.rom_patch_enabled) {
    clear_prepared(m);
    // With patching off, the source path still follows the current game file, while the digests
    // are emptied.
    copy_text(s.rom_patch_source_path, m->rom_path);
    s.rom_patch_sha1[0] = s.rom_patch_crc[0] = 0;
    return 1;
  }
  if (!launcher_model_rom_verified(m) || !m->rom_sha1_hex[0])
    return fail(m, "The source ROM must verify before applying a patch.");
  const char *dir = m->rom_patch_cache_dir;
  if (!s.rom_patch_path[0] || !dir || !dir[0]) return fail(m, "Patch file or cache directory is unavailable.");
  std::vector<uint8_t> rom, patch;
  if (!read_whole(m->rom_path, rom) || !read_whole(s.rom_patch_path, patch))
    return fail(m, "Could not read the source ROM or patch file.");
  Patched out;
  if (!rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out.data, &out.size))
    return fail(m, "Patch rejected: wrong source, invalid data, or checksum failure.");
  const std::string patch_sha1 = sha1_hex(patch.data(), patch.size());
  // The digest is taken from the patched image, not from the patch, and must equal the expected
  // one when the model carries it.
  const std::string image_sha1 = sha1_hex(out.data, out.size);
  const char *expected = m->rom_patch_expected_sha1;
  if (expected && expected[0] && image_sha1 != expected)
    return fail(m, "This executable was built for a different patch release.");
  std::snprintf(s.rom_patch_crc, sizeof s.rom_patch_crc, "%08x",
                static_cast<unsigned>(trellis_crc32_compute(out.data, out.size)));
  const size_t dl = std::strlen(dir);
  const char *sep = is_sep(dir[dl - 1]) ? "" : "/";
  // The digests of both inputs form the name, so another patch or another game file gets its own
  // cache entry, as in dir/romdigest-patchdigest.sfc.
  const std::string name =
      std::string(dir) + sep + m->rom_sha1_hex + "-" + patch_sha1 + cache_extension(m->rom_path);
  // A name as long as the buffer is refused too, since the terminator needs the last byte.
  if (name.size() >= sizeof m->rom_patch_cache_path) return fail(m, "The patched-ROM cache path is too long.");
  switch (publish(name, out.data, out.size)) {
    case kPublished: break;
    case kCannotRename: return fail(m, "Could not publish the patched-ROM cache.");
    default: return fail(m, "Could not write the patched-ROM cache.");
  }
  // The cache path is stored only after publishing succeeded, so it never names a file that this
  // call failed to write.
  copy_text(m->rom_patch_cache_path, name.c_str());
  copy_text(m->rom_patch_result_sha1, image_sha1.c_str());
  copy_text(s.rom_patch_sha1, image_sha1.c_str());
  copy_text(s.rom_patch_source_path, m->rom_path);
  copy_text(m->rom_patch_status, "Patch prepared and checksum-verified.");
  return 1;
}

void launcher_model_apply_msu1_patch(LauncherModel *m) {
  if (!m || !m->msu1_patch_offer || !m->rom_set || !m->msu1_patch_path || !m->msu1_patch_path[0]) return;
  std::vector<uint8_t> rom, patch;
  if (!read_whole(m->rom_path, rom) || !read_whole(m->msu1_patch_path, patch)) return;
  Patched out;
  if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out.data, &out.size)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  // dir/game.sfc gives dir/game.msu1.sfc.
  const std::string rom_path = m->rom_path;
  size_t base = 0;
  for (size_t i = 0; i < rom_path.size(); ++i)
    if (is_sep(rom_path[i])) base = i + 1;
  const size_t dot = rom_path.rfind('.');
  // A dot before the last separator belongs to a directory. For dir.v2/game the stem is the whole
  // path, and the result is dir.v2/game.msu1.
  const size_t stem_end = dot != std::string::npos && dot >= base ? dot : rom_path.size();
  const std::string name = rom_path.substr(0, stem_end) + ".msu1" + rom_path.substr(stem_end);
  // The copy becomes the game file, whose path holds 511 characters: a longer name would be cut
  // into another file's.
  if (name.size() >= sizeof m->rom_path) {
    std::fprintf(stderr, "launcher: cannot write %s\n", name.c_str());
    return;
  }
  // Through a temporary name, so that a short write leaves no truncated copy.
  const PublishResult r = publish(name, out.data, out.size);
  if (r != kPublished) {
    // Both formats take exactly one string, the target name.
    std::fprintf(stderr, r == kShortWrite ? "launcher: short write to %s\n" : "launcher: cannot write %s\n",
                 name.c_str());
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", name.c_str());
  m->msu1_patch_dismissed = true;
  launcher_model_set_rom(m, name.c_str());
}

// Without an open offer this changes nothing, so the dismissed mark is not set early.
void launcher_model_skip_msu1_patch(LauncherModel *m) {
  if (m && m->msu1_patch_offer) {
    m->msu1_patch_offer = false;
    m->msu1_patch_dismissed = true;
  }
}
}
