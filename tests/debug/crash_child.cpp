// The child process of the crash and exit report tests: installs the handlers as start-up does,
// then ends in the way its first argument names. An exit hook writes "flushed.txt", standing for
// start-up's memory-card flush.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "core/psx_abi.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_heartbeat.h"
#include "platform/platform.h"

namespace {

CPUState s_cpu;

void flush_at_exit() {
  FILE *f = std::fopen("flushed.txt", "w");
  if (f) {
    std::fputs("flushed\n", f);
    std::fclose(f);
  }
}

// Runs until the stack's guard page stops it; the depth bound is never reached.
__attribute__((noinline)) int recurse(volatile int *depth) {
  volatile char pad[256];
  pad[0] = (char)*depth;
  *depth = *depth + 1;
  if (*depth < 0x7FFFFFFF) return recurse(depth) + pad[0];
  return pad[0];
}

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const char *what = argv[1];
  psx_crash_trace_install_handlers();
  std::atexit(flush_at_exit);
  s_cpu.gpr[31] = 0x80010010u;
  s_cpu.pc = 0x80010008u;
  debug_server_set_cpu(&s_cpu);

  if (!std::strcmp(what, "exit")) {
    psx_crash_trace_set_exit_origin("sdl_window_close");
    return 0;
  }
  if (!std::strcmp(what, "fatal")) psx_fatal_halt(argc > 2 ? argv[2] : "boom");
  if (!std::strcmp(what, "fatal-null")) psx_fatal_halt(nullptr);
  if (!std::strcmp(what, "serve-fatal")) {
    // The debug server listening at the port given: the halt keeps serving until quit.
    debug_server_init(argc > 2 ? std::atoi(argv[2]) : 0);
    psx_fatal_halt("halted while serving");
  }
  if (!std::strcmp(what, "segv")) {
    *reinterpret_cast<volatile int *>(static_cast<uintptr_t>(argc - 2 + 0x10)) = 1;
    return 3;
  }
  if (!std::strcmp(what, "overflow")) {
    volatile int depth = 0;
    return recurse(&depth);
  }
  if (!std::strcmp(what, "abort")) std::abort();
  if (!std::strcmp(what, "soft")) {
    // A main thread that reaches its safe point every millisecond.
    psx_crash_trace_set_exit_origin("tcp_quit");
    ready();
    for (int i = 0; i < 20000; ++i) {
      psx_soft_exit_poll();
      plat_sleep_ns(1000000);
    }
    return 4;
  }
  if (!std::strcmp(what, "heartbeat") && argc > 2) {
    // The real heartbeat thread: its first beat writes the file at once.
    int started = freeze_heartbeat_start(argv[2]);
    for (int i = 0; i < 30000 && access(FREEZE_HEARTBEAT_FILE, F_OK) != 0; ++i) plat_sleep_ns(1000000);
    int again = freeze_heartbeat_start("other");
    std::printf("started=%d again=%d backend=%s\n", started, again, freeze_heartbeat_test_backend());
    return 0;
  }
  if (!std::strcmp(what, "stuck")) {
    // A main thread that never reaches a safe point.
    ready();
    for (int i = 0; i < 20000; ++i) plat_sleep_ns(1000000);
    return 4;
  }
  return 2;
}
