// Machine bring-up for the end-to-end runs through the machine module, in start-up's order:
// per-boot resets, BIOS activation, memory with the BIOS image, the devices, the CPU context at
// the reset vector, the BIOS hook plan, the register bindings, then the run loop.
#include "tests/e2e/standin_machine.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/services_fill.h"
#include "cdrom/cdrom.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bios/bios_hle.h"
#include "core/dma/dma.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/machine.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/psx_icache.h"
#include "core/cpu/psx_run.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "debug/audio_trace.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_vblank.h"
#include "gpu/gpu.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_loader.h"

namespace e2e {

uint64_t RunFigures::at(const std::string &key) const {
  const auto it = values.find(key);
  if (it == values.end())
    throw std::runtime_error("run figures have no value '" + key + "'");
  return it->second;
}

namespace {

// The text ring's header (the BIOS's KTty): magic, size, bytes written, closed; then the text.
constexpr uint32_t kTtyMagic = 0x52595454u;
// Entries of the BIOS's log of VBlank EPCs.
constexpr uint32_t kEpcLog = 16;

struct Watch {
  uint32_t tty = 0;          // guest address of the text ring
  uint32_t vblank_irqs = 0;  // of the BIOS's VBlank handler entry count
  uint64_t budget = 0;
  int vblanks_after_close = 0;
  int closed_for = 0;
  void (*at_first_vblank)() = nullptr;
  void (*at_vblank)(size_t n) = nullptr;
  std::string end;
  uint32_t end_check_pc = 0;  // where the guest last met the interrupt safe point
  std::vector<uint64_t> handler_entries;
};
Watch s_watch;

// The pacer's clock while the host's VBlank callback runs: counts what the pacer asks of it.
struct PacerUse {
  uint64_t reads = 0, sleeps = 0;
};
PacerUse s_pacer_use;
const PacerClock kCountingClock = {
    [](void *) -> uint64_t { return ++s_pacer_use.reads; },
    [](void *) -> uint64_t { return 1000000; },
    [](void *, unsigned) { ++s_pacer_use.sleeps; },
    nullptr};

uint32_t ram_word(uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + (addr & PSX_RAM_MASK), 4);
  return v;
}

bool tty_closed() { return ram_word(s_watch.tty) == kTtyMagic && ram_word(s_watch.tty + 12) != 0; }

std::string tty_text() { return testsupport::guest_text_ring(s_watch.tty); }

// At every VBlank (the host's per-frame hook): note the handler entries, and end the run once the
// BIOS has been idle for the VBlanks asked for, or the budget is spent. The request leaves this
// frame by a jump to the run loop: nothing here may own anything when it is made.
void on_vblank() {
  s_watch.handler_entries.push_back(ram_word(s_watch.vblank_irqs));
  if (s_watch.handler_entries.size() == 1 && s_watch.at_first_vblank)
    s_watch.at_first_vblank();
  if (s_watch.at_vblank)
    s_watch.at_vblank(s_watch.handler_entries.size());
  s_watch.end_check_pc = psx_last_irq_check_pc();
  if (tty_closed() && ++s_watch.closed_for >= s_watch.vblanks_after_close) {
    s_watch.end = "closed";
    psx_request_return_to_lobby();
  }
  if (psx_get_cycle_count() >= s_watch.budget) {
    s_watch.end = "budget";
    psx_request_return_to_lobby();
  }
}

uint32_t symbol(const std::map<std::string, uint32_t> &syms, const std::string &name, const Image &image) {
  const auto it = syms.find(name);
  if (it == syms.end())
    throw std::runtime_error(image.symbols + ": no symbol " + name);
  return it->second;
}

}  // namespace

