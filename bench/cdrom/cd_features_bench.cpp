// What the drive-side features exist for, each measured against its absence in the same run:
// - the VSync(-1) polling loop during a disc load, host time per sector delivered, with the event
//   horizon against without ("x_horizon", wanted at least 10);
// - a data-shard replay of our byte-reading decompressor (guest/unrle.c, 64 KiB of output)
//   against running it translated ("x_replay", wanted at least 3);
// - CD-ROM status polling through the bus with the trace ring recording against recording
//   switched off ("x_recording", wanted at most 1.2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Unrle_funcs.h"
#include "VsyncPoll_funcs.h"
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/data_shards.h"
#include "cdrom/vsync_query_hle.h"
#include "core/irq/interrupts.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"

namespace {

constexpr uint32_t kSite = 0x80023450u, kSp = 0x801FFF00u;
constexpr uint32_t kSrc = 0x80100000u, kDst = 0x80120000u, kOut = 65536;

struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/ferrule-cdfeat-bench-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
};
Scratch &scratch() {
  static Scratch s;
  return s;
}

// The machine up on a zero BIOS with an image placed; the CPU wired to the bus.
CPUState machine(const char *exe, const char *sym, guestrun::Image &im) {
  const std::string bios = scratch().dir + "/bios.rom";
  if (FILE *f = std::fopen(bios.c_str(), "wb")) {
    std::vector<uint8_t> zero(524288, 0);
    std::fwrite(zero.data(), 1, zero.size(), f);
    std::fclose(f);
  }
  CPUState cpu{};
  testsupport::bare_machine_up(bios.c_str(), &cpu);
  guestrun::reset_machine();
  cpu = guestrun::bus_cpu();
  im = guestrun::load_image(exe, sym);
  guestrun::place(im);
  g_text_image_lo = im.t_addr & PSX_RAM_MASK;
  g_overlay_region_floor = 0x180000u;
  return cpu;
}

void cd_command(uint8_t cmd, std::initializer_list<uint8_t> params) {
  for (uint8_t p : params) {
    psx_write_byte(0x1F801800u, 0);
    psx_write_byte(0x1F801802u, p);
  }
  psx_write_byte(0x1F801800u, 0);
  psx_write_byte(0x1F801801u, cmd);
  psx_write_byte(0x1F801800u, 1);
  psx_write_byte(0x1F801803u, 0x07);
}

// ---- the polling loop during a load ----------------------------------------------------------

double s_ns_per_sector[2]; // without, with the horizon

void polling(benchmark::State &state, bool horizon) {
  guestrun::Image im;
  CPUState cpu = machine(VSYNC_POLL_EXE, VSYNC_POLL_SYM, im);
  const std::string iso = scratch().dir + "/load.iso";
  if (FILE *f = std::fopen(iso.c_str(), "wb")) {
    std::vector<uint8_t> sector(2048, 0x5A);
    for (int i = 0; i < 4000; i++)
      std::fwrite(sector.data(), 1, sector.size(), f);
    std::fclose(f);
  }
  cdrom_init(iso.c_str());
  cdrom_set_speed(1);
  cd_command(0x0E, {0x80});
  cd_command(0x02, {0x00, 0x02, 0x16});
  cd_command(0x06, {});
  i_mask = 0x5; // VBlank and CD-ROM
  psx_vsync_query_hle_add_event_horizon_site(kSite);
  psx_vsync_query_hle_set_horizon_enabled(horizon);
  const uint32_t func = im.sym.at("vsync_query"), counter = im.sym.at("vs_counter"),
                 gpustat = im.sym.at("vs_gpustat_ptr"), t1 = im.sym.at("vs_timer1_ptr"),
                 t1c = im.sym.at("vs_timer1_cache");
  constexpr int kSectors = 8;
  double seconds = 0;
  uint64_t sectors = 0;
  for (auto _ : state) {
    const uint64_t goal = cdrom_timing_total() + kSectors;
    const auto t0 = std::chrono::steady_clock::now();
    while (cdrom_timing_total() < goal && cdrom_load_in_progress()) {
      cpu.gpr[4] = 0xFFFFFFFFu;
      cpu.gpr[29] = kSp;
      cpu.gpr[31] = kSite;
      if (!psx_vsync_query_hle_enter(&cpu, func, counter, gpustat, t1, t1c)) {
        state.SkipWithError("the query was not answered");
        break;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sectors += kSectors;
  }
  psx_vsync_query_hle_set_horizon_enabled(1);
  i_mask = 0;
  cdrom_init("");
  s_ns_per_sector[horizon] = sectors ? seconds * 1e9 / (double)sectors : 0;
  state.counters["host_ns_per_sector"] = s_ns_per_sector[horizon];
  if (horizon && s_ns_per_sector[1] > 0)
    state.counters["x_horizon"] = s_ns_per_sector[0] / s_ns_per_sector[1];
}

void BM_PollingWithoutHorizon(benchmark::State &state) { polling(state, false); }
void BM_PollingWithHorizon(benchmark::State &state) { polling(state, true); }
BENCHMARK(BM_PollingWithoutHorizon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PollingWithHorizon)->Unit(benchmark::kMillisecond);

// ---- data-shard replay -----------------------------------------------------------------------

std::vector<uint8_t> packed_input() {
  std::vector<uint8_t> p;
  uint32_t x = 7;
  for (uint32_t n = 0; n < kOut;) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) & 1) {
      const uint8_t c = (uint8_t)(8 + (x >> 20) % 100);
      p.push_back(c);
      p.push_back((uint8_t)(x >> 8));
      n += c;
    } else {
      const uint8_t c = (uint8_t)(1 + (x >> 20) % 16);
      p.push_back((uint8_t)(0x80 + c));
      for (uint8_t k = 0; k < c; k++)
        p.push_back((uint8_t)(x >> (k % 24)));
      n += c;
    }
  }
  return p;
}

