// Derived discs: a plan's VCDIFF patch of the whole image, decoded once by the trusted xdelta3
// program into the mods root's cache under the plan's fingerprint, verified, and mounted instead
// of the chosen image.
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "core/env_switches.h"
#include "mods/mod_runtime_internal.h"
#include "platform/platform.h"

namespace FerruleV4 {

namespace fs = std::filesystem;

namespace {

// A regular file of exactly size bytes.
bool file_has_size(const fs::path &p, uint64_t size) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  const uintmax_t n = fs::file_size(p, ec);
  return !ec && n == size;
}

void remove_quietly(const fs::path &p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// FERRULE_XDELTA3 when set and not empty, else xdelta3 in the folder that holds the mods root
// (the executable's).
fs::path decoder_path(const fs::path &mods_root) {
  if (const char *chosen = psx_env_text(PSX_ENV_FERRULE_XDELTA3)) return fs::path(chosen);
  return mods_root.parent_path() / ("xdelta3" PLAT_EXE_SUFFIX);
}

// Runs the decoder over source and patch into output, from an argument vector with no
// descriptor of ours inherited, and waits for it however long it takes. The exit code, or -1
// with the reason in errno when it could not be started.
int run_decoder(const fs::path &decoder, const fs::path &source, const fs::path &patch, const fs::path &output) {
  // A name without a folder would be looked up on PATH: this one was found beside us.
  std::string program = decoder.string();
  if (program.find('/') == std::string::npos) program = "./" + program;
  const std::string src = source.string(), pat = patch.string(), out = output.string();
  const char *const argv[] = {program.c_str(), "-f", "-n", "-d", "-s", src.c_str(), pat.c_str(), out.c_str(), nullptr};
  plat_process_opts opts{};
  opts.isolate = 1;
  plat_process *p = plat_process_start(argv, &opts, nullptr, 0);
  if (!p) return -1;
  int status = 1;  // when the exit cannot be read
  if (!plat_process_wait(p, -1, &status)) status = 1;
  plat_process_free(p);
  return status;
}

// The decoder's output file, made empty and locked (flock) by this process until it is renamed
// or removed; the lock goes with the process.
struct TempLock {
  int fd;
  explicit TempLock(const fs::path &p) : fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) {
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~TempLock() {
    if (fd >= 0) ::close(fd);
  }
  TempLock(const TempLock &) = delete;
  TempLock &operator=(const TempLock &) = delete;
};

}  // namespace

bool materialize_derived_disc(RuntimeMods &mods, const ModResolution &plan, fs::path &out, std::string *error) {
  out.clear();
  if (plan.derived_discs.empty()) return true;
  const ModResolution::DerivedDisc &d = plan.derived_discs.front();

  std::string digest, ignored;
  if (!sha256_file(d.patch, digest, &ignored) || digest != d.patch_sha256)
    return mod_fail(error, d.package + ": derived-disc patch checksum failed");

  const fs::path cache_dir = mods.manager.root / "cache";
  const fs::path cache_file = cache_dir / (plan.fingerprint + ".bin");
  // A cached image is trusted by its name and size.
  if (file_has_size(cache_file, d.output_size)) {
    out = cache_file;
    return true;
  }

  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) return mod_fail(error, "cannot create derived-disc cache: " + ec.message());

  const fs::path decoder = decoder_path(mods.manager.root);
  if (!fs::is_regular_file(decoder, ec))
    return mod_fail(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + mod_path_utf8(decoder));

  std::string why;
  const fs::path source = raw_image_path(mods.source_disc, &why);
  if (source.empty()) return mod_fail(error, why);

  // What decodes that were killed left goes (this process's own name is made afresh). The
  // temporary is held locked while the decoder fills it, so no other process takes it for one.
  plat_remove_stale_temps_marked(cache_dir.c_str(), ".tmp.", [](const char *) { return 1; });
  const fs::path temporary = cache_dir / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
  remove_quietly(temporary);
  TempLock lock(temporary);
  std::printf("ferrule: building derived disc for %s...\n", d.package.c_str());
  std::fflush(stdout);

  const int code = run_decoder(decoder, source, d.patch, temporary);
  if (code < 0) {
    const int reason = errno;
    remove_quietly(temporary);
    return mod_fail(error, "cannot start trusted xdelta3 decoder (system error " + std::to_string(reason) + ")");
  }
  if (code != 0) {
    remove_quietly(temporary);
    return mod_fail(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(unsigned(code)));
  }
  if (!file_has_size(temporary, d.output_size)) {
    remove_quietly(temporary);
    return mod_fail(error, d.package + ": derived disc has the wrong output size");
  }
  if (!sha256_file(temporary, digest, &ignored) || digest != d.output_sha256) {
    remove_quietly(temporary);
    return mod_fail(error, d.package + ": derived disc checksum failed");
  }
  // rename replaces a cache file of another size in one step; when it fails, the one there stays.
  fs::rename(temporary, cache_file, ec);
  if (ec) {
    remove_quietly(temporary);
    return mod_fail(error, "cannot publish derived-disc cache: " + ec.message());
  }
  std::printf("ferrule: cached derived disc %s\n", mod_path_utf8(cache_file).c_str());
  out = cache_file;
  return true;
}

}  // namespace FerruleV4
