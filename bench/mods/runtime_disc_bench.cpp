// Sequential iso_read_raw_sector over a cue/BIN of Mode 2 Form 1 sectors, with a committed plan of
// 1,000 disc writes and 20 overlays against an empty plan, in one run (three rounds of each after
// one read that warms the page cache); the counter "x_no_plan" is the ratio of the thread's CPU
// time (mods must not slow disc loads: at most 1.1).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/cdrom/bench_disc.h"
#include "bench/mods/mods_bench_util.h"
#include "cdrom/iso_reader_c.h"
#include "core/services.h"
#include "mods/mod_runtime_internal.h"

namespace {

using FerruleV4::ModPatchTarget;
using FerruleV4::ModResolution;

constexpr uint32_t kSectors = 16384;  // 38.5 MB of raw sectors
constexpr uint8_t kFill = 0x5A;

// Mode 2 Form 1 sectors: each raw read gets the user-data pass too.
std::vector<uint8_t> form1_sector() {
  std::vector<uint8_t> sector = benchdisc::synced_sector(kFill);
  sector[15] = 2;                            // Mode 2
  sector[16] = sector[17] = sector[19] = 0;  // file, channel, coding
  sector[20] = sector[21] = sector[23] = 0;
  sector[18] = sector[22] = 0x08;            // submode: data, Form 1
  return sector;
}

// 500 raw and 500 user-data writes of 8 bytes in every 16th sector, and 20 overlays of 6 KiB in
// sectors between them, so that every guard holds.
ModResolution plan() {
  ModResolution p;
  p.ok = true;
  p.fingerprint = std::string(64, 'b');
  for (uint32_t i = 0; i < 1000; ++i) {
    ModResolution::Write w;
    const uint64_t lba = uint64_t(i) * 16;
    w.target = i % 2 ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
    w.offset = i % 2 ? lba * 2048 + 100 : lba * 2352 + 600;
    w.expected.assign(8, kFill);
    w.replace.assign(8, uint8_t(i));
    p.writes.push_back(w);
  }
  for (uint32_t i = 0; i < 20; ++i) {
    ModResolution::Overlay o;
    const uint64_t lba = uint64_t(i) * 816 + 4;
    o.target = i % 2 ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
    o.offset = i % 2 ? lba * 2048 + 512 : lba * 2352 + 700;
    o.payload.assign(6144, uint8_t(0xC0 | i));
    p.overlays.push_back(o);
  }
  return p;
}

double read_all(IsoHandle *h, std::vector<uint8_t> &buf) {
  const double t0 = modbench::cpu_seconds();
  for (uint32_t lba = 0; lba < kSectors; ++lba) benchmark::DoNotOptimize(iso_read_raw_sector(h, lba, buf.data(), 2352));
  return modbench::cpu_seconds() - t0;
}

void BM_RawReadsUnderAPlan(benchmark::State &state) {
  static const benchdisc::Disc disc(form1_sector(), kSectors);
  char root[] = "/tmp/ferrule-mods-root-XXXXXX";
  if (!mkdtemp(root) || !FerruleV4::mod_runtime_initialize(root, "BENCH", 0x80010000, "", nullptr)) {
    state.SkipWithError("cannot start the mod runtime");
    return;
  }
  psx_services.mod_runtime_patch_disc_sector = mod_runtime_patch_disc_sector;
  mod_runtime_enable_disc_patches();
  IsoHandle *h = iso_open(disc.cue.c_str());
  if (!h) {
    state.SkipWithError("cannot open the benchmark disc");
    return;
  }
  FerruleV4::RuntimeMods &m = FerruleV4::state();
  std::vector<uint8_t> buf(2352);
  double none = 0, planned = 0;
  const ModResolution full = plan();
  for (auto _ : state) {
    read_all(h, buf);  // the image into the page cache
    for (int round = 0; round < 3; ++round) {
      FerruleV4::store_plan(m.active, ModResolution{});
      m.active.ok = true;
      FerruleV4::index_plan_sectors(m);
      none += read_all(h, buf);
      FerruleV4::store_plan(m.active, ModResolution(full));
      FerruleV4::index_plan_sectors(m);
      planned += read_all(h, buf);
    }
    if (m.disc_rejected) state.SkipWithError("a guard of the plan failed");
  }
  iso_close(h);
  rmdir(root);
  psx_services = psx_services_default;
  state.counters["no_plan_ms"] = none * 1000.0;
  state.counters["plan_ms"] = planned * 1000.0;
  state.counters["x_no_plan"] = none > 0 ? planned / none : 0;
}
BENCHMARK(BM_RawReadsUnderAPlan)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