double s_us_per_call[2]; // translated, replayed

void decompress(benchmark::State &state, bool replay) {
  guestrun::Image im;
  CPUState base = machine(UNRLE_EXE, UNRLE_SYM, im);
  const uint32_t func = im.sym.at("unrle");
  const std::vector<uint8_t> input = packed_input();
  std::memcpy(memory_get_ram_ptr() + (kSrc & PSX_RAM_MASK), input.data(), input.size());
  const guestrun::Translation t{Unrle_dispatch_key, Unrle_dispatch_find};
  const auto call = [&] {
    CPUState cpu = base;
    cpu.gpr[4] = kSrc;
    cpu.gpr[5] = kDst;
    cpu.gpr[6] = kOut;
    cpu.gpr[29] = kSp;
    cpu.gpr[31] = 0;
    if (psx_datashard_enter(&cpu, func))
      return cpu.gpr[2];
    guestrun::run_translated(cpu, func, 100000000, t);
    psx_datashard_ret(&cpu);
    return cpu.gpr[2];
  };
  if (replay) {
    ds_init(scratch().dir.c_str(), "BENCH");
    ds_set_enabled(1);
    call(); // the capture
  }
  double seconds = 0;
  uint64_t calls = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t n = call();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++calls;
    if (n != kOut)
      state.SkipWithError("the decompressor did not finish");
  }
  ds_set_enabled(0);
  s_us_per_call[replay] = calls ? seconds * 1e6 / (double)calls : 0;
  state.counters["host_us_per_64KiB"] = s_us_per_call[replay];
  if (replay && s_us_per_call[1] > 0)
    state.counters["x_replay"] = s_us_per_call[0] / s_us_per_call[1];
}

void BM_DecompressTranslated(benchmark::State &state) { decompress(state, false); }
void BM_DecompressReplayed(benchmark::State &state) { decompress(state, true); }
BENCHMARK(BM_DecompressTranslated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecompressReplayed)->Unit(benchmark::kMicrosecond);

// ---- status polling with recording -------------------------------------------------------------

double s_ns_per_poll[2]; // recording off, on

void status_polling(benchmark::State &state, bool recording) {
  guestrun::Image im;
  machine(VSYNC_POLL_EXE, VSYNC_POLL_SYM, im);
  cdrom_init("");
  cdrom_debug_set_recording(recording);
  constexpr int kPolls = 4096;
  double seconds = 0;
  uint64_t polls = 0;
  uint32_t sum = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPolls; i++)
      sum += psx_read_byte(0x1F801800u);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    polls += kPolls;
  }
  benchmark::DoNotOptimize(sum);
  cdrom_debug_set_recording(1);
  s_ns_per_poll[recording] = polls ? seconds * 1e9 / (double)polls : 0;
  state.counters["host_ns_per_poll"] = s_ns_per_poll[recording];
  if (recording && s_ns_per_poll[0] > 0)
    state.counters["x_recording"] = s_ns_per_poll[1] / s_ns_per_poll[0];
}

void BM_StatusPollingRecordingOff(benchmark::State &state) { status_polling(state, false); }
void BM_StatusPollingRecordingOn(benchmark::State &state) { status_polling(state, true); }
BENCHMARK(BM_StatusPollingRecordingOff);
BENCHMARK(BM_StatusPollingRecordingOn);

} // namespace

BENCHMARK_MAIN();
