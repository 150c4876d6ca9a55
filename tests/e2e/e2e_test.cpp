// End to end: the stand-in BIOS and its programs, translated by the generator, boot through the
// real machine core from the reset vector. Each run is a child process of this binary (the core
// reads its settings from the environment once per process): "e2e_tests --e2e-child IMAGE HOOKS
// OUT" brings the machine up with the BIOS hooks named in HOOKS ("-", or "k" for the kernel-call
// tier, "b" for boot skip and "h" for the host's VBlank work headless), runs it and writes its figures
// to OUT.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_loader.h"
#include "core/bus/memory.h"
#include "core/cpu/traps.h"
#include "core/services.h"
#include "core/snapshot/savestate.h"
#include "core/sio/memcard.h"
#include "debug/crash_trace.h"
#include "debug/fntrace.h"
#include "core/psx_bios_backend.h"
#include "core/dma/dma_devices.h"
#include "cdrom/cdrom.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_savestate_menu.h"
#include "core/cpu/psx_run.h"
#include "platform/platform.h"
#include "ramcode/autocompile.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_startup.h"
#include "tests/e2e/cdloop_ovl.h"
#include "tests/e2e/standin_machine.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint64_t kFrame = 564480;          // cycles per VBlank
constexpr uint64_t kBudget = 120 * kFrame;   // no program needs more than a fraction of this

std::string s_self;  // this executable

const e2e::Image kBoot{"SIBoot", E2E_BOOT_ROM, E2E_BOOT_SYM};
const e2e::Image kVblank{"SIVblank", E2E_VBLANK_ROM, E2E_VBLANK_SYM};
const e2e::Image kThreads{"SIThreads", E2E_THREADS_ROM, E2E_THREADS_SYM};
const e2e::Image kEvents{"SIEvents", E2E_EVENTS_ROM, E2E_EVENTS_SYM};
const e2e::Image kMiss{"SIMiss", E2E_MISS_ROM, E2E_MISS_SYM};
const e2e::Image kOverflow{"SIOverflow", E2E_OVERFLOW_ROM, E2E_OVERFLOW_SYM};
const e2e::Image kGpu{"SIGpu", E2E_GPU_ROM, E2E_GPU_SYM};
const e2e::Image kCdBoot{"SICdBoot", E2E_CDBOOT_ROM, E2E_CDBOOT_SYM};
const e2e::Image *const kImages[] = {&kBoot, &kVblank, &kThreads, &kEvents, &kMiss, &kOverflow, &kGpu, &kCdBoot};

struct Config {
  bool hle_scheduler;  // BIOS threads through the run loop (on) or on host fibers (off)
  bool kernel_hle;     // the kernel-call tier
  bool boot_skip = false;
  bool host_vblank = false;  // the host's VBlank work, headless
  bool slot_round = false; // save slot 3 at VBlank 2, load it at VBlank 5
  bool menu_round = false; // save slot 4 from the menu mid-read, load it at once
  bool autocompile = false; // start-up's overlay configuration with E2E_AUTOCOMPILE_CMD, run until native
  std::string label() const {
    return std::string(hle_scheduler ? "scheduler" : "fibers") + (kernel_hle ? "+kernel-calls" : "");
  }
};
const Config kConfigs[] = {{true, false}, {false, false}, {true, true}, {false, true}};

struct ChildRun {
  int status = -1;
  std::string output;  // the child's stdout and stderr
  e2e::RunFigures figures;
};

// Runs an image in a child process with the scheduler setting of the config and further
// environment settings ("NAME=value").
ChildRun run_child(const e2e::Image &image, const Config &config = {true, false},
                   const std::vector<std::string> &settings = {}, const testsupport::TempDir *keep = nullptr) {
  testsupport::TempDir own;
  const testsupport::TempDir &dir = keep ? *keep : own;
  const std::string out = dir.file("figures.txt");
  std::string hooks = std::string(config.kernel_hle ? "k" : "") + (config.boot_skip ? "b" : "") +
                      (config.host_vblank ? "h" : "") + (config.slot_round ? "s" : "") +
                      (config.menu_round ? "m" : "") + (config.autocompile ? "a" : "");
  if (hooks.empty())
    hooks = "-";
  const char *argv[] = {s_self.c_str(), "--e2e-child", image.name.c_str(), hooks.c_str(), out.c_str(), nullptr};
  const std::string sched = std::string("PSX_HLE_SCHEDULER=") + (config.hle_scheduler ? "1" : "0");
  std::vector<const char *> env{sched.c_str()};
  bool fail_fast_set = false;
  for (const std::string &s : settings) {
    env.push_back(s.c_str());
    fail_fast_set |= s.rfind("PSX_FAIL_FAST_UNKNOWN_DISPATCH=", 0) == 0;
  }
  if (!fail_fast_set)
    env.push_back("PSX_FAIL_FAST_UNKNOWN_DISPATCH=1"); // everything these images run is translated
  env.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = dir.path().c_str();
  opts.env = env.data();
  opts.merge_stderr = 1;
  char *text = nullptr;
  size_t len = 0;
  ChildRun r;
  r.status = plat_run(argv, &opts, 120000, &text, &len);
  if (text) {
    r.output.assign(text, len);
    std::free(text);
  }
  if (r.status == 0)
    r.figures = e2e::read_figures(out);
  return r;
}

