// Translated guest programs run against the runtime library: results, registers and exact cycle
// counts. A small loop stands in for the run loop here: it looks every successor address up in the
// program's own dispatch table until the guest leaves none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// the helpers run here with other operands in turn: their site descriptions are not static
#define PSX_GEN_SITE
#include "Cycles_funcs.h"
#include "Discover_funcs.h"
#include "TestBIOS_funcs.h"
#include "Workload_funcs.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/load_accel.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/cpu/traps.h"
#include "ferrule/game_side.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_icache.h"
#include "core/dma/dma.h"
#include "debug/fntrace.h"
#include "ramcode/dirty_ram.h"
#include "spu/spu.h"
#include "tests/core/core_fixture.h"
#include "tests/support/test_support.h"

// The workload compiled for the host gives the expected results.
namespace host {
#define main workload_main
#include "guest/workload.c"
#include "tests/support/switches.h"
#undef main
}  // namespace host

namespace {

struct Program {
  uint32_t (*key)(uint32_t);
  PsxNativeFn (*find)(uint32_t);
  const DispatchTableEntry *table;
  const uint32_t *count;
};
const Program kWorkload{Workload_dispatch_key, Workload_dispatch_find, Workload_dispatch_table,
                        &Workload_dispatch_table_count};
const Program kCycles{Cycles_dispatch_key, Cycles_dispatch_find, Cycles_dispatch_table,
                      &Cycles_dispatch_table_count};
const Program kDiscover{Discover_dispatch_key, Discover_dispatch_find, Discover_dispatch_table,
                        &Discover_dispatch_table_count};
const Program kBios{TestBIOS_dispatch_key, TestBIOS_dispatch_find, TestBIOS_dispatch_table,
                    &TestBIOS_dispatch_table_count};

constexpr uint32_t kData = 0x80100000u;  // scratch data for the cycle functions
constexpr uint32_t kStack = 0x801FFF00u;

class Translated : public ::testing::Test {
 protected:
  void SetUp() override {
    core_test_default_switches();
    testsupport::set_switch("PSX_ICACHE", "0");  // fetches free unless a test turns the cache on
    reset_machine();
  }
  void TearDown() override { testsupport::set_switch("PSX_ICACHE", nullptr); }

  void reset_machine() {
    memory_init(GEN_BIOS_ROM);
    psx_load_accel_reset_env();
    psx_icache_reset();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    cpu = CPUState{};
    cpu.pending_load_target = 32;
    cpu.last_load_target = 32;
    memory_install_cpu_access(&cpu);
    cpu.cop0[PSX_COP0_SR] = 0x40400000u; // BEV, the GTE usable
    cpu.gpr[29] = kStack;
  }

  static void load_exe(const char *path) {
    auto exe = testsupport::read_file(path);
    ASSERT_GT(exe.size(), 2048u);
    uint32_t t_addr, t_size;
    std::memcpy(&t_addr, exe.data() + 0x18, 4);
    std::memcpy(&t_size, exe.data() + 0x1C, 4);
    ASSERT_LE(2048u + t_size, exe.size());
    std::memcpy(memory_get_ram_ptr() + (t_addr & PSX_RAM_MASK), exe.data() + 2048, t_size);
  }

  // Runs guest code from pc until no successor is left; returns the address that had no
  // translated code (0 when the guest simply stopped).
  uint32_t run(const Program &p, uint32_t pc, uint32_t limit = 10000000) {
    for (uint32_t n = 0; pc != 0 && n < limit; ++n) {
      PsxNativeFn f = p.find(p.key(pc));
      if (!f)
        return pc;
      cpu.pc = pc;  // as the dispatcher passes it: resume points find their label from it
      f(&cpu);
      pc = cpu.pc;
    }
    return pc;
  }

  // Calls a guest function with ra = 0, so that its return ends the run, from an idle load
  // scoreboard; returns the cycles.
  uint64_t call(const Program &p, uint32_t fn) {
    cpu.gpr[31] = 0;
    std::memset(cpu.load_countdown, 0, sizeof cpu.load_countdown);
    cpu.interlock_reg = 0;
    cpu.last_load_target = 32;
    cpu.pending_load_target = 32;
    cpu.pending_load_delay = 0;
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(run(p, fn), 0u) << "no translated code at the address returned";
    return psx_get_cycle_count() - before;
  }

  static uint32_t peek(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (addr & PSX_RAM_MASK), 4);
    return v;
  }
  static void poke(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & PSX_RAM_MASK), &v, 4); }

  CPUState cpu;
};

TEST_F(Translated, DispatchTablesAreSortedAndFindEveryKey) {
  for (const Program *p : {&kWorkload, &kCycles, &kBios}) {
    ASSERT_GT(*p->count, 0u);
    for (uint32_t i = 0; i < *p->count; ++i) {
      if (i > 0) {
        EXPECT_LT(p->table[i - 1].key, p->table[i].key);
      }
      EXPECT_EQ(p->find(p->table[i].key), p->table[i].function);
    }
    EXPECT_EQ(p->find(0x1FFFFCu), nullptr);
  }
  // RAM keys ignore the segment: KUSEG, KSEG0 and KSEG1 views of the text share one key.
  EXPECT_EQ(Workload_dispatch_key(0x80010000u), 0x10000u);
  EXPECT_EQ(Workload_dispatch_key(0xA0010000u), 0x10000u);
  EXPECT_EQ(Workload_dispatch_key(0x00210000u), 0x10000u);
}

TEST_F(Translated, CompiledWorkloadMatchesTheHostBuild) {
  load_exe(GEN_WORKLOAD_EXE);
  auto sym = testsupport::read_symbols(GEN_WORKLOAD_SYM);
  ASSERT_EQ(run(kWorkload, 0x80010000u), 0u);
  EXPECT_EQ(cpu.gpr[2], 7u);  // main's result
  host::workload_main();
  const uint32_t results = sym.at("results");
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(peek(results + 4u * i), host::results[i]) << "results[" << i << "]";
  EXPECT_EQ(peek(results + 31 * 4), 0x600DF00Du);
  EXPECT_GT(psx_get_cycle_count(), 1000u);
}

// Translated from its entry alone (no symbols, no sweep), the discovery program runs to its end
// without meeting an address that has no translated code: callbacks in a table, pointers in
// registers, three switch forms, a function after data and a branch in a delay slot.
TEST_F(Translated, CodeFoundWithoutSymbolsRunsEntirelyTranslated) {
  load_exe(GEN_DISCOVER_EXE);
  ASSERT_EQ(run(kDiscover, 0x80010000u), 0u);
  EXPECT_EQ(cpu.gpr[2], 30u + 101u + 304u + 70u + 20u + 93u + 1100u + 101u);  // main's sum
}

