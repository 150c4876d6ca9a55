// Helpers of the report tests: read and parse a JSON report, run code in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

#include "tests/debug/json_lite.h"
#include "tests/support/test_support.h"

namespace debugtest {

// Parses the file; a failed assertion names the parse error and shows the text.
inline jsonlite::Value parse_report(const std::string &path) {
  std::string text = testsupport::read_text(path);
  jsonlite::Value v;
  jsonlite::Parser p(text);
  EXPECT_TRUE(p.parse(&v)) << path << ": " << p.error() << "\n" << text.substr(0, 4000);
  return v;
}

// Changes into a fresh folder for the life of the object.
class InTempDir {
 public:
  InTempDir() {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~InTempDir() { (void)!chdir(old_.c_str()); }
  std::string file(const std::string &name) const { return dir_.file(name); }

 private:
  testsupport::TempDir dir_;
  std::string old_;
};

// ---- the crash-child program ------------------------------------------------------------
inline const std::string &child_path() {
  static const std::string path = std::string(FERRULE_BINARY_DIR) + "/tests/debug/debug_crash_child";
  return path;
}

struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs it in folder cwd with args: its status, and its output with stderr merged.
inline ChildRun run_child(const std::string &cwd, const std::vector<std::string> &args) {
  std::vector<const char *> argv = {child_path().c_str()};
  for (const auto &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = cwd.c_str();
  opts.capture_stdout = 1;
  opts.merge_stderr = 1;
  char *out = nullptr;
  size_t len = 0;
  ChildRun r;
  r.status = plat_run(argv.data(), &opts, 60000, &out, &len);
  if (out) r.output.assign(out, len);
  free(out);
  return r;
}

// Runs fn in a child process whose files cannot grow past zero bytes (RLIMIT_FSIZE 0, SIGXFSZ
// ignored: a write fails as on a full disk); what the child's exit status says of fn's result.
template <typename Fn>
bool on_full_disk(Fn fn) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, 0};
    setrlimit(RLIMIT_FSIZE, &none);
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names in folder dir that start with prefix.
inline std::vector<std::string> files_with_prefix(const std::string &dir, const char *prefix) {
  struct Find {
    const char *prefix;
    std::vector<std::string> names;
  } find{prefix, {}};
  plat_list_dir(
      dir.c_str(),
      [](const char *name, void *ctx) {
        auto *f = static_cast<Find *>(ctx);
        if (std::strncmp(name, f->prefix, std::strlen(f->prefix)) == 0) f->names.push_back(name);
      },
      &find);
  return find.names;
}

}  // namespace debugtest