// A run that must have ended with the BIOS idle after its shell returned.
ChildRun run_to_idle(const e2e::Image &image, const Config &config = {true, false},
                     const std::vector<std::string> &settings = {}) {
  ChildRun r = run_child(image, config, settings);
  EXPECT_EQ(r.status, 0) << image.name << " (" << config.label() << ") did not finish:\n" << r.output;
  EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
  if (r.status == 0) {
    EXPECT_EQ(r.figures.end, "closed") << image.name << " (" << config.label() << ") never closed its text ring; "
                                       << "text so far:\n" << r.figures.text;
  }
  return r;
}

// The product's reader takes the profile the build wrote, and it describes the image as the
// generator translated it: the kernel copy is the kernel window, the anchors are the exported ones.
TEST(StandinBios, TheProfileDescribesTheTranslatedImage) {
  const FerruleV4::BiosConfig cfg = FerruleV4::load_bios_config(E2E_BOOT_PROFILE);
  const PsxBiosBackend *backend = psx_bios_find("SIBoot");
  ASSERT_NE(backend, nullptr);
  const PsxBiosImage &img = *backend->image;
  const auto syms = e2e::read_symbols(kBoot.symbols);
  EXPECT_EQ(cfg.name, "SIBoot");
  EXPECT_TRUE(std::filesystem::equivalent(cfg.rom_path, kBoot.rom));
  EXPECT_EQ(cfg.load_address, 0xBFC00000u);
  EXPECT_EQ(img.rom_size, 0x80000u);

  ASSERT_EQ(cfg.address_copies.size(), 2u);
  const FerruleV4::AddressCopyRange &kernel = cfg.address_copies[0], &shell = cfg.address_copies[1];
  EXPECT_TRUE(kernel.dispatch_key_ram && kernel.kernel_bless);
  EXPECT_EQ(img.kernel_window_start, kernel.ram_lo);
  EXPECT_EQ(img.kernel_window_start, 0x500u);
  EXPECT_EQ(img.kernel_window_end, kernel.ram_lo + (kernel.rom_hi - kernel.rom_lo));
  EXPECT_EQ(img.kernel_rom_offset, kernel.rom_lo - 0xBFC00000u);
  EXPECT_FALSE(shell.dispatch_key_ram);
  EXPECT_EQ(shell.ram_lo, 0x30000u);
  EXPECT_EQ(cfg.shell_entry_phys, 0x30000u);
  EXPECT_EQ(img.shell_entry, cfg.shell_entry_phys);
  EXPECT_EQ(cfg.deliver_event_ret, syms.at("k_deliver_event_ret"));
  EXPECT_EQ(img.deliver_event_anchor, cfg.deliver_event_ret);

  EXPECT_EQ(cfg.install_slots, (std::vector<uint32_t>{0x80, 0xA0, 0xB0, 0xC0}));
  ASSERT_EQ(cfg.bios_vectors.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const FerruleV4::BiosVectorTable &v = cfg.bios_vectors[i];
    EXPECT_EQ(v.ram_addr, 0xA0u + 0x10u * i);
    EXPECT_EQ(v.index_reg, 9u);
    // The table's ROM bytes are the ones the kernel copy holds at its RAM address.
    EXPECT_EQ(v.table_rom_addr - kernel.rom_lo, v.table_ram_addr - kernel.runtime_base);
  }
  ASSERT_EQ(cfg.bios_aliases.size(), 1u);
  EXPECT_EQ(cfg.bios_aliases[0].ram_addr, 0x80000080u);
  EXPECT_EQ(cfg.bios_aliases[0].target_key, syms.at("k_exception_handler") & 0x1FFFFFu);
}

TEST(StandinBios, BootsToItsIdleLoopInTranslatedCode) {
  const ChildRun r = run_to_idle(kBoot);
  if (r.status != 0)
    return;
  const e2e::RunFigures &f = r.figures;
  EXPECT_EQ(f.text,
            "ferrule stand-in bios\n"
            "shell: hello from the shell\n"
            "shell: b0 puts\n"
            "!\n"
            "shell: system calls 1 2\n"
            "shell: c0 0 7\n"
            "shell: -42 beef 000012AB\n"
            "bios: shell returned 3\n");
  EXPECT_EQ(f.at("run_result"), 4u);  // ended by the host's request
  EXPECT_EQ(f.at("interpreted_entries"), 0u) << "everything the BIOS runs must be translated";
  EXPECT_GT(f.at("translated_runs"), 0u);
  EXPECT_EQ(f.at("end_check_pc"), f.at("idle_pc")) << "the run ended outside the idle loop";
  EXPECT_GT(f.at("kernel_native_hits"), 0u) << "the kernel in RAM must run its translation";
  EXPECT_EQ(f.at("kernel_mismatches"), 0u);
  EXPECT_EQ(f.at("syscalls"), 2u);
  EXPECT_EQ(f.at("unexpected_exceptions"), 0u);
  EXPECT_EQ(f.at("other_irqs"), 0u);
  EXPECT_EQ(f.at("kernel_hle"), 0u);
  EXPECT_EQ(f.at("hle_handled"), 0u);
}