TEST_F(Translated, GameSideQueriesCoverTheTranslatedText) {
  const uint32_t text_end = 0x80010000u + (uint32_t)(testsupport::read_file(GEN_WORKLOAD_EXE).size() - 2048);
  struct Case {
    uint32_t addr;
    int in_text;
  } cases[] = {{0x80010000u, 1}, {0x00010000u, 1}, {0xA0010000u, 1}, {text_end - 4, 1}, {text_end, 0},
               {0x8000FFFCu, 0}, {0xBFC00000u, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(psx_game_address_in_text(c.addr), c.in_text) << std::hex << c.addr;
  EXPECT_EQ(psx_game_dispatch_find(0x80010000u), (PsxGameCodeFn)Workload_func_00010000);
  EXPECT_EQ(psx_game_text_native_ok(0x80010000u), 1);
  EXPECT_EQ(psx_game_dispatch_find(0x80010004u), nullptr);  // inside a block: no entry point
  EXPECT_EQ(psx_game_dispatch_find(0x8000FFF0u), nullptr);
  // every key, and the address after it, in turn and again backwards: the lookup's cache keeps
  // the answers of keys that share its slots apart
  for (int pass = 0; pass < 2; ++pass)
    for (uint32_t n = 0; n < Workload_dispatch_table_count; ++n) {
      const DispatchTableEntry &e = Workload_dispatch_table[pass ? Workload_dispatch_table_count - 1 - n : n];
      int refused = -1;
      EXPECT_EQ(psx_game_dispatch_find(0x80000000u | e.key), e.function) << std::hex << e.key;
      EXPECT_EQ(psx_game_native_find(0x80000000u | e.key, &refused), e.function) << std::hex << e.key;
      EXPECT_EQ(refused, 0);
      const bool next_is_key = n + 1 < Workload_dispatch_table_count &&
                               Workload_dispatch_table[n + 1].key == e.key + 4;
      if (!pass && !next_is_key) {
        EXPECT_EQ(psx_game_dispatch_find(0x80000000u | (e.key + 4)), nullptr) << std::hex << e.key;
        EXPECT_EQ(psx_game_native_find(0x80000000u | (e.key + 4), &refused), nullptr);
        EXPECT_EQ(refused, 0);
      }
    }
}

// A scoreboard for the step tests: every countdown 4 but the interlock register's.
CPUState scoreboard(uint8_t interlock, uint8_t countdown, uint8_t pending, uint8_t last) {
  CPUState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  std::memset(cpu.load_countdown, 4, sizeof cpu.load_countdown);
  cpu.interlock_reg = interlock;
  cpu.load_countdown[interlock] = countdown;
  cpu.pending_load_target = pending;
  cpu.pending_load_delay = 5;
  cpu.last_load_target = last;
  return cpu;
}

// The counter and the batch that `steps` leaves from a charging state (translated-function
// depth, device service, conservative stepping, the open batch), which is then cleared.
struct Charging {
  int32_t defer, device_service, conservative;
  uint32_t batch;
};
template <typename Steps>
std::pair<uint64_t, uint32_t> charged(const Charging &c, Steps steps) {
  psx_cycles_reset_for_boot();
  psx_next_service_cycle = 1000000;
  g_psx_cyc_bb_defer = c.defer;
  psx_in_device_service = c.device_service;
  g_event_step_conservative = c.conservative;
  g_psx_cyc_batch = c.batch;
  steps();
  const std::pair<uint64_t, uint32_t> out{psx_cycle_count, g_psx_cyc_batch};
  psx_in_device_service = 0;
  g_event_step_conservative = 0;
  g_psx_cyc_bb_defer = 0;
  g_psx_cyc_batch = 0;
  return out;
}

// The instruction-cache state of the fetch tests: every word fetched cached, none, only the
// first one, or the cache off.
enum class Lines { kCached, kNotCached, kFirstCached, kOff };
void set_lines(Lines lines, uint32_t pc, uint32_t fetches) {
  psx_icache_reset();
  g_psx_icache_active = lines != Lines::kOff;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!((fetches >> j) & 1u)) continue;
    const uint32_t at = pc + 4u * j;
    if (lines == Lines::kCached || lines == Lines::kFirstCached) g_psx_icache_tv[(at >> 2) & 0x3FFu] = at;
    if (lines == Lines::kFirstCached) break;
  }
}
constexpr Lines kAllLines[] = {Lines::kCached, Lines::kNotCached, Lines::kFirstCached, Lines::kOff};

// The rooms a helper's count may start with: none (as at a function's entry or after a charge),
// and, where a block end could have granted one (charges plain, the cache model on), some.
std::vector<uint32_t> rooms(const Charging &c, Lines lines) {
  if (c.defer > 0 && !c.device_service && !c.conservative && lines != Lines::kOff) return {0u, 1000u};
  return {0u};
}

// The generated step's inline common case has psx_cyc_step's effect on the scoreboard and the
// batch, and every other case is psx_cyc_step itself; so have its short forms where the emitter
// uses them (no load pending; and the last step retired none).
TEST_F(Translated, GeneratedStepMatchesTheCycleStep) {
  struct Case {
    const char *what;
    uint8_t countdown;  // of the interlock register
    uint8_t pending;
    Charging charging;
  };
  const Case cases[] = {
      {"common case", 0, 32, {1, 0, 0, 5}},
      {"empty batch", 0, 32, {1, 0, 0, 0}},
      {"load in flight absorbs", 3, 32, {1, 0, 0, 5}},
      {"load pending", 0, 9, {1, 0, 0, 5}},
      {"outside a translated function", 0, 32, {0, 0, 0, 5}},
      {"device service", 0, 32, {1, 1, 0, 5}},
      {"conservative stepping", 0, 32, {1, 0, 1, 5}},
      {"full batch", 0, 32, {1, 0, 0, 0xFFFFFFFFu}},
  };
  enum Form { kWhole, kNoPending, kSettled };
  for (const Form form : {kWhole, kNoPending, kSettled}) {
    for (const Case &c : cases) {
      if (form != kWhole && c.pending != 32) continue;
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(form);
      CPUState base = scoreboard(7, c.countdown, c.pending, form == kSettled ? 32 : 12);
      if (form == kSettled) base.load_countdown[32] = 5;
      const uint32_t mask = (1u << 3) | (1u << 9) | (1u << 31) | 1u;
      CPUState got = base, want = base;
      const auto g = charged(c.charging, [&] {
        CPUState *const cpu = &got;
        PSX_GEN_COUNT;
        cy_n += psx_gen_step_form(cpu, static_cast<uint32_t>(form), mask);
        PSX_GEN_FLUSH();
      });
      const auto w = charged(c.charging, [&] { psx_cyc_step(&want, mask); });
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
      EXPECT_EQ(g, w) << "counter and batch";
      // the same step taking its instruction's fetch first (STEP_F, STEP_NP_F, STEP_ST_F)
      const uint32_t pc = 0x80012344u;
      for (const Lines lines : kAllLines)
      for (const uint32_t room : rooms(c.charging, lines)) {
        SCOPED_TRACE(testing::Message() << "cache state " << static_cast<int>(lines) << ", room " << room);
        CPUState fgot = base, fwant = base;
        set_lines(lines, pc, 1u);
        const auto fg = charged(c.charging, [&] {
          CPUState *const cpu = &fgot;
          PSX_GEN_COUNT;
          cy_room = room;
          PSX_GEN_STEP_F(static_cast<uint32_t>(form), pc, mask);
          PSX_GEN_FLUSH();
        });
        const std::vector<uint32_t> tags_got(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv));
        set_lines(lines, pc, 1u);
        const auto fw = charged(c.charging, [&] {
          psx_icache_fetch(&fwant, pc);
          psx_cyc_step(&fwant, mask);
        });
        EXPECT_EQ(std::memcmp(&fgot, &fwant, sizeof fgot), 0);
        EXPECT_EQ(fg, fw) << "counter and batch";
        EXPECT_TRUE(std::equal(tags_got.begin(), tags_got.end(), std::begin(g_psx_icache_tv))) << "tags";
      }
      psx_icache_reset();
    }
  }
}

// The steps of a run of instructions (STEPn, STEPn_NP, STEPn_W) leave the scoreboard, the counter
// and the batch as the same instructions' steps one after the other: a load in flight that
// outlasts the run or that a member ends by naming its register, a load pending before the run,
// the special charging states, a batch that fills up inside the run.
// The run of n steps from `base` (psx_gen_steps_l's form and loaded register t) whose members in
// the set f fetch first (the first member at a label or a line start, the member that starts a
// line; none) takes those fetches: as the steps one after another with each fetch
// before its member, for every set of members and every cache state.
void line_runs(const CPUState &base, uint32_t form, uint32_t t, uint32_t n, const uint32_t *m, const Charging &charging) {
  const uint32_t pc = 0x80012338u;
  for (uint32_t f = 0; f < (1u << n); ++f) {
    for (const Lines lines : kAllLines)
    for (const uint32_t room : rooms(charging, lines)) {
      SCOPED_TRACE(testing::Message() << "members fetching " << f << ", cache state " << static_cast<int>(lines)
                                      << ", room " << room);
      CPUState got = base, want = base;
      set_lines(lines, pc, f);
      const auto g = charged(charging, [&] {
        CPUState *const cpu = &got;
        PSX_GEN_COUNT;
        cy_room = room;
        PSX_GEN_RUN_L(form, t, n, f, pc, m[0], m[1], m[2], m[3]);
        PSX_GEN_FLUSH();
      });
      const std::vector<uint32_t> tags_got(std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv));
      set_lines(lines, pc, f);
      const auto w = charged(charging, [&] {
        for (uint32_t j = 0; j < n; ++j) {
          if ((f >> j) & 1u) psx_icache_fetch(&want, pc + 4u * j);
          psx_cyc_step(&want, m[j]);
        }
      });
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
      EXPECT_EQ(g, w) << "counter and batch";
      EXPECT_TRUE(std::equal(tags_got.begin(), tags_got.end(), std::begin(g_psx_icache_tv))) << "tags";
    }
  }
  psx_icache_reset();
}

