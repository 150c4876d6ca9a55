// Stand-in for app/runtime_files (files beside the executable and notices) until it is built: the
// executable's folder and warnings on stderr.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/startup.h"

std::string exe_dir_from_argv(const char *argv0) {
  std::error_code ec;
  {
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
      return self.parent_path().string();
  }
  const auto p = std::filesystem::absolute(argv0 ? argv0 : "", ec);
  return ec ? std::string() : p.parent_path().string();
}

void launcher_warning(const char *title, const std::string &text) {
  std::fprintf(stderr, "%s: %s\n", title, text.c_str());
}