// The profile's shell entry lets boot skip return from the shell at once, once.
TEST(StandinBios, BootSkipReturnsFromTheShellAtOnce) {
  const ChildRun r = run_to_idle(kBoot, {true, false, true});
  if (r.status != 0)
    return;
  EXPECT_EQ(r.figures.text, "ferrule stand-in bios\nbios: shell returned 0\n");
  EXPECT_EQ(r.figures.at("boot_skip"), 1u);
  EXPECT_EQ(r.figures.at("shell_skipped"), 1u);
}

// Every VBlank enters the BIOS's handler exactly once, in the frame it is raised, and the code it
// interrupts (a loop that checks every register) finds all its registers as it left them: with
// the core's own restore after a handler that returned to its EPC, and without it (restore policy
// 0), where the BIOS's handler alone keeps them.
TEST(StandinBios, EachVBlankEntersTheHandlerOnceWithRegistersIntact) {
  const auto syms = e2e::read_symbols(kVblank.symbols);
  const uint64_t lo = syms.at("regcheck_burst"), hi = syms.at("regcheck_burst_end");
  for (const char *restore : {"PSX_SAME_THREAD_RESTORE=-1", "PSX_SAME_THREAD_RESTORE=0"}) {
    SCOPED_TRACE(restore);
    const ChildRun r = run_to_idle(kVblank, {true, false}, {restore});
    if (r.status != 0)
      continue;
    const e2e::RunFigures &f = r.figures;
    EXPECT_NE(f.text.find("vblank: 8 events in "), std::string::npos) << f.text;
    EXPECT_NE(f.text.find(", first changed register 0\n"), std::string::npos) << f.text;
    ASSERT_GE(f.handler_entries.size(), 9u);
    for (size_t i = 0; i < f.handler_entries.size(); ++i)
      ASSERT_EQ(f.handler_entries[i], i) << "handler entries when VBlank " << i + 1 << " was raised";
    // The run ends in the host's hook of the last VBlank, before that one is taken.
    EXPECT_EQ(f.at("handler_entries") + 1, f.at("vblanks_raised"));
    EXPECT_EQ(f.at("irq_deliveries"), f.at("handler_entries"));
    EXPECT_EQ(f.at("vblank_deliveries"), f.at("handler_entries"));
    EXPECT_EQ(f.at("other_irqs"), 0u);
    EXPECT_EQ(f.at("unexpected_exceptions"), 0u);
    EXPECT_EQ(f.at("interpreted_entries"), 0u);
    // The interrupts struck the register check (all but those taken in the idle loop at the end).
    size_t in_check = 0;
    for (const uint64_t epc : f.vblank_epcs)
      in_check += epc >= lo && epc < hi;
    EXPECT_GE(in_check, 7u) << "VBlank interrupts that struck the register check";
  }
}