TEST_F(Translated, RunStepsMatchOneStepAfterAnother) {
  struct Case {
    const char *what;
    uint8_t interlock, countdown;
    uint32_t masks[4];
    uint32_t n;
    Charging charging;
  };
  const uint32_t m3 = 1u << 3, m7 = 1u << 7, m9 = (1u << 9) | 1u;
  const Case cases[] = {
      {"common case", 7, 0, {m3, m9, m3, 1u << 12}, 4, {1, 0, 0, 5}},
      {"load in flight outlasts the run", 7, 5, {m3, m9, m3}, 3, {1, 0, 0, 5}},
      {"load in flight ends inside the run", 7, 2, {m3, m9, m3, m9}, 4, {1, 0, 0, 5}},
      {"a member names the loaded register", 7, 3, {m3, m7, m9, m3}, 4, {1, 0, 0, 5}},
      {"the last member names it", 7, 9, {m3, m9, m3, m7}, 4, {1, 0, 0, 5}},
      {"the first member names it", 7, 9, {m7, m9}, 2, {1, 0, 0, 5}},
      {"register 0 is never named", 0, 3, {m9, m9, m9}, 3, {1, 0, 0, 5}},
      {"outside a translated function", 7, 0, {m3, m9}, 2, {0, 0, 0, 5}},
      {"device service", 7, 1, {m3, m9, m3}, 3, {1, 1, 0, 5}},
      {"conservative stepping", 7, 0, {m3, m9, m3}, 3, {1, 0, 1, 5}},
      {"batch fills inside the run", 7, 0, {m3, m9, m3, m9}, 4, {1, 0, 0, 0xFFFFFFFDu}},
      {"absorbed up to a full batch", 7, 1, {m3, m9, m3, m9}, 4, {1, 0, 0, 0xFFFFFFFDu}},
  };
  enum Form { kSettled, kNoPending, kUnknown, kUnknownLoadPending };
  const char *const form_names[] = {"settled", "no load pending", "unknown", "unknown, a load pending"};
  for (const Form form : {kSettled, kNoPending, kUnknown, kUnknownLoadPending}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(form_names[form]);
      const bool settled = form == kSettled;
      CPUState base = scoreboard(c.interlock, c.countdown, form == kUnknownLoadPending ? 9 : 32, settled ? 32 : 12);
      if (settled) base.load_countdown[32] = 5;
      CPUState got = base, want = base;
      const uint32_t *m = c.masks;
      const auto g = charged(c.charging, [&] {
        CPUState *const cpu = &got;
        PSX_GEN_COUNT;
        PSX_GEN_RUN(settled ? 0u : form == kNoPending ? 1u : 2u, 0u, c.n, m[0], m[1], m[2], m[3]);
        PSX_GEN_FLUSH();
      });
      const auto w = charged(c.charging, [&] {
        for (uint32_t j = 0; j < c.n; ++j) psx_cyc_step(&want, m[j]);
      });
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
      EXPECT_EQ(g, w) << "counter and batch";
      line_runs(base, settled ? 0u : form == kNoPending ? 1u : 2u, 0u, c.n, m, c.charging);
    }
  }
  // A run right after a load of register 9: the load's own state (9 pending, nothing in flight;
  // its countdown outlasting the run or not) in closed form, anything else one step after another.
  for (const Case &c : cases) {
    struct Base {
      const char *what;
      CPUState cpu;
    };
    std::vector<Base> bases = {{"the case's load in flight", scoreboard(c.interlock, c.countdown, 9, 12)},
                               {"9 pending", scoreboard(0, 0, 9, 12)},
                               {"9 pending, a short delay", scoreboard(0, 0, 9, 12)},
                               {"another register pending", scoreboard(0, 0, 3, 12)},
                               {"nothing pending", scoreboard(0, 0, 32, 12)}};
    bases[2].cpu.pending_load_delay = 2;
    for (const Base &b : bases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(b.what);
      CPUState got = b.cpu, want = b.cpu;
      const uint32_t *m = c.masks;
      const auto g = charged(c.charging, [&] {
        CPUState *const cpu = &got;
        PSX_GEN_COUNT;
        PSX_GEN_RUN(3u, 9u, c.n, m[0], m[1], m[2], m[3]);
        PSX_GEN_FLUSH();
      });
      const auto w = charged(c.charging, [&] {
        for (uint32_t j = 0; j < c.n; ++j) psx_cyc_step(&want, m[j]);
      });
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
      EXPECT_EQ(g, w) << "counter and batch";
      line_runs(b.cpu, 3u, 9u, c.n, m, c.charging);
    }
  }
}

// What block ends leave: counter, batch, quiet block ends and the safe point's path counters
// (which run on across resets: the ones of `ends` alone).
struct EndOut {
  uint64_t counter;
  uint32_t batch, left;
  uint64_t entries, masked, idle;
};
template <typename Ends>
EndOut block_ends(Ends ends) {
  uint64_t entries = 0, masked = 0, idle = 0;
  psx_interrupt_check_path_diag(&entries, &masked, &idle, nullptr, nullptr, nullptr);
  ends();
  EndOut o{psx_cycle_count, g_psx_cyc_batch, g_psx_irq_quiet_left, 0, 0, 0};
  psx_interrupt_check_path_diag(&o.entries, &o.masked, &o.idle, nullptr, nullptr, nullptr);
  o.entries -= entries;
  o.masked -= masked;
  o.idle -= idle;
  return o;
}
void expect_same_ends(const EndOut &got, const EndOut &want) {
  EXPECT_EQ(got.counter, want.counter);
  EXPECT_EQ(got.batch, want.batch);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.entries, want.entries);
  EXPECT_EQ(got.masked, want.masked);
  EXPECT_EQ(got.idle, want.idle);
}

