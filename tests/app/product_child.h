// Child runs of the test build of the product: started in a folder of the test's, with its
// stdout and stderr in files there, no display, no audio device and none of the test's switches.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace productchild {

struct Child {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Starts program in dir with args and the extra environment ("NAME=value" entries).
inline pid_t start_program(const std::string &program, const std::string &dir, const std::vector<std::string> &args,
                           const std::vector<std::string> &env) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int out = open((dir + "/child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir + "/child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // A run of its own: no display, no audio device, no inherited switches of the test's.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("PSX_HEADLESS");
    unsetenv("PSX_NO_LAUNCHER");
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    for (const auto &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  return pid;
}

inline Child wait_program(const std::string &dir, pid_t pid) {
  Child c;
  int st = 0;
  if (waitpid(pid, &st, 0) == pid) c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  c.out = testsupport::read_text(dir + "/child.out");
  c.err = testsupport::read_text(dir + "/child.err");
  return c;
}

inline Child run_program(const std::string &program, const std::string &dir, const std::vector<std::string> &args,
                         const std::vector<std::string> &env = {}) {
  return wait_program(dir, start_program(program, dir, args, env));
}

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

}  // namespace productchild