// Slot 3 saved at the second VBlank and loaded at the fifth: the guest resumes where it was saved
// (its VBlank count in RAM goes back) and runs to its end with every register intact.
TEST(StandinBios, ASlotLoadResumesTheGuestWhereItWasSaved) {
  Config config{true, false};
  config.slot_round = true;
  const ChildRun r = run_to_idle(kVblank, config);
  if (r.status != 0)
    return;
  EXPECT_NE(r.output.find("savestate: SAVED slot 3 @ pc=0x"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("savestate: LOADED slot 3 -> resuming pc=0x"), std::string::npos) << r.output;
  const e2e::RunFigures &f = r.figures;
  EXPECT_NE(f.text.find("vblank: 8 events in "), std::string::npos) << f.text;
  EXPECT_NE(f.text.find(", first changed register 0\n"), std::string::npos) << f.text;
  int rewinds = 0;
  for (size_t i = 1; i < f.handler_entries.size(); ++i)
    rewinds += f.handler_entries[i] < f.handler_entries[i - 1];
  EXPECT_EQ(rewinds, 1) << "the handler count went back once, at the load";
  ASSERT_GE(f.handler_entries.size(), 6u);
  EXPECT_LE(f.handler_entries[5], f.handler_entries[2] + 1) << "the load went back to VBlank 2's state";

  // With BIOS threads on host fibers a load is refused and the guest runs on untouched.
  config.hle_scheduler = false;
  const ChildRun fibers = run_to_idle(kVblank, config);
  if (fibers.status != 0)
    return;
  EXPECT_NE(fibers.output.find("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run "
                               "cannot load states."),
            std::string::npos)
      << fibers.output;
  for (size_t i = 1; i < fibers.figures.handler_entries.size(); ++i)
    ASSERT_GE(fibers.figures.handler_entries[i], fibers.figures.handler_entries[i - 1]) << i;
}

TEST(StandinBios, RunsAreDeterministic) {
  const ChildRun a = run_to_idle(kVblank);
  const ChildRun b = run_to_idle(kVblank);
  if (a.status != 0 || b.status != 0)
    return;
  EXPECT_EQ(a.figures.at("cycles"), b.figures.at("cycles"));
  EXPECT_EQ(a.figures.text, b.figures.text);
  EXPECT_EQ(a.figures.handler_entries, b.figures.handler_entries);
  EXPECT_EQ(a.figures.values, b.figures.values);
}

// The boot thread and a thread of its own hand over to each other; the order, each thread's own
// locals and the shared value come out the same whether BIOS threads run through the run loop or
// on host fibers, with or without the kernel-call tier.
TEST(StandinBios, TwoThreadsInterleaveAsScheduled) {
  const std::string expected =
      "ferrule stand-in bios\n"
      "threads: opened ff000001\n"
      "A0 B0 A1 B1 A2 B2 A3 B3 \n"
      "B-end b0b6\n"
      "threads: back in A a0ac, shared 46a0\n"
      "threads: close 1, reopened ff000001\n"
      "bios: shell returned 0\n";
  for (const Config &c : kConfigs) {
    const ChildRun r = run_to_idle(kThreads, c);
    if (r.status != 0)
      continue;
    EXPECT_EQ(r.figures.text, expected) << c.label();
    EXPECT_EQ(r.figures.at("kernel_hle"), c.kernel_hle ? 1u : 0u) << c.label();
    EXPECT_EQ(r.figures.at("fiber_threads"), c.hle_scheduler ? 0u : 2u) << c.label();
    EXPECT_GE(r.figures.at("handler_entries"), 4u) << c.label() << ": B waits for a VBlank in each round";
    EXPECT_EQ(r.figures.at("interpreted_entries"), 0u) << c.label();
  }
}

// The event functions answer the same with the kernel-call tier on as the BIOS's own code does,
// and with the tier on they really are performed natively.
TEST(StandinBios, EventFunctionsGiveTheSameResultsWithTheKernelCallTier) {
  const std::string expected =
      "ferrule stand-in bios\n"
      "events: open mark f1000000\n"
      "events: open call f1000001\n"
      "events: test before enable 0\n"
      "events: enable 1\n"
      "events: deliver 0\n"
      "events: calls 1\n"
      "events: test 1\n"
      "events: test again 0\n"
      "events: other spec: test 0\n"
      "events: calls 1\n"
      "events: disable 1\n"
      "events: disabled: test 0\n"
      "events: calls 2\n"
      "events: close 1\n"
      "events: enable closed 1\n"
      "events: closed: calls 2\n"
      "events: bad handle: test 0\n"
      "events: bad handle: enable 0\n"
      "events: bad handle: close 0\n"
      "events: filled f\n"
      "events: full ffffffff\n"
      "events: wait disabled 0\n"
      "events: vblank waits 3\n"
      "bios: shell returned 0\n";
  for (const Config &c : kConfigs) {
    const ChildRun r = run_to_idle(kEvents, c);
    if (r.status != 0)
      continue;
    EXPECT_EQ(r.figures.text, expected) << c.label();
    if (c.kernel_hle)
      EXPECT_GT(r.figures.at("hle_handled"), 0u) << c.label();
    else
      EXPECT_EQ(r.figures.at("hle_handled"), 0u) << c.label();
  }
}

// A program drives the GPU through the bus and DMA channel 2 as a game does: what it reads back
// through GPUREAD, GPUSTAT and the interrupt controller is what it wrote.
TEST(StandinBios, TheGpuAnswersThroughTheBusAndDma) {
  const ChildRun r = run_to_idle(kGpu);
  if (r.status != 0)
    return;
  EXPECT_EQ(r.figures.text,
            "ferrule stand-in bios\n"
            "gpu: reset 14800000\n"
            "gpu: cpu 22221111 44443333\n"
            "gpu: dma 66665555 88887777\n"
            "gpu: list aaaa9999 area 1405 version 2\n"
            "gpu: irq 1 1 0 0\n"
            "gpu: field changes 4 of 4\n"
            "bios: shell returned 0\n");
  EXPECT_EQ(r.figures.at("interpreted_entries"), 0u);
}

// A signed overflow in translated code is the guest's exception: the BIOS's handler sees it once
// (as an exception it does not expect), resumes after the ADD, and the program goes on.
TEST(StandinBios, AnOverflowInTranslatedCodeReachesTheBiosHandler) {
  const ChildRun r = run_to_idle(kOverflow);
  if (r.status != 0)
    return;
  EXPECT_EQ(r.figures.text, "ferrule stand-in bios\noverflow: 55 80000000 5\nbios: shell returned 0\n");
  EXPECT_EQ(r.figures.at("unexpected_exceptions"), 1u);
  EXPECT_EQ(r.figures.at("interpreted_entries"), 0u);
}

// A function that the translation did not reach (only an address computed at run time leads
// there) runs through the interpreter with the default settings: the run goes on to its end, the
// address is logged once and lands in the BIOS's seeds file, and the next translation with that
// file translates it. With fail-fast asked for, the same run stops at it.
TEST(StandinBios, AnUntranslatedFunctionRunsInTheInterpreterAndIsSeededForTheNextGenerate) {
  testsupport::TempDir dir;
  const std::string seeds = dir.file("seeds.txt");
  testsupport::write_text(seeds, "# seeds of SIMiss\n");
  const uint32_t hidden = (uint32_t)e2e::read_symbols(kMiss.symbols).at("miss_hidden");
  char where[32];
  std::snprintf(where, sizeof where, "0x%08X", hidden);

  const ChildRun r = run_to_idle(kMiss, {true, false}, {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=0", "E2E_MISS_SEEDS=" + seeds});
  if (r.status != 0)
    return;
  EXPECT_EQ(r.figures.text, "ferrule stand-in bios\nmiss: 99 10\nbios: shell returned 0\n");
  const std::string logged = std::string("no translated code at ") + where + ": it runs in the interpreter";
  const size_t first = r.output.find(logged);
  EXPECT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(logged, first + 1), std::string::npos) << "logged once:\n" << r.output;
  EXPECT_GE(r.figures.at("interpreted_entries"), 2u);
  char line[64];
  std::snprintf(line, sizeof line, "%08X  # ran in the interpreter: no translated code\n", hidden);
  EXPECT_EQ(testsupport::read_text(seeds), std::string("# seeds of SIMiss\n") + line);

  // The next translation, with the seeds file the run appended to, has a function there.
  const FerruleV4::BiosConfig cfg = FerruleV4::load_bios_config(E2E_MISS_PROFILE);
  const FerruleV4::AddressCopyRange &shell = cfg.address_copies.at(1);
  const uint32_t key = (shell.rom_lo & 0x1FFFFFFFu) + (hidden - shell.runtime_base);
  const std::string out = dir.file("next");
  const char *argv[] = {FERRULE_PYTHON, FERRULE_GENERATOR_TOOL, "translate", "--rom", kMiss.rom.c_str(), "--profile",
                        E2E_MISS_PROFILE, "--seeds", seeds.c_str(), "--discovery", "reachable", "--out", out.c_str(),
                        "--stem", "SIMiss", nullptr};
  plat_process_opts opts{};
  opts.merge_stderr = 1;
  char *text = nullptr;
  size_t len = 0;
  ASSERT_EQ(plat_run(argv, &opts, 120000, &text, &len), 0) << (text ? std::string(text, len) : "");
  std::free(text);
  char fn[64];
  std::snprintf(fn, sizeof fn, "void SIMiss_func_%08X(CPUState *cpu);", key);
  EXPECT_NE(testsupport::read_text(out + "/SIMiss_funcs.h").find(fn), std::string::npos) << fn;

  // Fail-fast on: the run stops at the miss (the fatal report's exit status), nothing interpreted.
  // The report's unknown-dispatch tail holds the miss: the computed address and its caller.
  testsupport::TempDir stop_dir;
  const ChildRun stop = run_child(kMiss, {true, false}, {"PSX_FAIL_FAST_UNKNOWN_DISPATCH=1"}, &stop_dir);
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(stop.output.find(logged), std::string::npos) << stop.output;
  const std::string report = testsupport::read_text(stop_dir.file("psx_last_run_report.json"));
  EXPECT_NE(report.find(std::string("\"reason\": \"FAIL-FAST unknown dispatch: addr=") + where), std::string::npos)
      << report;
  const size_t tail = report.find("\"unknown_dispatch_tail\"");
  ASSERT_NE(tail, std::string::npos) << report;
  const std::string entry = std::string("{\"seq\":0,\"addr\":\"") + where + "\"";
  EXPECT_NE(report.find(entry, tail), std::string::npos) << report.substr(tail, 400);
  EXPECT_NE(report.find("\"total\": 1,", tail), std::string::npos) << report.substr(tail, 400);
}

// Ctrl-C reaches the running machine: the run loop takes the soft exit at its next safe point,
// and the memory card written just before is on disk.
TEST(StandinBios, SoftExitSignalEndsTheRunWithTheCardWritten) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    testsupport::TempDir dir;
    const char *argv[] = {s_self.c_str(), "--e2e-soft-exit-child", nullptr};
    plat_process_opts opts{};
    opts.cwd = dir.path().c_str();
    opts.capture_stdout = 1;
    char err[256] = {};
    plat_process *p = plat_process_start(argv, &opts, err, sizeof err);
    ASSERT_NE(p, nullptr) << err;
    std::string out;
    char buf[256];
    while (out.find("running\n") == std::string::npos) {
      const long n = plat_process_read(p, buf, sizeof buf, 60000);
      if (n <= 0)
        break;
      out.append(buf, (size_t)n);
    }
    ASSERT_NE(out.find("running\n"), std::string::npos) << out;
    kill(plat_process_pid(p), sig);
    int status = -1;
    EXPECT_EQ(plat_process_wait(p, 30000, &status), 1) << "the run did not end at the signal";
    plat_process_free(p);
    EXPECT_EQ(status, 0);
    const std::string card = testsupport::read_text(dir.file("card1.mcd"));
    ASSERT_EQ(card.size(), MEMCARD_SIZE);
    EXPECT_EQ(card.substr(5 * MEMCARD_FRAME_SIZE, MEMCARD_FRAME_SIZE), std::string(MEMCARD_FRAME_SIZE, '\xC5'))
        << "the card written before the signal was not flushed";
  }
}