// The block end's one test of its common case leaves what the batch fold, the quiet exit and the
// interrupt check leave one after another: counter, batch, quiet block ends and path counters.
TEST_F(Translated, BlockEndMatchesFoldThenCheck) {
  struct Case {
    const char *what;
    uint32_t batch;
    bool granted, conservative, service_due, line, soft_irq;
  };
  const Case cases[] = {
      {"common case", 5, true, false, false, false, false},
      {"nothing to fold", 0, true, false, false, false, false},
      {"no quiet block end granted", 5, false, false, false, false, false},
      {"conservative stepping", 5, true, true, false, false, false},
      {"device service due", 5, true, false, true, false, false},
      {"a line pending", 5, true, false, false, true, false},
      {"a software interrupt enabled", 5, true, false, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = [&](bool generated) {
      reset_machine();
      psx_interrupt_delivery_reset();
      psx_next_service_cycle = psx_cycle_count + 1000;
      if (c.granted) psx_check_interrupts_at(&cpu, 0x80010000u);  // its idle exit grants quiet block ends
      g_psx_cyc_bb_defer = 1;
      g_psx_cyc_batch = c.batch;
      g_event_step_conservative = c.conservative;
      if (c.service_due) psx_next_service_cycle = psx_cycle_count + c.batch;
      if (c.line) i_stat = i_mask = 1u;
      if (c.soft_irq) {
        cpu.cop0[PSX_COP0_CAUSE] |= 0x100u;
        cpu.cop0[PSX_COP0_SR] |= 0x100u;
      }
      const EndOut o = block_ends([&] {
        if (generated) {
          psx_gen_end(&cpu, 0u, 0x80010040u);
        } else {
          psx_cyc_batch_flush();
          if (!psx_irq_quiet_exit(&cpu)) psx_check_interrupts_at(&cpu, 0x80010040u);
        }
      });
      g_event_step_conservative = 0;
      g_psx_cyc_bb_defer = 0;
      i_stat = i_mask = 0;
      return o;
    };
    const EndOut want = run(false), got = run(true);
    expect_same_ends(got, want);
    if (&c == &cases[0]) {
      EXPECT_EQ(got.idle, 1u) << "the common case is a quiet exit, counted as an idle one";
    }
  }
}

// Block ends in a row with the cycles of their blocks in the function's count (END, GO and LEAVE
// with no call into the runtime between them) leave the counter, the batch, the grants and the
// safe point's own counts as the same blocks' charges each followed by the whole block end: while
// grants last and the service point is ahead, when the grants run out, when the service point is
// reached on the way, with a block end that has nothing to fold.
TEST_F(Translated, BlockEndsKeptInTheCountMatchTheWholeBlockEnds) {
  struct Case {
    const char *what;
    uint32_t grants;   // quiet block ends left after the first one (0: as the safe point grants)
    uint32_t service;  // cycles to the service point
    std::vector<uint32_t> blocks;
  };
  const Case cases[] = {
      {"grants and room", 0, 100000, {7, 3, 12, 7, 7, 1, 9}},
      {"grants run out", 3, 100000, {7, 3, 12, 7, 7, 1, 9}},
      {"service point reached", 0, 30, {7, 3, 12, 7, 7, 1, 9}},
      {"service point at a block's end", 0, 29, {7, 3, 12, 7, 7, 1, 9}},
      {"nothing to fold", 0, 100000, {7, 0, 4, 0, 0, 5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = [&](bool generated) {
      reset_machine();
      psx_interrupt_delivery_reset();
      psx_next_service_cycle = psx_cycle_count + 1000;
      psx_check_interrupts_at(&cpu, 0x80010000u);  // its idle exit grants quiet block ends
      g_psx_cyc_bb_defer = 1;
      if (c.grants) g_psx_irq_quiet_left = c.grants;
      psx_next_service_cycle = psx_cycle_count + c.service;
      // the cache and load-delay models on, as the block ends that keep theirs need
      g_psx_icache_active = 1;
      psx_load_delay_enabled();
      CPUState *const self = &cpu;
      const EndOut o = block_ends([&] {
        CPUState *const cpu = self;
        PSX_GEN_COUNT;
        for (const uint32_t n : c.blocks) {
          if (generated) {
            cy_n += n;
            PSX_GEN_END(0x80010040u);
          } else {
            psx_cyc_charge(n);
            psx_cyc_batch_flush();
            if (!psx_irq_quiet_exit(cpu)) psx_check_interrupts_at(cpu, 0x80010040u);
          }
        }
        PSX_GEN_FLUSH();
      });
      g_psx_cyc_bb_defer = 0;
      return o;
    };
    const EndOut want = run(false), got = run(true);
    expect_same_ends(got, want);
  }
}

class Cycles : public Translated {
 protected:
  void SetUp() override {
    Translated::SetUp();
    load_exe(GEN_CYCLES_EXE);
    sym = testsupport::read_symbols(GEN_CYCLES_SYM);
    cpu.gpr[4] = kData;
    poke(kData, 0x11111111u);
    poke(kData + 4, 0x22222222u);
  }
  uint32_t at(const char *name) { return sym.at(name); }
  std::map<std::string, uint32_t> sym;
};

TEST_F(Cycles, LoadTimingThroughTranslatedCode) {
  // lw (1 + 7), then the first instruction after it (1) puts it in flight for 5 more.
  EXPECT_EQ(call(kCycles, at("one_load")), 9u);
  EXPECT_EQ(cpu.gpr[8], 0x11111111u);
  // Two loads in a row: the second costs 1 + 5 and the first one's overlap is dropped, so the
  // seven ALU instructions after them overlap only the second: 8 + 6 + 1 + 5 free + 1 + jr + nop.
  EXPECT_EQ(call(kCycles, at("two_loads")), 18u);
  EXPECT_EQ(cpu.gpr[9], 0x22222222u);
  // The second load retargets t0: nothing installed for the first; naming t0 ends the overlap.
  EXPECT_EQ(call(kCycles, at("same_target")), 18u);
  EXPECT_EQ(cpu.gpr[8], 0x22222222u);
}

TEST_F(Cycles, LoadDelayOffChargesNothingForLoads) {
  testsupport::set_switch("PSX_LOAD_DELAY", "0");
  psx_load_accel_reset_env();
  EXPECT_EQ(call(kCycles, at("two_loads")), 9u);  // the nine other instructions only
  EXPECT_EQ(cpu.gpr[9], 0x22222222u);
  EXPECT_EQ(cpu.pending_load_target, 32u);
  testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
  psx_load_accel_reset_env();
}

TEST_F(Cycles, MultiplyLatencyByOperandSize) {
  struct Case {
    const char *fn;
    uint32_t a, b;
    uint64_t cycles;
  } cases[] = {
      // The multiply's issue, its latency (the reading instruction's issue cycle counts in it), the
      // return and its delay slot.
      {"mult_latency", 0x7FFu, 3u, 1 + 7 + 2},        // below 2^11: 7
      {"mult_latency", 0x800u, 3u, 1 + 10 + 2},       // 10 below 2^20
      {"mult_latency", 0xFFFFF800u, 3u, 1 + 7 + 2},   // -0x800 signed: 7
      {"mult_latency", 0x100000u, 3u, 1 + 14 + 2},    // 14
      {"multu_latency", 0xFFFFF800u, 3u, 1 + 14 + 1 + 2},  // unsigned: 14; the second read is free
  };
  for (const Case &c : cases) {
    cpu.gpr[4] = c.a;
    cpu.gpr[5] = c.b;
    EXPECT_EQ(call(kCycles, at(c.fn)), c.cycles) << c.fn << " " << std::hex << c.a;
    EXPECT_EQ(cpu.gpr[2], c.a * c.b);
  }
  EXPECT_EQ(cpu.gpr[3], (uint32_t)((0xFFFFF800ull * 3u) >> 32));
}

// The instructions between the operation and the read of its result count against the wait,
// whether or not their cycles are folded into the counter yet.
TEST_F(Cycles, IndependentInstructionsHideTheWait) {
  struct Case {
    const char *fn;
    uint32_t a, b;
    uint64_t cycles;
  } cases[] = {
      {"mult_hidden", 0x100000u, 3u, 1 + 20 + 2 + 2},  // 14 cycles hidden by 20
      {"div_hidden", 1000u, 7u, 1 + 37 + 2},           // 21 of 37 hidden, the rest waited
      {"gte_hidden", 0u, 0u, 1 + 20 + 1 + 1 + 2},           // RTPS's 14 hidden by 20
  };
  for (const Case &c : cases) {
    cpu.gpr[4] = c.a;
    cpu.gpr[5] = c.b;
    EXPECT_EQ(call(kCycles, at(c.fn)), c.cycles) << c.fn;
  }
}

TEST_F(Cycles, DivideByZeroAndOverflowResults) {
  cpu.gpr[5] = 1234;
  cpu.gpr[6] = (uint32_t)-77;
  call(kCycles, at("div_edges"));
  EXPECT_EQ(peek(kData + 0), 1234u);         // hi: the dividend
  EXPECT_EQ(peek(kData + 4), 0xFFFFFFFFu);   // lo: -1 for a non-negative dividend
  EXPECT_EQ(peek(kData + 8), (uint32_t)-77);
  EXPECT_EQ(peek(kData + 12), 1u);           // lo: 1 for a negative one
  EXPECT_EQ(peek(kData + 16), (uint32_t)-77);
  EXPECT_EQ(peek(kData + 20), 0xFFFFFFFFu);  // unsigned
  EXPECT_EQ(peek(kData + 24), 0u);           // 0x80000000 / -1
  EXPECT_EQ(peek(kData + 28), 0x80000000u);
}

TEST_F(Cycles, InstructionAfterALoadSeesTheOldValue) {
  cpu.gpr[8] = 111;
  poke(kData, 222);
  call(kCycles, at("load_delay"));
  EXPECT_EQ(cpu.gpr[2], 111u);
  EXPECT_EQ(cpu.gpr[3], 222u);
  EXPECT_EQ(cpu.gpr[8], 222u);

  struct Case {
    uint32_t old_t0, mem, v0;
  } cases[] = {{0, 5, 2}, {1, 0, 1}};
  for (const Case &c : cases) {
    cpu.gpr[8] = c.old_t0;
    poke(kData, c.mem);
    call(kCycles, at("load_delay_branch"));
    EXPECT_EQ(cpu.gpr[2], c.v0) << "branch compares the old t0 " << c.old_t0;
    EXPECT_EQ(cpu.gpr[3], c.mem);
  }
  // the instruction after the load adds to the old t0 and its own result stands
  cpu.gpr[8] = 41;
  poke(kData, 1000);
  call(kCycles, at("load_then_overwrite"));
  EXPECT_EQ(cpu.gpr[8], 42u);
}

TEST_F(Cycles, LoneUnalignedLoadsAndStores) {
  const uint8_t bytes[12] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
  std::memcpy(memory_get_ram_ptr() + (kData & PSX_RAM_MASK), bytes, sizeof bytes);
  cpu.gpr[2] = 0xDEADBEEFu;
  cpu.gpr[3] = 0xCAFEBABEu;
  cpu.gpr[5] = 0x01020304u;
  call(kCycles, at("lone_unaligned"));
  EXPECT_EQ(cpu.gpr[2], 0x5544BEEFu);  // LWL at offset 5: two bytes into the top half
  EXPECT_EQ(cpu.gpr[3], 0xCAFE7766u);  // LWR at offset 6: two bytes into the bottom half
  EXPECT_EQ(peek(kData + 8), 0xBBAA0102u);
  EXPECT_EQ(peek(kData + 4), 0x03045544u);
}

// The fixture's SR has BEV set and its ROM a handler at 0xBFC00180: an overflow is the guest's
// exception, the destination is not written and control goes to the vector.
TEST_F(Cycles, AddTrapsOnOverflowOnly) {
  cpu.gpr[4] = 5;
  cpu.gpr[5] = 6;
  call(kCycles, at("overflow_add"));
  EXPECT_EQ(cpu.gpr[2], 11u);
  EXPECT_EQ(cpu.gpr[3], 11u);
  cpu.gpr[4] = 0x7FFFFFFFu;
  cpu.gpr[5] = 1;
  cpu.gpr[2] = 0x1234u;
  cpu.gpr[31] = 0;
  EXPECT_EQ(run(kCycles, at("overflow_add")), 0xBFC00180u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], at("overflow_add") + 4);
  EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 12u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, 0u);
  EXPECT_EQ(cpu.gpr[2], 0x1234u);
  EXPECT_EQ(cpu.gpr[3], 0x80000000u);  // the ADDU before it wraps
}

TEST_F(Cycles, SubAndAddiTrapOnOverflowOnly) {
  struct Case {
    uint32_t a, b;
    int trap_at;  // byte offset of the trapping instruction, -1 for none
    uint32_t v0, a3;
  } cases[] = {
      {5u, 6u, -1, 0xFFFFFFFFu, 4u},
      {0xFFFFFFFFu, 0x7FFFFFFFu, -1, 0x80000000u, 0xFFFFFFFEu},  // -1 - MAX is MIN: no overflow
      {0x80000000u, 0u, 8, 0x80000000u, 0x55u},                   // sub fine, MIN + -1 overflows
      {0x80000000u, 1u, 4, 0x55u, 0x55u},
      {0u, 0x80000000u, 4, 0x55u, 0x55u},
      {0x7FFFFFFFu, 0xFFFFFFFFu, 4, 0x55u, 0x55u},
  };
  const uint32_t fn = at("overflow_addi_sub");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " - " << c.b);
    cpu.gpr[4] = c.a;
    cpu.gpr[5] = c.b;
    cpu.gpr[2] = cpu.gpr[7] = 0x55u;
    if (c.trap_at >= 0) {
      cpu.gpr[31] = 0;
      EXPECT_EQ(run(kCycles, fn), 0xBFC00180u);
      EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], fn + (uint32_t)c.trap_at);
      EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 12u);
    } else {
      call(kCycles, fn);
    }
    EXPECT_EQ(cpu.gpr[3], c.a - c.b);
    EXPECT_EQ(cpu.gpr[2], c.v0);
    EXPECT_EQ(cpu.gpr[7], c.a3);
  }
  // With the RAM vectors the exception goes there, whatever the guest installed (nothing here):
  // the run never ends on a guest's instruction.
  cpu.cop0[PSX_COP0_SR] = 0x40000000u;
  poke(0x80000080u, 0);
  cpu.gpr[4] = 0x80000000u;
  cpu.gpr[5] = 1;
  cpu.gpr[31] = 0;
  EXPECT_EQ(run(kCycles, fn), 0x80000080u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], fn + 4);
}

