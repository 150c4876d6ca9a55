// A python3 process that holds UDP ports on 0.0.0.0 until the test ends it, and a run of free ports.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_udp.h"

extern char **environ;

namespace netplay_test {

// A python3 process holding UDP ports on 0.0.0.0 until it is ended.
class PortHolder {
 public:
  explicit PortHolder(const std::vector<int> &ports) {
    std::string list;
    for (int p : ports) list += std::to_string(p) + ",";
    const std::string code =
        "import socket,sys\n"
        "held=[]\n"
        "for p in sys.argv[1].split(','):\n"
        "  if p:\n"
        "    s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.bind(('0.0.0.0',int(p))); held.append(s)\n"
        "print('ready',flush=True)\n"
        "sys.stdin.read()\n";
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const char *argv[] = {"python3", "-c", code.c_str(), list.c_str(), nullptr};
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    // The whole line: the process writes the line feed apart, and a pipe closed before it would end it.
    std::string line;
    char c;
    while (pid_ > 0 && line.size() < 16 && read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    ready_ = line == "ready";
  }
  ~PortHolder() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  bool ready_ = false;
};

// A run of n free ports, as this process sees them now, from a start of this process's own between
// 20000 and 60000 (the tests run in parallel processes).
inline int free_run(int n) {
  const int start = 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 131u) % 40000u);
  for (int i = 0; i < 40000; i += 7) {
    const int p = 20000 + (start - 20000 + i) % 40000;
    int k = 0;
    while (k < n && launcher_udp_port_available(p + k)) ++k;
    if (k == n) return p;
  }
  return -1;
}

}  // namespace netplay_test
