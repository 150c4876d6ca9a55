// Stand-in for app/disc_resolve (disc resolution) until it is built: the --disc value, else the
// disc chosen so far, when the file exists.
#include <filesystem>
#include <system_error>

#include "app/startup.h"

std::string resolve_disc_for_runtime(const std::string &disc_path, const std::string &disc_arg, const std::string &,
                                     const char *) {
  const std::string &path = disc_arg.empty() ? disc_path : disc_arg;
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) ? path : std::string();
}