TEST_F(Cycles, Coprocessor0Moves) {
  cpu.gpr[4] = 0x00400401u;
  cpu.gpr[5] = 0xFFFFFFFFu;
  cpu.gpr[6] = 0x1000003Cu;  // CU0: COP0 stays usable in the user mode RFE returns to
  call(kCycles, at("cop0_moves"));
  EXPECT_EQ(cpu.gpr[2], 0x00400401u);
  EXPECT_EQ(cpu.gpr[3], 0x300u);        // only the software-interrupt bits of CAUSE are writable
  EXPECT_EQ(cpu.gpr[7], 0x1000003Fu);   // RFE: the previous pair back into the current one
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x1000003Fu);
}

TEST_F(Cycles, CallsReturnThroughResumePoints) {
  cpu.gpr[4] = 10;
  call(kCycles, at("call_chain"));
  EXPECT_EQ(cpu.gpr[2], 43u);
  EXPECT_EQ(cpu.gpr[29], kStack);
  // Both return points after the calls are dispatch entries of call_chain itself.
  const uint32_t first_ret = at("call_chain") + 16;
  EXPECT_NE(Cycles_dispatch_find(Cycles_dispatch_key(first_ret)), nullptr);
  EXPECT_NE(Cycles_dispatch_find(Cycles_dispatch_key(first_ret + 8)), nullptr);
}

TEST_F(Cycles, InstructionCacheRefillThenHit) {
  testsupport::set_switch("PSX_ICACHE", "1");
  psx_icache_reset();
  // Two lines entered at word 0: 7 cycles each to refill, then 8 instructions.
  EXPECT_EQ(call(kCycles, at("line_walk")), 8u + 7u + 7u);
  EXPECT_EQ(call(kCycles, at("line_walk")), 8u);  // both lines hit now
}

// The synthetic BIOS of make_bios.py: reset code and a ROM function, a kernel whose bytes lie at
// ROM offset 0x10000 and run at RAM 0x500, a shell at ROM offset 0x20000 run at RAM 0x30000.
class Bios : public Translated {
 protected:
  void SetUp() override {
    Translated::SetUp();
    rom = testsupport::read_file(GEN_BIOS_ROM);
    ASSERT_EQ(rom.size(), 0x80000u);
    // what the BIOS does at boot: its kernel and shell copied into RAM
    std::memcpy(memory_get_ram_ptr() + 0x500, rom.data() + 0x10000, 0x100);
    std::memcpy(memory_get_ram_ptr() + 0x30000, rom.data() + 0x20000, 0x40);
  }
  std::vector<uint8_t> rom;
};

TEST_F(Bios, ImageDescriptionAndKernelBodies) {
  const PsxBiosImage &img = TestBIOS_psx_bios_image;
  EXPECT_EQ(img.kernel_window_start, 0x500u);
  EXPECT_EQ(img.kernel_window_end, 0x600u);
  EXPECT_EQ(img.kernel_rom_offset, 0x10000u);
  EXPECT_EQ(img.shell_entry, 0x30000u);
  EXPECT_EQ(img.deliver_event_anchor, 0u);
  EXPECT_EQ(img.rom_size, 0x80000u);
  uint32_t sum = 0, crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < rom.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, rom.data() + i, 4);
    sum += w;
  }
  for (uint8_t b : rom) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  EXPECT_EQ(img.rom_word_sum, sum);
  EXPECT_EQ(img.second_checksum, ~crc);
  EXPECT_EQ(std::strlen(img.sha256), 64u);
  EXPECT_STREQ(img.name, "TESTBIOS");
  EXPECT_EQ(img.built_in, 0u);
  // one body per kernel key, each the RAM range of the function holding it
  ASSERT_EQ(TestBIOS_psx_bios_kernel_body_count, 4u);
  const PsxBiosKernelBody *b = TestBIOS_psx_bios_kernel_bodies;
  EXPECT_EQ(b[0].key, 0x540u);
  EXPECT_EQ(b[1].key, 0x550u);  // the return point of the kernel entry's call
  EXPECT_EQ(b[1].body_start, 0x540u);
  EXPECT_EQ(b[1].body_end, 0x560u);
}

TEST_F(Bios, KernelRunsUnderItsRamKeys) {
  // 4 to the call, 3 in the callee, then lw ra (8), nop (1), jr ra (overlaps the load), slot (1)
  EXPECT_EQ(call(kBios, 0x80000540u), 4u + 3u + 8u + 1u + 0u + 1u);
  EXPECT_EQ(cpu.gpr[3], 0x60u);  // the callee ran and the caller resumed after the call
  EXPECT_EQ(cpu.gpr[29], kStack);
  // a jump into the ROM copy of the kernel runs the RAM-keyed translation of the same code
  EXPECT_EQ(TestBIOS_dispatch_key(0xBFC10040u), 0x540u);
  EXPECT_EQ(kBios.find(kBios.key(0xBFC10040u)), (PsxNativeFn)TestBIOS_func_00000540);
  // the return point after its call is a key of the function itself, which finds the label from
  // the address it is entered with: the RAM address or the KSEG1 address of the ROM copy
  EXPECT_EQ(kBios.find(0x550u), (PsxNativeFn)TestBIOS_func_00000540);
  EXPECT_EQ(TestBIOS_dispatch_key(0xBFC10050u), 0x550u);
}

TEST_F(Bios, ShellRunsItsRomKeyedTranslation) {
  cpu.gpr[8] = 99;
  call(kBios, 0x80030000u);
  EXPECT_EQ(cpu.gpr[8], 0u);  // the loop ran down
  EXPECT_EQ(kBios.find(kBios.key(0x80030000u)), (PsxNativeFn)TestBIOS_func_1FC20000);
}

TEST_F(Bios, AliasAndInstallSlots) {
  EXPECT_EQ(kBios.find(kBios.key(0x80000080u)), (PsxNativeFn)TestBIOS_func_1FC00180);
  for (uint32_t slot : {0xA0u, 0xB0u, 0xC0u})
    EXPECT_EQ(kBios.find(kBios.key(0x80000000u | slot)), nullptr);  // installed at run time
}

