// The product reads its PSX_* switches only through the switch table (core/env_switches), once per
// process: no other source calls getenv with such a name or with a name it does not spell out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = FERRULE_SOURCE_DIR;

// Files that read a variable named by their caller: the table itself, the function-trace arming
// that tests point at a variable of their own, and the code-generation host's helpers, whose
// configuration record and toolchain name their variables (none of them PSX_*).
bool reads_any_name(const std::string &rel) {
  return rel == "core/env_switches.cpp" || rel == "debug/fntrace.cpp" || rel == "app/codegen_util.h";
}

TEST(EnvReads, OnlyTheSwitchTableReadsPsxSwitches) {
  const std::regex call(R"(getenv\s*\(\s*([^)]*)\))");
  std::string findings;
  for (const char *folder : {"app", "config", "core", "cdrom", "debug", "frontend", "gpu", "launcher", "mods",
                             "platform", "ramcode", "render", "spu"}) {
    for (const auto &e : fs::recursive_directory_iterator(kRoot / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".c" && ext != ".h"))
        continue;
      const std::string rel = fs::relative(e.path(), kRoot).generic_string();
      std::ifstream in(e.path());
      std::string line;
      for (int n = 1; std::getline(in, line); ++n) {
        for (std::sregex_iterator m(line.begin(), line.end(), call), end; m != end; ++m) {
          const std::string arg = (*m)[1];
          const bool literal = !arg.empty() && arg.front() == '"';
          if ((literal && arg.rfind("\"PSX_", 0) == 0) || (!literal && !reads_any_name(rel)))
            findings += rel + ":" + std::to_string(n) + ": " + line + "\n";
        }
      }
    }
  }
  EXPECT_TRUE(findings.empty()) << findings << "Give the switch a row in core/env_switches.cpp and read it with psx_env.";
}

} // namespace