// Headless, the host's VBlank work runs once per VBlank: audio is pumped every time, both pads
// read released, and the pacer is never asked for the time, let alone to sleep.
TEST(StandinBios, HeadlessHostWorkRunsOncePerVBlankWithoutPacing) {
  Config config{true, false};
  config.host_vblank = true;
  const ChildRun r = run_to_idle(kVblank, config);
  if (r.status != 0)
    return;
  const e2e::RunFigures &f = r.figures;
  EXPECT_GT(f.at("vblanks_raised"), 3u);
  EXPECT_EQ(f.at("host_bodies"), f.at("vblanks_raised"));
  EXPECT_EQ(f.at("audio_pumps") + 1, f.at("host_bodies")) << "every pump renders a VBlank's frames but the first, "
                                                               "which sets the pump's cycle baseline";
  EXPECT_EQ(f.at("pacer_reads"), 0u);
  EXPECT_EQ(f.at("pacer_sleeps"), 0u);
  EXPECT_EQ(f.at("pad0_buttons"), 0xFFFFu);
}

// The soft-exit child: start-up's handlers and cards, then the boot image run with no end; at
// the first VBlank a card frame is written (not yet flushed) and "running" printed.
int soft_exit_child() {
  psx_crash_trace_install_handlers();
  memcard_init(".");
  e2e::RunOptions o;
  o.budget_cycles = UINT64_MAX;
  o.vblanks_after_close = 1 << 30;
  o.at_first_vblank = [] {
    uint8_t frame[MEMCARD_FRAME_SIZE];
    std::memset(frame, 0xC5, sizeof frame);
    memcard_write_sector(0, 5, frame);
    std::printf("running\n");
    std::fflush(stdout);
  };
  e2e::run_image(kBoot, o);
  return 3;  // the run never ends by itself
}