TEST_F(Bios, UncachedRomFetchesCostEveryTimeCachedRamOnce) {
  testsupport::set_switch("PSX_ICACHE", "1");
  psx_icache_reset();
  // the ROM function: one uncached line (4) and three instructions, every time
  EXPECT_EQ(call(kBios, 0xBFC00080u), 4u + 3u);
  EXPECT_EQ(call(kBios, 0xBFC00080u), 4u + 3u);
  EXPECT_EQ(cpu.gpr[2], 5u);
  // a kernel function in RAM: one refill (7), then hits
  EXPECT_EQ(call(kBios, 0x80000560u), 7u + 3u);
  EXPECT_EQ(call(kBios, 0x80000560u), 3u);
}

// The whole synthetic BIOS through the runtime's own dispatch loop, with the real bus, interrupt
// controller, safe point and traps: the reset code copies the kernel and the shell from the ROM
// into RAM, then runs a ROM function, the kernel (its RAM keys pass the kernel-bless check only
// because the copy matches the ROM) and the shell, and stops.
class Dispatched : public Translated {
 protected:
  void SetUp() override {
    Translated::SetUp();
    testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    interrupts_init();
    psx_interrupt_delivery_reset_env();
    psx_traps_reset();
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    g_dispatch_static_hits = 0;
    ASSERT_EQ(psx_bios_activate(psx_bios_find("TESTBIOS")), 1);
  }
  void TearDown() override {
    testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    Translated::TearDown();
  }
};

TEST_F(Dispatched, BootRunsTranslatedCodeOnly) {
  ASSERT_EQ(psx_bios_registry_count, 1u);
  EXPECT_EQ(psx_bios_active, &TestBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_kernel_body_count, TestBIOS_psx_bios_kernel_body_count);
  psx_dispatch(&cpu, 0xBFC00000u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  EXPECT_EQ(cpu.gpr[2], 5u);     // the ROM function
  EXPECT_EQ(cpu.gpr[3], 0x60u);  // the kernel entry's callee, reached by its RAM address
  EXPECT_EQ(cpu.gpr[8], 0u);     // the shell's loop ran down
  EXPECT_EQ(cpu.gpr[29], kStack);
  auto rom = testsupport::read_file(GEN_BIOS_ROM);
  EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x500, rom.data() + 0x10000, 0x100), 0);
  EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x30000, rom.data() + 0x20000, 0x40), 0);
  // every run a translated function, none left to RAM code execution: the reset code (entered
  // once, resumed after each of its five calls), the ROM function, the copy routine twice, the
  // kernel entry with its callee and its resume after the call, and the shell
  EXPECT_EQ(g_dispatch_static_hits, 13u);
  EXPECT_GT(psx_get_cycle_count(), 2u * (0x100u + 0x40u) / 4u);
}

// Every key of the table runs translated code through the runtime's lookup, which skips the
// search for keys between the BIOS's RAM keys and its ROM keys; those have none.
TEST_F(Dispatched, TheLookupFindsEveryKeyAndNothingBetweenRamAndRomKeys) {
  psx_dispatch(&cpu, 0xBFC00000u);  // boot, so that the kernel's RAM copy matches the ROM
  uint32_t last_ram = 0, first_rom = 0;
  for (uint32_t i = 0; i < TestBIOS_dispatch_table_count; ++i) {
    const uint32_t k = TestBIOS_dispatch_table[i].key;
    EXPECT_EQ(psx_dispatch_native_at((k < PSX_RAM_SIZE ? 0x80000000u : 0xA0000000u) | k), 1) << std::hex << k;
    if (k < PSX_RAM_SIZE)
      last_ram = k;
    else if (!first_rom)
      first_rom = k;
  }
  ASSERT_NE(first_rom, 0u);
  for (const uint32_t k : {last_ram + 4, 0x100000u, PSX_RAM_SIZE - 4, first_rom - 4})
    EXPECT_EQ(psx_dispatch_native_at((k < PSX_RAM_SIZE ? 0x80000000u : 0xA0000000u) | k), 0) << std::hex << k;
}

// The generated shell bodies: once a program overwrites the shell's RAM copy, the shell's ROM-keyed
// translation no longer runs there; the new code is interpreted. Its ROM copy still runs natively.
TEST_F(Dispatched, ShellRamCopyRunsTheShellOnlyWhileRamHoldsIt) {
  psx_dispatch_set_ram_code_handler(dirty_ram_dispatch);
  psx_dispatch(&cpu, 0xBFC00000u);  // boot: the shell is copied to RAM
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 1);
  ASSERT_GT(TestBIOS_psx_bios_backend.shell_body_count, 0u);
  cpu.write32(0x80030000u, 0x2408002Au);  // li t0, 42
  cpu.write32(0x80030004u, 0x03E00008u);  // jr ra
  cpu.write32(0x80030008u, 0);
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 0);
  EXPECT_EQ(psx_dispatch_native_at(0xBFC20000u), 1);
  const uint64_t hits = g_dispatch_static_hits, insns = g_dirty_ram_insns_run;
  cpu.gpr[31] = 0;
  psx_dispatch(&cpu, 0x80030000u);
  EXPECT_EQ(cpu.gpr[8], 42u);
  EXPECT_EQ(g_dispatch_static_hits, hits);
  EXPECT_EQ(g_dirty_ram_insns_run - insns, 3u);
  psx_dispatch(&cpu, 0xBFC20000u);  // the shell's loop from the ROM
  EXPECT_EQ(cpu.gpr[8], 0u);
  EXPECT_EQ(g_dispatch_static_hits, hits + 1);
  psx_dispatch_set_ram_code_handler(nullptr);
}

// The same for a transfer from a device: an ordering-table clear over the shell's RAM copy, started
// without a guest store after the shell's verdict was kept.
TEST_F(Dispatched, ShellRamCopyOverwrittenByDmaIsNoLongerTheShell) {
  psx_dispatch(&cpu, 0xBFC00000u);
  dma_init();
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | (8u << 24));
  dma_write(DMA_REG_BASE + 0x60, 0x30004u);
  dma_write(DMA_REG_BASE + 0x64, 2u);
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 1);
  dma_write(DMA_REG_BASE + 0x68, DMA_CHCR_BUSY | DMA_CHCR_TRIGGER | DMA_CHCR_STEP_BACK);
  ASSERT_EQ(peek(0x80030000u), 0x00FFFFFFu);
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 0);
  EXPECT_EQ(psx_dispatch_native_at(0xBFC20000u), 1);
}

TEST_F(Dispatched, CallModeReturnsToTheCaller) {
  // a native call of the kernel's B0 function: runs until it returns to the given address
  cpu.gpr[31] = 0xBFC00004u;
  psx_dispatch(&cpu, 0xBFC00000u);  // boot first, so that the kernel is in RAM
  cpu.gpr[3] = 0;
  cpu.gpr[31] = 0x80001000u;
  psx_dispatch_call(&cpu, 0x80000560u, 0x80001000u);
  EXPECT_EQ(cpu.gpr[3], 0x60u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
}

// A program in RAM with RAM code execution behind the dispatch loop, as the machine's bring-up
// installs it.
class RamCodeDispatched : public Dispatched {
 protected:
  void load(const char *exe) {
    psx_dispatch_set_ram_code_handler(dirty_ram_dispatch);
    load_exe(exe);
    text_size = (uint32_t)(testsupport::read_file(exe).size() - 2048);
  }
  void TearDown() override {
    psx_dispatch_set_ram_code_handler(nullptr);
    Dispatched::TearDown();
  }
  uint32_t text_size = 0;
};

// Shared code is translated once: a tail that two functions only jump to is a function of its
// own, and a function that jumps into another's loop leaves for that loop's label. Each runs as
// the interpreter runs the same bytes from RAM: the same result, the same cycles.
class SharedCode : public RamCodeDispatched {
 protected:
  void SetUp() override {
    Dispatched::SetUp();
    load(GEN_CYCLES_EXE);
    sym = testsupport::read_symbols(GEN_CYCLES_SYM);
  }
  std::map<std::string, uint32_t> sym;
};

TEST_F(SharedCode, RunsAsInterpreted) {
  const struct {
    const char *fn;
    uint32_t v0;
  } cases[] = {{"shared_a", 64u}, {"shared_b", 112u}, {"loop_owner", 16u}, {"into_loop", 10u}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.fn);
    cpu.gpr[4] = 5;
    const uint64_t native = call(kCycles, sym.at(k.fn));
    EXPECT_EQ(cpu.gpr[2], k.v0);
    const uint64_t insns0 = g_dirty_ram_insns_run;
    dirty_ram_mark_executable_range(0x10000u, text_size);  // RAM code: the interpreter runs it
    cpu.gpr[2] = 0;
    cpu.gpr[4] = 5;
    cpu.gpr[31] = 0;
    const uint64_t before = psx_get_cycle_count();
    psx_dispatch(&cpu, sym.at(k.fn));
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_GT(g_dirty_ram_insns_run, insns0);
    EXPECT_EQ(cpu.gpr[2], k.v0);
    EXPECT_EQ(psx_get_cycle_count() - before, native);
    reset_machine();
    load_exe(GEN_CYCLES_EXE);
  }
  // the tail is an entry of its own, the loop's label a key of loop_owner
  EXPECT_NE(Cycles_dispatch_find(Cycles_dispatch_key(sym.at("shared_tail"))), nullptr);
  EXPECT_EQ(Cycles_dispatch_find(Cycles_dispatch_key(sym.at("loop_body"))),
            Cycles_dispatch_find(Cycles_dispatch_key(sym.at("loop_owner"))));
}

