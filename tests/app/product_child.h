// Child runs of the test build of the product: started in a folder of the test's, with its
// stdout and stderr in files there, no display, no audio device and none of the test's switches;
// and the exit trace such a run leaves, checked.
#pragma once

#include <gtest/gtest.h>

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

// Checks the exit trace with python3's json module: it parses, and printing the parsed values in
// the trace's layout gives the file byte for byte. Prints the values the test then checks.
inline std::string check_exit_trace(const std::string &dir) {
  const std::string script = dir + "/check_trace.py";
  testsupport::write_text(script, R"PY(
import json, sys
raw = open(sys.argv[1], 'rb').read()
t = json.loads(raw)
out = '{\n  "final_pc": "%s",\n  "final_ra": "%s",\n  "final_sp": "%s",\n  "fntrace_seq": %d,\n  "tail": [\n' % (
    t['final_pc'], t['final_ra'], t['final_sp'], t['fntrace_seq'])
for i, e in enumerate(t['tail']):
    out += '    {"seq":%d,"frame":%d,"target":"%s","ra":"%s","sp":"%s","a0":"%s","a1":"%s"}%s\n' % (
        e['seq'], e['frame'], e['target'], e['ra'], e['sp'], e['a0'], e['a1'], ',' if i + 1 < len(t['tail']) else '')
out += '  ],\n  "stack": [\n'
for i, e in enumerate(t['stack']):
    out += '    {"addr":"%s","val":"%s"}%s\n' % (e['addr'], e['val'], ',' if i + 1 < len(t['stack']) else '')
out += '  ]\n}\n'
assert out.encode() == raw, 'layout differs'
sp = int(t['final_sp'], 16)
addrs = [int(e['addr'], 16) for e in t['stack']]
assert addrs == [((sp - 64) & ~3) + 4 * i for i in range(40)], 'stack range'
seqs = [e['seq'] for e in t['tail']]
n = min(t['fntrace_seq'], 128)
assert seqs == list(range(t['fntrace_seq'] - n, t['fntrace_seq'])), 'tail sequence'
print('pc', t['final_pc'], 'tail', len(t['tail']), 'vals', ' '.join(e['val'] for e in t['stack']))
)PY");
  const auto r = testsupport::run({"python3", script, dir + "/psx_cps_exit_trace.json"});
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

}  // namespace productchild