RunFigures run_image(const Image &image, const RunOptions &options) {
  const auto syms = read_symbols(image.symbols);
  s_watch = Watch{};
  s_watch.tty = symbol(syms, "k_tty", image);
  s_watch.vblank_irqs = symbol(syms, "k_vblank_irqs", image);
  s_watch.budget = options.budget_cycles;
  s_watch.vblanks_after_close = options.vblanks_after_close;
  s_watch.at_first_vblank = options.at_first_vblank;
  s_watch.at_vblank = options.at_vblank;

  fill_services();
  psx_machine_reset_for_boot();
  if (!psx_bios_activate(psx_bios_find(image.name.c_str())))
    throw std::runtime_error("no translated BIOS named " + image.name + " is registered");
  psx_machine_init_memory(image.rom.c_str());
  psx_machine_reset_devices();
  if (!options.disc.empty()) {
    cdrom_init(options.disc.c_str());
    if (!cdrom_has_disc())
      throw std::runtime_error(options.disc + ": the drive cannot open this disc image");
  }
  psx_set_midframe_audio_pump(on_vblank);
  if (options.host_vblank) {
    g_headless = 1;
    s_pacer_use = PacerUse{};
    frame_pacer_set_clock(&kCountingClock);
    gpu_set_vblank_callback(sdl_vblank_present);
  }

  CPUState cpu;
  psx_machine_init_cpu(&cpu);

  // The boot plan: the kernel-call tier as asked; boot skip as fast boot of a configured game.
  PsxBiosHlePlanInput in{};
  in.kernel_hle = options.kernel_hle ? 1 : 0;
  in.fast_boot = options.boot_skip ? 1 : 0;
  in.entry_pc_known = options.boot_skip ? 1 : 0;
  in.has_deliver_anchor = psx_bios_image.deliver_event_anchor != 0;
  in.has_shell_entry = psx_bios_image.shell_entry != 0;
  const PsxBiosHlePlan plan = psx_bios_hle_plan(&in);
  psx_bios_hle_configure(plan.kernel_hle, plan.boot_skip);

  psx_machine_bind_cpu(&cpu);

  const int result = psx_scheduler_run(&cpu);

  RunFigures f;
  f.end = s_watch.end.empty() ? "returned" : s_watch.end;
  f.handler_entries = s_watch.handler_entries;
  f.text = tty_text();
  auto &v = f.values;
  v["run_result"] = (uint64_t)result;
  v["cycles"] = psx_get_cycle_count();
  v["kernel_hle"] = psx_bios_hle_enabled();
  v["boot_skip"] = psx_bios_hle_boot_skip_enabled();
  v["vblanks_raised"] = g_vblank_raise_count;
  v["irq_deliveries"] = g_irq_deliver_count;
  v["vblank_deliveries"] = g_vblank_deliver_count;
  v["handler_entries"] = ram_word(s_watch.vblank_irqs);
  v["other_irqs"] = ram_word(symbol(syms, "k_other_irqs", image));
  v["syscalls"] = ram_word(symbol(syms, "k_syscalls", image));
  v["unexpected_exceptions"] = ram_word(symbol(syms, "k_unexpected_exceptions", image));
  v["translated_runs"] = g_dispatch_static_hits;
  v["interpreted_entries"] = g_dirty_window_dispatches;
  v["end_check_pc"] = s_watch.end_check_pc;
  if (options.host_vblank) {
    AudioTraceStats audio{};
    audio_trace_get_stats(&audio);
    v["host_bodies"] = s_frame_count;
    v["audio_pumps"] = audio.pump_calls;
    v["pacer_reads"] = s_pacer_use.reads;
    v["pacer_sleeps"] = s_pacer_use.sleeps;
    v["pad0_buttons"] = sio_get_pad_buttons_slot(0);
  }
  v["idle_pc"] = symbol(syms, "k_idle", image);
  uint64_t handled = 0, passed = 0, skipped = 0;
  for (uint64_t n = 0; n < psx_hle_ring_seq(); ++n) {
    if (const PsxHleRingEntry *e = psx_hle_ring_entry(n))
      (e->outcome == PSX_HLE_HANDLED ? handled : e->outcome == PSX_HLE_SHELL_SKIPPED ? skipped : passed) += e->repeat;
  }
  v["hle_handled"] = handled;
  v["hle_passed"] = passed;
  v["shell_skipped"] = skipped;
  KernelBlessStats kb{};
  psx_kernel_bless_stats(&kb);
  v["kernel_native_hits"] = kb.native_hits;
  v["kernel_mismatches"] = kb.mismatch;
  uint64_t fibers = 0;
  for (int i = 0; i < PSX_HOST_THREAD_SLOTS; ++i)
    fibers += psx_host_thread_slots()[i].in_use ? 1 : 0;
  v["fiber_threads"] = fibers;
  const uint32_t epcs = symbol(syms, "k_vblank_epcs", image), n = ram_word(s_watch.vblank_irqs);
  for (uint32_t i = n > kEpcLog ? n - kEpcLog : 0; i < n; ++i)
    f.vblank_epcs.push_back(ram_word(epcs + 4 * (i % kEpcLog)));
  return f;
}

void write_figures(const RunFigures &f, const std::string &path) {
  std::ofstream out(path, std::ios::binary);
  out << "end " << f.end << "\n";
  for (const auto &[k, val] : f.values)
    out << "value " << k << " " << val << "\n";
  out << "entries";
  for (const uint64_t e : f.handler_entries)
    out << " " << e;
  out << "\nepcs";
  for (const uint64_t e : f.vblank_epcs)
    out << " " << e;
  out << "\ntext " << f.text.size() << "\n" << f.text;
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

RunFigures read_figures(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("no run figures in " + path);
  RunFigures f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "end") {
      ls >> f.end;
    } else if (tag == "value") {
      std::string k;
      uint64_t val = 0;
      ls >> k >> val;
      f.values[k] = val;
    } else if (tag == "entries" || tag == "epcs") {
      auto &list = tag == "entries" ? f.handler_entries : f.vblank_epcs;
      uint64_t e;
      while (ls >> e)
        list.push_back(e);
    } else if (tag == "text") {
      size_t n = 0;
      ls >> n;
      f.text.resize(n);
      in.read(f.text.data(), (std::streamsize)n);
      break;
    }
  }
  return f;
}

}  // namespace e2e