// The game's translated code through the same loop: a target the BIOS table misses runs the
// game's function while RAM holds the code it was translated from (the text image guard), and
// goes to RAM code execution once the guest has overwritten it.
class GameDispatched : public RamCodeDispatched {
 protected:
  void SetUp() override {
    Dispatched::SetUp();
    load(GEN_WORKLOAD_EXE);
    insns0 = g_dirty_ram_insns_run;
  }

  // The guard's reference image: the EXE's body at its load address, as start-up registers it:
  // code, and the data the program writes on the same page. The core keeps the bytes for the
  // rest of the process.
  static void arm_guard() {
    static std::vector<uint8_t> exe = testsupport::read_file(GEN_WORKLOAD_EXE);
    ASSERT_GT(dirty_ram_register_text_image(0x10000u, exe.data() + 2048, (uint32_t)exe.size() - 2048), 0u);
  }

  void run_workload() {
    g_dispatch_static_hits = 0;
    insns0 = g_dirty_ram_insns_run;
    cpu.gpr[29] = kStack;
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
  }
  uint64_t interpreted() const { return g_dirty_ram_insns_run - insns0; }

  uint64_t insns0 = 0;
};

TEST_F(GameDispatched, IntactTextRunsNativelyThenOverwrittenCodeIsInterpreted) {
  arm_guard();
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 7u);
  EXPECT_EQ(peek(testsupport::read_symbols(GEN_WORKLOAD_SYM).at("results") + 31 * 4), 0x600DF00Du);
  EXPECT_GT(g_dispatch_static_hits, 10u);
  EXPECT_EQ(interpreted(), 0u);
  EXPECT_EQ(g_debug_current_func_addr & 0xFFFF0000u, 0x10000u);  // a game key was the last run

  // main becomes "return 42" by guest stores through the bus
  const uint32_t main_addr = testsupport::read_symbols(GEN_WORKLOAD_SYM).at("main");
  const uint64_t blocked0 = dirty_ram_text_native_blocked();
  cpu.write32(main_addr, 0x03E00008u);      // jr ra
  cpu.write32(main_addr + 4, 0x2402002Au);  // li v0, 42 (the delay slot)
  EXPECT_EQ(psx_game_text_native_ok(main_addr), 0);
  EXPECT_EQ(psx_game_dispatch_find(main_addr), (PsxGameCodeFn)Workload_dispatch_find(main_addr & PSX_RAM_MASK));
  int refused = 0;
  EXPECT_EQ(psx_game_native_find(main_addr, &refused), nullptr);
  EXPECT_EQ(refused, 1);
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 42u);
  EXPECT_GT(interpreted(), 0u);
  EXPECT_GT(dirty_ram_text_native_blocked(), blocked0);
}

// Code marked as loaded (as a CD-ROM transfer marks what it writes) is compared again, also where
// the same function passed just before and no store was counted since (written here directly).
TEST_F(GameDispatched, TextLoadedByDmaStaysNativeWhileItMatchesTheImage) {
  arm_guard();
  dirty_ram_mark_executable_range(0x10000u, text_size);  // as a CD-ROM transfer marks what it writes
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 7u);
  EXPECT_EQ(interpreted(), 0u);

  const uint32_t main_addr = testsupport::read_symbols(GEN_WORKLOAD_SYM).at("main");
  poke(main_addr, 0x03E00008u);      // jr ra
  poke(main_addr + 4, 0x2402002Au);  // li v0, 42
  dirty_ram_mark_executable_range(main_addr & PSX_RAM_MASK, 8);
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 42u);
  EXPECT_GT(interpreted(), 0u);
}

// A transfer from a device into RAM is counted as a store: code it overwrites loses its kept
// verdict (the game side's and the dispatcher's), also where the function passed just before and
// the transfer starts without a guest store of its own; the rest of the text stays native.
class GameDispatchedDma : public GameDispatched {
 protected:
  static constexpr uint32_t kChSpu = 4, kChOtc = 6;
  static constexpr uint32_t kSpuTransferAddr = 0x1F801DA6u;

  void SetUp() override {
    GameDispatched::SetUp();
    dma_init();
    spu_init();
    cpu.write32(DMA_REG_DPCR, DMA_DPCR_RESET | (8u << (4 * kChSpu)) | (8u << (4 * kChOtc)));
    arm_guard();
    syms = testsupport::read_symbols(GEN_WORKLOAD_SYM);
    main_addr = syms.at("main");
  }

  // MADR and BCR by guest stores; the start straight into the controller, so that the only RAM
  // stores after the guard's last verdict are the transfer's own.
  void transfer(uint32_t ch, uint32_t madr, uint32_t bcr, uint32_t chcr) {
    cpu.write32(DMA_REG_BASE + 16 * ch, madr);
    cpu.write32(DMA_REG_BASE + 16 * ch + 4, bcr);
    ASSERT_EQ(psx_game_text_native_ok(main_addr), 1) << "main's verdict is kept before the transfer";
    dma_write(DMA_REG_BASE + 16 * ch + 8, chcr);
  }

  // An untouched function on main's page still runs its translation.
  void expect_neighbour_native() {
    const uint32_t classify = syms.at("classify");
    EXPECT_EQ(psx_game_text_native_ok(classify), 1);
    int refused = 1;
    EXPECT_NE(psx_game_native_find(classify, &refused), nullptr);
    EXPECT_EQ(refused, 0);
  }

  std::map<std::string, uint32_t> syms;
  uint32_t main_addr = 0;
};

TEST_F(GameDispatchedDma, SpuToRamOverNativeCodeRunsTheNewCode) {
  run_workload();
  ASSERT_EQ(cpu.gpr[2], 7u);
  ASSERT_EQ(interpreted(), 0u);

  // "jr ra; li v0, 42" into sound RAM, then back out over main
  constexpr uint32_t kBuf = 0x1F0000u;
  poke(kBuf, 0x03E00008u);
  poke(kBuf + 4, 0x2402002Au);
  cpu.write16(kSpuTransferAddr, 0x100u);
  transfer(kChSpu, kBuf, 0x00010002u, DMA_CHCR_BUSY | (1u << DMA_CHCR_SYNC_SHIFT) | DMA_CHCR_FROM_RAM);
  cpu.write16(kSpuTransferAddr, 0x100u);
  transfer(kChSpu, main_addr & PSX_RAM_MASK, 0x00010002u, DMA_CHCR_BUSY | (1u << DMA_CHCR_SYNC_SHIFT));
  ASSERT_EQ(peek(main_addr), 0x03E00008u);
  ASSERT_EQ(peek(main_addr + 4), 0x2402002Au);

  EXPECT_EQ(psx_game_text_native_ok(main_addr), 0);
  expect_neighbour_native();
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 42u);
  EXPECT_GT(interpreted(), 0u);
  EXPECT_GT(g_dispatch_static_hits, 0u);  // the start code around main stays native
}

TEST_F(GameDispatchedDma, OrderingTableClearOverNativeCodeDropsItsVerdict) {
  run_workload();
  ASSERT_EQ(cpu.gpr[2], 7u);
  const uint64_t blocked0 = dirty_ram_text_native_blocked();
  transfer(kChOtc, (main_addr + 4) & PSX_RAM_MASK, 2u, DMA_CHCR_BUSY | DMA_CHCR_TRIGGER | DMA_CHCR_STEP_BACK);
  ASSERT_EQ(peek(main_addr), 0x00FFFFFFu);  // the list's end, then the link to it
  ASSERT_EQ(peek(main_addr + 4), main_addr & PSX_RAM_MASK);

  EXPECT_EQ(psx_game_text_native_ok(main_addr), 0);
  int refused = 0;
  EXPECT_EQ(psx_game_native_find(main_addr, &refused), nullptr);
  EXPECT_EQ(refused, 1);
  EXPECT_GT(dirty_ram_text_native_blocked(), blocked0);
  EXPECT_EQ(psx_dispatch_native_at(main_addr), 0);
  expect_neighbour_native();
}

