// Saving the files the user cares about: a temporary file beside the target, renamed over it.
#include "config/config_internal.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace FerruleV4 {

bool write_config_file(const std::filesystem::path &path, const std::string &text) {
  const int err = plat_write_file_atomic(path.string().c_str(), text.data(), text.size());
  if (err == 0) return true;
  std::fprintf(stderr, "ferrule: cannot save %s: %s\n", path.string().c_str(), std::strerror(err));
  return false;
}

}  // namespace FerruleV4