// A disc for the CD shell, made by discmaker.py: SYSTEM.CNF with the given text, the program as
// PSX.EXE (unless left out) and one audio track; the paths of its cue sheet, ISO and CHD images.
struct BootDisc {
  std::string cue, iso, chd;
};
BootDisc make_boot_disc(const testsupport::TempDir &dir, const std::string &cnf, bool with_exe = true,
                        const char *exe = E2E_CDPROG_EXE, const std::vector<uint8_t> &ovl = {}) {
  const std::string src = dir.file("src");
  std::filesystem::create_directories(src);
  if (!ovl.empty())
    testsupport::write_file(src + "/OVL.BIN", ovl);
  testsupport::write_file(src + "/SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end()));
  if (with_exe)
    std::filesystem::copy_file(exe, src + "/PSX.EXE");
  const auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", src, "--out", dir.file("disc"),
                                                        "--volume-id", "CDBOOT", "--audio-seconds", "1", "--chd"});
  EXPECT_EQ(r.status, 0) << r.output;
  return {dir.file("disc/disc.cue"), dir.file("disc/disc.iso"), dir.file("disc/disc.chd")};
}

// The program is loaded by the drive's own protocol (Init, Setloc, ReadN, sectors by DMA channel
// 3) and runs from RAM in the interpreter; its checks of its own bytes pass.
TEST(StandinBios, TheCdShellBootsTheProgramOnTheDisc) {
  testsupport::TempDir dir;
  const BootDisc disc = make_boot_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n");
  for (const std::string *image : {&disc.cue, &disc.iso, &disc.chd}) {
    SCOPED_TRACE(*image);
    const ChildRun r = run_to_idle(kCdBoot, {true, false}, {"E2E_DISC=" + *image, "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"});
    if (r.status != 0)
      continue;
    EXPECT_EQ(r.figures.text, "ferrule stand-in bios\n"
                              "cdshell: booting PSX.EXE at 80010000\n"
                              "cdprog: sum 26634\n"
                              "bios: shell returned 7\n");
    EXPECT_GT(r.figures.at("interpreted_entries"), 0u);
    EXPECT_EQ(r.figures.at("unexpected_exceptions"), 0u);
  }
}

// A program loaded from a generated disc runs in the interpreter; start-up's overlay configuration
// starts the autocompile child with a command of the user's, the child compiles the captured code
// with gcc, the shard is committed at a VBlank and the later calls run natively, the guest never
// stopping.
TEST(StandinBios, AutocompiledRamCodeRunsNativelyWhileTheGuestGoesOn) {
  testsupport::TempDir dir;
  const BootDisc disc =
      make_boot_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n", true, E2E_CDLOOP_EXE, e2e::cdloop_overlay());
  Config config{true, false};
  config.host_vblank = true;
  config.autocompile = true;
  const std::string cmd = std::string("E2E_AUTOCOMPILE_CMD=") + FERRULE_PYTHON + " " + E2E_SOURCE_DIR +
                          "/ferrule/ferrule_cli.py compile-overlays --compiler gcc --runtime-include " +
                          E2E_SOURCE_DIR;
  const ChildRun r = run_child(kCdBoot, config, {"E2E_DISC=" + disc.cue, "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0", cmd});
  ASSERT_EQ(r.status, 0) << r.output;
  const e2e::RunFigures &f = r.figures;
  EXPECT_NE(f.text.find("cdloop: running\n"), std::string::npos) << f.text;
  EXPECT_GE(f.at("ac_runs"), 1u) << r.output;
  EXPECT_GE(f.at("ac_shard_ok"), 1u) << r.output;
  EXPECT_GE(f.at("ac_publish_prepare_count"), 1u) << r.output;
  EXPECT_GT(f.at("first_native_vblank"), 0u) << r.output;
  EXPECT_GT(f.at("native_dispatches"), 1000u) << r.output;  // a call every few hundred cycles
  EXPECT_GE(f.at("vblanks"), f.at("first_native_vblank") + 30) << "the guest ran on after the commit";
  std::printf("autocompile run: native from VBlank %llu, %llu native dispatches, VBlank p99 %llu us\n",
              (unsigned long long)f.at("first_native_vblank"), (unsigned long long)f.at("native_dispatches"),
              (unsigned long long)f.at("vblank_p99_us"));
}

