// The environment switches: the table, the values read once, and the one reset for tests.
#include "core/env_switches.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

extern "C" const PsxEnvSwitchInfo psx_env_switches[PSX_ENV_SWITCH_COUNT] = {
    {"PSX_AUDIO_SHADOW", PSX_ENV_FLAG, "the spu_hq setting", "the SPU's shadow mix: on when it begins with 1, O, T, Y, o, t or y"},
    {"PSX_BIOS_HLE", PSX_ENV_FLAG, "the game's setting", "the BIOS kernel-call tier: on unless empty or \"0...\""},
    {"PSX_BIOS_HLE_KEEP_INTRO", PSX_ENV_FLAG, "the game's setting", "keep the BIOS intro: on unless empty or \"0...\""},
    {"PSX_CD_DMA_TRACE", PSX_ENV_FLAG, "off", "trace every CD-ROM DMA word: on unless empty or \"0...\""},
    {"PSX_DEFER_SWITCH", PSX_ENV_FLAG, "on", "defer BIOS thread switches to the safe point; \"0...\" turns it off"},
    {"PSX_DEVTRACE", PSX_ENV_FLAG, "off", "device trace at start-up: on unless empty or \"0...\""},
    {"PSX_DEV_INPUT", PSX_ENV_FLAG, "off", "every connected gamepad drives pad 1 too: \"1\", \"true\", \"yes\" or \"on\" (any case, spaces trimmed)"},
    {"PSX_DIRTY_ENTRY_POLL", PSX_ENV_FLAG, "on", "interrupt poll at interpreted entries; \"0...\" turns it off"},
    {"PSX_DUNE_CARD_EVCB_PROTECT", PSX_ENV_FLAG, "off", "\"1...\": the store filter guarding the card event callbacks"},
    {"PSX_EVENT_STEP_CONSERVATIVE", PSX_ENV_FLAG, "off", "\"1...\": the devices advance one cycle at a time"},
    {"PSX_EXC_CLEAR_RESUME_LATCH", PSX_ENV_NUMBER, "1", "how exception entry clears the interrupt resume latch"},
    {"PSX_FAIL_FAST_UNKNOWN_DISPATCH", PSX_ENV_FLAG, "off", "set and not \"0...\": a dispatch miss is fatal instead of interpreted"},
    {"PSX_FAST_FORWARD_SPEED", PSX_ENV_NUMBER, "4", "fast-forward speed while Turbo is held: 2..16, or \"max\"/\"0\" unlimited; anything else 4"},
    {"PSX_FIBER_STACK_KB", PSX_ENV_NUMBER, "the built-in size", "stack of a BIOS thread's fiber in KiB (at least the minimum)"},
    {"PSX_FNTRACE_ALL", PSX_ENV_FLAG, "off", "record every translated function: on unless empty or \"0...\""},
    {"PSX_FORCE_INTERP", PSX_ENV_FLAG, "off", "interpret RAM code above 64 KiB: on unless empty or \"0...\""},
    {"PSX_FPS_TELEMETRY", PSX_ENV_FLAG, "off", "the frame-rate readout from the start: on unless empty or \"0...\""},
    {"PSX_HLE_SCHEDULER", PSX_ENV_FLAG, "the built-in setting", "the native BIOS thread scheduler: on unless \"0...\"; empty as unset"},
    {"PSX_ICACHE", PSX_ENV_FLAG, "on", "the instruction-cache model; \"0...\" turns it off"},
    {"PSX_IDLE_SKIP", PSX_ENV_FLAG, "game.toml, else off", "\"1...\": skip idle loops to the next observable event"},
    {"PSX_KERNEL_BLESS", PSX_ENV_FLAG, "on", "run the kernel's RAM copy natively while it matches ROM; \"0...\" turns it off"},
    {"PSX_KITE_CARD_UNSTICK", PSX_ENV_FLAG, "game.toml, else off", "free the one game's memory-card transfer stuck waiting: on unless \"0...\"; empty as unset"},
    {"PSX_LOAD_DELAY", PSX_ENV_FLAG, "on", "the load-delay scoreboard; \"0...\" turns it off"},
    {"PSX_LUMEN_OT_OPAQUE_LAST", PSX_ENV_FLAG, "off", "the linked-list node filter when PSX_LUMEN_SIB_FLAP_LAST is unset"},
    {"PSX_LUMEN_SIB_FLAP_LAST", PSX_ENV_FLAG, "off", "the linked-list node filter: on unless empty or \"0...\""},
    {"PSX_MMIO_WAIT", PSX_ENV_FLAG, "on", "device wait cycles of timed loads; \"0...\" turns them off"},
    {"PSX_NETPLAY_TIMING", PSX_ENV_FLAG, "off", "the netplay barrier's timing counters: on unless empty or \"0...\""},
    {"PSX_NET_FMV_PRESENT_DIV", PSX_ENV_NUMBER, "2", "netplay presents one VBlank in this many (1..8) during 24-bit movies"},
    {"PSX_NET_VRAM_DIRTY_VERIFY", PSX_ENV_FLAG, "off", "check the VRAM mirror against the renderer: on unless empty or \"0...\""},
    {"PSX_PARITY_TCB", PSX_ENV_NUMBER, "0xA000E35C", "the parity trace's thread control block address (0x for hexadecimal)"},
    {"PSX_PARITY_TRACE", PSX_ENV_FLAG, "off", "the parity trace: on unless empty or \"0...\""},
    {"PSX_PARITY_TRIGGER", PSX_ENV_NUMBER, "0x800CD3F8", "the parity trace's trigger address (0x for hexadecimal)"},
    {"PSX_PARITY_WATCH", PSX_ENV_LIST, "six built-in addresses", "the parity trace's watched words, comma-separated"},
    {"PSX_POLLHACK_VBLANK", PSX_ENV_FLAG, "off", "\"1...\": 1000 GPUSTAT reads within one frame raise a VBlank"},
    {"PSX_POLL_PROOF", PSX_ENV_NUMBER, "0", "extra cycles of every timed RAM load"},
    {"PSX_POLL_SKIP", PSX_ENV_FLAG, "on", "skip the repeats of a proven-idle TestEvent poll loop exactly; \"0...\" turns it off"},
    {"PSX_PRECISE_ALWAYS", PSX_ENV_FLAG, "off", "\"1...\": every slice-eligible block runs as a precise slice"},
    {"PSX_PRECISE_MARGIN", PSX_ENV_NUMBER, "0", "cycles before an interrupt at which a block runs as a precise slice"},
    {"PSX_PRECISE_SLICE", PSX_ENV_FLAG, "off", "\"1...\": precise slices"},
    {"PSX_RB_CD_BISECT", PSX_ENV_FLAG, "off", "a line for every CD-ROM read-stream start: on unless empty or \"0...\""},
    {"PSX_RECURSION_LIMIT", PSX_ENV_NUMBER, "256", "nesting limit of RAM-code dispatch (at least 32)"},
    {"PSX_RUMBLE_TRACE", PSX_ENV_FLAG, "off", "a line for every new rumble value: on unless empty or \"0...\""},
    {"PSX_SAME_THREAD_RESTORE", PSX_ENV_NUMBER, "-1", "restore policy after an interrupt in the same thread, -1 to 3"},
    {"PSX_SCREEN", PSX_ENV_WORD, "the configured crt_filter", "screen colour table \"raw\", \"crt\", \"composite\" or \"trinitron\"; others ignored"},
    {"PSX_SHELLWIN_INTERP", PSX_ENV_FLAG, "off", "interpret the shell window's RAM code: on unless empty or \"0...\""},
    {"PSX_SIO_PAD_SYNC_RX", PSX_ENV_FLAG, "off", "\"1...\": a pad's answer byte is ready at once"},
    {"PSX_SPU_SAMPLE_EVENTS", PSX_ENV_FLAG, "on", "SPU sample events for the mid-frame audio pump; exactly \"0\" turns them off"},
    {"PSX_START_BISECT", PSX_ENV_FLAG, "off", "exactly \"1\": a line for every Start sample of pad sampling and netplay"},
    {"PSX_START_BISECT_NO_CATCHUP", PSX_ENV_FLAG, "off", "exactly \"1\": netplay takes no catch-up budget"},
    {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT", PSX_ENV_FLAG, "off", "exactly \"1\": the netplay barrier does not update gamepads"},
    {"PSX_START_BISECT_NO_REPLAY_PRODUCE", PSX_ENV_FLAG, "off", "exactly \"1\": netplay replay produces no tip input"},
    {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", PSX_ENV_FLAG, "off", "exactly \"1\": no local capture while netplay holds its tip"},
    {"PSX_START_BISECT_SPIN", PSX_ENV_FLAG, "off", "exactly \"1\": a Start line for every barrier pass that stages nothing"},
    {"PSX_START_CONSUMER", PSX_ENV_FLAG, "off", "exactly \"1\": a line for every change of Start seen by the serial port"},
};

