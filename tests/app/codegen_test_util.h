// Helpers of the code-generation host's tests: the host configuration they run under and files
// written with a mode.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/ferrule_codegen_host.h"
#include "tests/support/test_support.h"

namespace codegentest {

inline const CodegenConfig kCfg = {"Test Game", "ORRERY_PROJECT_ROOT", "ORRERY_BUILD_DIR", "ORRERY_FORCE_SETUP",
                                   "ferrule/ferrule_cli.py", "game.toml", "game.toml", nullptr, "build-release",
                                   "ferrule", "ferrule", nullptr, nullptr, nullptr};

inline void put(const std::string &path, const std::string &text, int mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testsupport::write_text(path, text);
  chmod(path.c_str(), mode);
}

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace codegentest