// A broken disc ends the run with the shell's message; it never hangs.
TEST(StandinBios, TheCdShellReportsABrokenDisc) {
  struct Case {
    const char *name, *cnf;
    bool exe;
    const char *message;
  } cases[] = {
      {"missing program", "BOOT = cdrom:\\MISSING.EXE;1\n", true, "cdshell: MISSING.EXE is not on the disc\n"},
      {"no boot line", "TCB = 4\n", true, "cdshell: SYSTEM.CNF has no BOOT = cdrom: line\n"},
      {"not an executable", "BOOT = cdrom:SYSTEM.CNF;1\n", false, "cdshell: the boot file is not a PS-X EXE\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::TempDir dir;
    const BootDisc disc = make_boot_disc(dir, k.cnf, k.exe);
    const ChildRun r = run_to_idle(kCdBoot, {true, false}, {"E2E_DISC=" + disc.cue});
    if (r.status == 0) {
      EXPECT_EQ(r.figures.text, std::string("ferrule stand-in bios\n") + k.message + "bios: shell returned 1\n");
    }
  }
  // No disc: the drive refuses ReadN.
  const ChildRun r = run_to_idle(kCdBoot);
  if (r.status == 0) {
    EXPECT_EQ(r.figures.text, "ferrule stand-in bios\n"
                              "cdshell: ReadN: interrupt 5 (status 11)\n"
                              "bios: shell returned 1\n");
  }
}

// The menu saves slot 4 while the CD shell reads the program and loads it at once: the drive
// reads on from the restored state and the program arrives whole.
TEST(StandinBios, AMenuLoadMidReadResumesTheDrive) {
  testsupport::TempDir dir;
  const BootDisc disc = make_boot_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n");
  Config config{true, false};
  config.menu_round = true;
  const ChildRun r = run_to_idle(kCdBoot, config, {"E2E_DISC=" + disc.cue, "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0"});
  if (r.status != 0)
    return;
  EXPECT_NE(r.output.find("menu: saving while the drive reads\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("savestate: SAVED slot 3 @ pc=0x"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("savestate: LOADED slot 3 -> resuming pc=0x"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("menu: loaded with the drive reading, boost 180\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.figures.text, "ferrule stand-in bios\n"
                            "cdshell: booting PSX.EXE at 80010000\n"
                            "cdprog: sum 26634\n"
                            "bios: shell returned 7\n");
}

// The slot round of a child: slot 3 saved at VBlank 2 and loaded at VBlank 5, in the run's own
// folder.
void slot_round(size_t n) {
  if (n == 2) {
    savestate_configure("states", memory_get_bios_checksum(), 0x80010000u, "openbios", 0);
    savestate_request_save(3);
  } else if (n == 5) {
    savestate_request_load(3);
  }
}

// The menu round of a child: at the first VBlank with the drive reading, slot 4 (index 3) is
// chosen in the save-state menu and saved with S; at the first VBlank after the save it is loaded
// with L. The hook after the load says what the drive was doing in the restored state.
int s_menu_phase;

void loaded_probe() {
  psx_frontend_on_savestate_loaded();
  CdromDebugSnapshot d;
  cdrom_debug_snapshot(&d);
  std::fprintf(stderr, "menu: loaded with the drive %s, boost %d\n", d.reading ? "reading" : "idle",
               cdrom_savestate_boost_vblanks_remaining());
}

void menu_keys(SDL_Keycode a, SDL_Keycode b) {
  for (SDL_Keycode k : {a, b}) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_KEY_DOWN;
    ev.key.key = k;
    ev.key.down = true;
    SDL_PushEvent(&ev);
  }
  savestate_menu_open = 1;
  psx_savestate_menu_set_state(1, savestate_menu_slot);
  savestate_menu_host_pause_loop();
}

void menu_round(size_t) {
  CdromDebugSnapshot d;
  cdrom_debug_snapshot(&d);
  if (s_menu_phase == 0 && d.reading) {
    savestate_configure("states", memory_get_bios_checksum(), 0x80010000u, "openbios", 0);
    SDL_Init(SDL_INIT_EVENTS);
    std::fprintf(stderr, "menu: saving while the drive reads\n");
    psx_services.psx_frontend_on_savestate_loaded = loaded_probe;
    menu_keys(SDLK_4, SDLK_S);
    s_menu_phase = 1;
  } else if (s_menu_phase == 1 && savestate_slot_exists(3)) {
    menu_keys(SDLK_4, SDLK_L);
    s_menu_phase = 2;
  }
}

// The autocompile child: start-up's overlay configuration with the program beside the run's
// folder ("bin/ferrule", so the shard cache is "bin/cache") and the command of E2E_AUTOCOMPILE_CMD;
// the run ends 30 VBlanks after the first native dispatch, or after 90 s. For the benchmark,
// E2E_AUTOCOMPILE_WINDOW=A:B ends it at VBlank B instead and takes the 99th percentile of the
// bodies of VBlanks A to B.
struct AutocompileWatch {
  uint64_t start_ms = 0;
  size_t first_native_vblank = 0, vblanks = 0;
  std::vector<uint64_t> body_us;   // wall time between VBlanks
  std::vector<size_t> body_vblank; // the VBlank each body ends at
  std::vector<bool> body_compiling; // a compile run was in progress at its start or end
  bool was_busy = false;
  size_t window_lo = 0, window_hi = 0;
  uint64_t last_ns = 0;
} s_ac;

uint64_t p99(std::vector<uint64_t> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() * 99 / 100];
}