namespace {

std::mutex s_lock;
bool s_read;                                 // the values below were read
bool s_set[PSX_ENV_SWITCH_COUNT];
std::string s_value[PSX_ENV_SWITCH_COUNT];
// Every function given to psx_env_on_reset, each once; grows as modules register.
std::vector<void (*)(void)> s_forget;

void read_all() {
  for (int i = 0; i < PSX_ENV_SWITCH_COUNT; ++i) {
    const char *v = std::getenv(psx_env_switches[i].name);
    s_set[i] = v != nullptr;
    s_value[i] = v ? v : "";
  }
  s_read = true;
}

} // namespace

extern "C" {

const char *psx_env(PsxEnvSwitch s) {
  if ((unsigned)s >= PSX_ENV_SWITCH_COUNT)
    return nullptr;
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_read)
    read_all();
  return s_set[s] ? s_value[s].c_str() : nullptr;
}

int psx_env_starts_with(PsxEnvSwitch s, char c) {
  const char *v = psx_env(s);
  return v && v[0] == c;
}

int psx_env_on(PsxEnvSwitch s) {
  const char *v = psx_env(s);
  return v && v[0] && v[0] != '0';
}

void psx_env_reset(void) {
  std::vector<void (*)(void)> forget;
  {
    std::lock_guard<std::mutex> hold(s_lock);
    s_read = false;
    forget = s_forget;
  }
  for (void (*f)(void) : forget)
    f();
}

void psx_env_on_reset(void (*forget)(void)) {
  std::lock_guard<std::mutex> hold(s_lock);
  if (!forget)
    return;
  for (void (*f)(void) : s_forget)
    if (f == forget)
      return;
  s_forget.push_back(forget);
}

} // extern "C"