// The loop with its target cache warm: the workload through the loop (once to fill the cache,
// then again from the same RAM) against a plain loop that runs one translated function after the
// other: the same registers, RAM and cycles, one hit a function run, and the same dispatch trace
// (target, ra, sp and cycle of every step).
class WarmDispatch : public GameDispatched {
 protected:
  struct Step {
    uint64_t cycle;
    uint32_t target, ra, sp;
    bool operator==(const Step &o) const {
      return cycle == o.cycle && target == o.target && ra == o.ra && sp == o.sp;
    }
  };
  struct End {
    std::vector<uint8_t> ram;
    uint32_t gpr[32];
    uint64_t cycles, hits;
    std::vector<Step> tail;  // the last DISP_TAIL_SIZE steps, oldest first
  };

  void SetUp() override {
    GameDispatched::SetUp();
    arm_guard();
    exe = testsupport::read_file(GEN_WORKLOAD_EXE);
    run_workload();  // the loop's cache now holds the workload's functions
  }

  // The workload's RAM as loaded, without a store (the text is the image's), and an idle scoreboard.
  void fresh() {
    std::memcpy(memory_get_ram_ptr() + 0x10000u, exe.data() + 2048, exe.size() - 2048);
    std::memset(memory_get_ram_ptr() + 0x100000u, 0, 0x100000u);  // stack and bss
    std::memset(cpu.gpr, 0, sizeof cpu.gpr);
    std::memset(cpu.load_countdown, 0, sizeof cpu.load_countdown);
    cpu.interlock_reg = 0;
    cpu.last_load_target = cpu.pending_load_target = 32;
    cpu.pending_load_delay = 0;
  }

  End end(uint64_t cycles0, std::vector<Step> tail) {
    End e;
    e.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    std::memcpy(e.gpr, cpu.gpr, sizeof e.gpr);
    e.cycles = psx_get_cycle_count() - cycles0;
    e.hits = g_dispatch_static_hits;
    e.tail = std::move(tail);
    return e;
  }

  End through_the_loop() {
    fresh();
    const uint64_t cycles0 = psx_get_cycle_count(), seq0 = g_disp_tail_seq;
    run_workload();
    std::vector<Step> tail;
    for (uint64_t n = std::max(seq0, g_disp_tail_seq - std::min<uint64_t>(g_disp_tail_seq, DISP_TAIL_SIZE));
         n < g_disp_tail_seq; ++n) {
      const DispatchTailEntry &t = g_disp_tail[n % DISP_TAIL_SIZE];
      tail.push_back({t.cycle - cycles0, t.target, t.ra, t.sp});
    }
    steps = g_disp_tail_seq - seq0;
    return end(cycles0, std::move(tail));
  }

  End plain() {
    fresh();
    const uint64_t cycles0 = psx_get_cycle_count();
    cpu.gpr[29] = kStack;
    std::vector<Step> tail;
    uint64_t runs = 0;
    for (uint32_t pc = 0x80010000u; pc != 0; pc = cpu.pc, ++runs) {
      tail.push_back({psx_get_cycle_count() - cycles0, pc, cpu.gpr[31], cpu.gpr[29]});
      if (tail.size() > DISP_TAIL_SIZE)
        tail.erase(tail.begin());
      PsxNativeFn f = Workload_dispatch_find(Workload_dispatch_key(pc));
      if (!f) {
        ADD_FAILURE() << "no translated code at 0x" << std::hex << pc;
        break;
      }
      cpu.pc = pc;
      f(&cpu);
    }
    End e = end(cycles0, std::move(tail));
    e.hits = runs;
    return e;
  }

  static void expect_same(const End &a, const End &b) {
    for (int r = 0; r < 32; ++r)
      EXPECT_EQ(a.gpr[r], b.gpr[r]) << "r" << r;
    EXPECT_TRUE(a.ram == b.ram) << "RAM differs";
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.hits, b.hits);
    ASSERT_EQ(a.tail.size(), b.tail.size());
    for (size_t i = 0; i < a.tail.size(); ++i)
      EXPECT_TRUE(a.tail[i] == b.tail[i])
          << "dispatch step " << i << " of the tail: target 0x" << std::hex << a.tail[i].target << " / 0x"
          << b.tail[i].target << ", ra 0x" << a.tail[i].ra << " / 0x" << b.tail[i].ra << ", sp 0x" << a.tail[i].sp
          << " / 0x" << b.tail[i].sp << std::dec << ", cycle " << a.tail[i].cycle << " / " << b.tail[i].cycle;
  }

  std::vector<uint8_t> exe;
  uint64_t steps = 0;
};

TEST_F(WarmDispatch, EndsAsThePlainLoopOfOneFunctionAfterTheOther) {
  const End loop = through_the_loop();
  EXPECT_EQ(interpreted(), 0u);
  EXPECT_GT(loop.hits, 100u);  // fib(15) alone makes hundreds of calls
  EXPECT_EQ(steps, loop.hits) << "one traced step a function run";
  const End ref = plain();
  expect_same(loop, ref);
  EXPECT_EQ(ref.gpr[2], 7u);
}

// The cache keeps what it found across the guest's stores outside the text (the stack, the data).
// A callee overwritten by guest stores (code the game loads over its own) is never run natively
// again, neither by the call that ran it from the cache before nor through the table that reached
// it: the new code runs, interpreted, and the rest stays translated. Once the stores put the old
// code back, it runs natively again.
TEST_F(WarmDispatch, OverwrittenCalleeRunsTheNewCode) {
  const auto sym = testsupport::read_symbols(GEN_WORKLOAD_SYM);
  const uint32_t results = sym.at("results");
  struct Case {
    const char *callee;
    std::vector<std::pair<int, uint32_t>> expect;  // results[i] with "return 42"
  } cases[] = {
      {"mulhi_u", {{4, 42u}}},  // called once, by jal
      // through the table, then directly: v = 5 -> 42 -> 294 -> -294 -> 42 -> 294 -> -294; op_add(v)
      {"op_add", {{3, 0u - 294u}, {13, 42u}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.callee);
    const uint32_t f = sym.at(k.callee);
    fresh();
    run_workload();
    ASSERT_EQ(interpreted(), 0u);
    std::vector<uint32_t> before;
    for (int i = 0; i < 32; ++i)
      before.push_back(peek(results + 4u * i));
    const uint32_t w0 = peek(f), w1 = peek(f + 4);

    fresh();
    cpu.write32(f, 0x03E00008u);      // jr ra
    cpu.write32(f + 4, 0x2402002Au);  // li v0, 42
    run_workload();
    EXPECT_EQ(cpu.gpr[2], 7u);
    std::vector<uint32_t> want = before;
    for (auto [i, v] : k.expect)
      want[i] = v;
    for (int i = 0; i < 32; ++i)
      EXPECT_EQ(peek(results + 4u * i), want[i]) << "results[" << i << "]";
    EXPECT_GT(interpreted(), 0u);
    EXPECT_GT(g_dispatch_static_hits, 100u);  // the rest stays translated

    cpu.write32(f, w0);
    cpu.write32(f + 4, w1);
    fresh();
    run_workload();
    EXPECT_EQ(peek(results + 4u * k.expect[0].first), before[k.expect[0].first]);
    EXPECT_EQ(interpreted(), 0u);
  }
}

TEST_F(GameDispatched, WithoutAnImageTextLoadedByDmaWaitsForTheGameStart) {
  if (dirty_ram_text_image_registered())
    GTEST_SKIP() << "an earlier test in this process registered an image (ctest runs each test alone)";
  dirty_ram_mark_executable_range(0x10000u, text_size);
  EXPECT_EQ(psx_game_text_native_ok(0x80010000u), 0);
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 7u);
  EXPECT_GT(interpreted(), 1000u);
  EXPECT_EQ(g_dispatch_static_hits, 0u);

  dirty_ram_clear_image_baseline();  // the game has started: its text is trusted again
  EXPECT_EQ(psx_game_text_native_ok(0x80010000u), 1);
  run_workload();
  EXPECT_EQ(cpu.gpr[2], 7u);
  EXPECT_EQ(interpreted(), 0u);
  EXPECT_GT(g_dispatch_static_hits, 10u);
}

}  // namespace