uint64_t native_dispatches() {
  uint64_t native = 0;
  overlay_loader_get_counters(nullptr, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  return native;
}

void autocompile_child_setup() {
  std::filesystem::create_directories("bin");
  OverlayStartupInputs in;
  in.program_path = std::filesystem::absolute("bin/ferrule");
  in.project_root = std::filesystem::current_path();
  in.game_id = "CDLOOP";
  if (const char *cmd = std::getenv("E2E_AUTOCOMPILE_CMD"))
    in.autocompile_cmd = cmd;
  overlay_startup_run(in);
  fntrace_set_game_range(0x80010000u, 0);  // the program's entry, as a game configuration names it
  if (const char *w = std::getenv("E2E_AUTOCOMPILE_WINDOW")) {
    char *end = nullptr;
    s_ac.window_lo = std::strtoul(w, &end, 10);
    s_ac.window_hi = end && *end == ':' ? std::strtoul(end + 1, nullptr, 10) : 0;
  }
  s_ac.start_ms = plat_time_ms();
}

void autocompile_vblank(size_t n) {
  const uint64_t now = plat_time_ns();
  const bool busy = autocompile_busy() != 0;
  if (s_ac.last_ns) {
    s_ac.body_us.push_back((now - s_ac.last_ns) / 1000);
    s_ac.body_vblank.push_back(n);
    s_ac.body_compiling.push_back(busy || s_ac.was_busy);
  }
  s_ac.was_busy = busy;
  s_ac.last_ns = now;
  s_ac.vblanks = n;
  if (!s_ac.first_native_vblank && native_dispatches() > 0)
    s_ac.first_native_vblank = n;
  const bool done = s_ac.window_hi ? n >= s_ac.window_hi : s_ac.first_native_vblank && n >= s_ac.first_native_vblank + 30;
  if (done || plat_time_ms() - s_ac.start_ms > 90000)
    psx_request_return_to_lobby();
}

void autocompile_figures(e2e::RunFigures &f) {
  f.values["native_dispatches"] = native_dispatches();
  f.values["first_native_vblank"] = s_ac.first_native_vblank;
  f.values["vblanks"] = s_ac.vblanks;
  char status[4096];
  autocompile_status_json(status, sizeof status);
  std::printf("autocompile status: %s\n", status);
  for (const char *key : {"runs", "fails", "rescans", "last_exit", "shard_ok", "publish_prepare_count"}) {
    const char *at = std::strstr(status, (std::string("\"") + key + "\":").c_str());
    f.values[std::string("ac_") + key] = at ? (uint64_t)std::strtoll(at + std::strlen(key) + 3, nullptr, 10) : 999;
  }
  f.values["vblank_p99_us"] = p99(s_ac.body_us);
  // The bodies while a compile ran, and those of the window asked for.
  std::vector<uint64_t> compiling, window;
  size_t first = 0, last = 0;
  for (size_t k = 0; k < s_ac.body_us.size(); ++k) {
    const size_t v = s_ac.body_vblank[k];
    if (s_ac.body_compiling[k]) {
      compiling.push_back(s_ac.body_us[k]);
      first = first ? first : v;
      last = v;
    }
    if (s_ac.window_hi && v >= s_ac.window_lo && v <= s_ac.window_hi)
      window.push_back(s_ac.body_us[k]);
  }
  f.values["compile_p99_us"] = p99(compiling);
  f.values["compile_vblanks"] = compiling.size();
  f.values["compile_first_vblank"] = first;
  f.values["compile_last_vblank"] = last;
  f.values["window_p99_us"] = p99(window);
  f.values["window_vblanks"] = window.size();
  autocompile_shutdown();
}

// The child: one run, its figures to the file named.
int child_main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s --e2e-child IMAGE HOOKS OUT\n", argv[0]);
    return 2;
  }
  const std::string name = argv[2];
  for (const e2e::Image *image : kImages) {
    if (image->name != name)
      continue;
    const std::string hooks = argv[3];
    e2e::RunOptions o;
    o.kernel_hle = hooks.find('k') != std::string::npos;
    o.boot_skip = hooks.find('b') != std::string::npos;
    o.host_vblank = hooks.find('h') != std::string::npos;
    if (hooks.find('s') != std::string::npos)
      o.at_vblank = slot_round;
    if (hooks.find('m') != std::string::npos)
      o.at_vblank = menu_round;
    o.budget_cycles = kBudget;
    if (hooks.find('a') != std::string::npos) {
      autocompile_child_setup();
      o.at_vblank = autocompile_vblank;
      o.budget_cycles = UINT64_MAX;
    }
    if (const char *disc = std::getenv("E2E_DISC"))
      o.disc = disc;
    if (const char *seeds = std::getenv("E2E_MISS_SEEDS"))
      psx_dispatch_miss_seeds("", seeds);
    try {
      e2e::RunFigures f = e2e::run_image(*image, o);
      if (o.at_vblank == autocompile_vblank)
        autocompile_figures(f);
      e2e::write_figures(f, argv[4]);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "e2e child: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "e2e child: no image %s\n", name.c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if (argc >= 2 && std::string(argv[1]) == "--e2e-child")
    return child_main(argc, argv);
  if (argc >= 2 && std::string(argv[1]) == "--e2e-soft-exit-child")
    return soft_exit_child();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
