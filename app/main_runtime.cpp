// The run and what follows it: the exit trace, the end-of-run lines, the runtime's teardown
// (shared with the host frontend's window close) and SDL's.
#include <SDL3/SDL.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/command_line.h"
#include "app/startup.h"
#include "core/psx_abi.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "core/bus/memory.h"
#include "core/cpu/psx_run.h"
#include "core/env_switches.h"
#include "core/sio/memcard.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/fntrace.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/startup_hooks.h"
#include "ramcode/autocompile.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/precise_slice.h"

namespace {

constexpr uint64_t kTraceTail = 128;  // function-trace entries listed
constexpr uint32_t kStackWords = 40;  // guest words around the stack pointer

}  // namespace

bool write_exit_trace(const char *path, const CPUState *cpu) {
  FILE *f = std::fopen(path, "wb");
  if (!f)
    return false;
  const uint64_t seq = g_fntrace_seq;
  std::fprintf(f,
               "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
               "  \"fntrace_seq\": %" PRIu64 ",\n  \"tail\": [\n",
               cpu->pc, cpu->gpr[31], cpu->gpr[29], seq);
  const uint64_t n = seq < kTraceTail ? seq : kTraceTail;
  for (uint64_t s = seq - n; s < seq; ++s) {
    const FntraceEntry &e = g_fntrace_ring[s % FNTRACE_RING_SIZE];
    std::fprintf(f,
                 "    {\"seq\":%" PRIu64 ",\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                 s, e.frame, e.target, e.ra, e.sp, e.a0, e.a1, s + 1 < seq ? "," : "");
  }
  std::fputs("  ],\n  \"stack\": [\n", f);
  // The words are peeked, never read through the bus: an I/O read near the stack would have side
  // effects, and its fatal paths would turn a normal end into a failure.
  const uint32_t base = (cpu->gpr[29] - 64u) & ~3u;
  for (uint32_t i = 0; i < kStackWords; ++i) {
    const uint32_t addr = base + 4u * i;
    std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, memory_peek_word(addr),
                 i + 1 < kStackWords ? "," : "");
  }
  std::fputs("  ]\n}\n", f);
  return std::fclose(f) == 0;
}

int run_and_shut_down(CPUState *cpu) {
  const int end = psx_scheduler_run(cpu);
  write_exit_trace("psx_cps_exit_trace.json", cpu);
  if (psx_env_on(PSX_ENV_EXIT_HALT))
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
  // The run loop returns by a request to stop it (the window closed, the lobby), or when the guest
  // left no successor: it jumped to address 0, which ends the run here (the console would go on
  // running whatever RAM holds there).
  if (end == (int)PSX_ESC_STOPPED || end == (int)PSX_ESC_LOBBY)
    std::printf("ferrule runtime: execution stopped, PC=0x%08X\n", cpu->pc);
  else
    std::printf("ferrule runtime: the guest jumped to address 0x%08X (ra=0x%08X); the run ends there\n", cpu->pc,
                cpu->gpr[31]);
  std::printf("ferrule runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
              "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
              (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
              (unsigned long long)g_dirty_ram_insns_run, (uint32_t)g_slice_exit_pc, (uint32_t)g_slice_exit_reason,
              (uint32_t)g_slice_exit_iter, (uint32_t)g_slice_exit_dispatchable, (uint32_t)g_slice_exit_dirty,
              (uint32_t)g_slice_exit_in_text, (uint32_t)g_slice_exit_want);
  shutdown_runtime();
  presentation_tear_down();
  SDL_Quit();
  return 0;
}

extern "C" void shutdown_runtime(void) {
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  overlay_capture_write_json();
  psx_audio_shutdown();  // the stream closed, then the resampler's buffers freed
  close_player();
  debug_server_shutdown();
}
