/*
 * Drives the dispatcher with hand-written functions in place of a translated BIOS. A guest address
 * becomes a table key in hand_key, the table yields the slot_fn instance for that key, and this
 * wrapper records the run before calling the body a test stored in s_body. A body names its
 * successor through leave, or names none by returning with cpu->pc at 0. Bodies and records are
 * globals shared between tests, so Machine::SetUp resets bodies and run counts before activating
 * the backend. A global test environment first moves the process into its own folder, where the
 * blank ROM file is written.
 */
#include "tests/core/dispatch/hand_bios.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/services_fill.h"
#include "core/irq/interrupts.h"
#include "core/bus/load_accel.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_icache.h"
#include "core/cpu/psx_run.h"
#include "core/cpu/traps.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/dirty_ram.h"
#include "tests/support/switches.h"

namespace handbios {

uint32_t g_order[64];
int g_order_n;

namespace {

Body s_body[kSlots];
int s_runs[kSlots];
uint32_t s_resume[kSlots];

int slot_of(uint32_t key) {
  for (int i = 0; i < kSlots; ++i)
    if (kKeys[i] == key)
      return i;
  // An unknown key fails the test but does not stop it; slot 0 keeps the caller's index in range,
  // so set_body would then replace the body of 0x540.
  ADD_FAILURE() << "no hand-written function keyed 0x" << std::hex << key;
  return 0;
}

void unset_body(CPUState *cpu, uint32_t) { cpu->pc = 0; }

// The shape of a translated function around its body.
template <int I> void slot_fn(CPUState *cpu) {
  g_psx_last_fn_entry = kKeys[I];
  ++g_psx_cyc_bb_defer;
  const uint32_t resume = cpu->pc;
  // Cleared before the body runs, so a body that never calls leave reports no successor; the entry
  // pc must be saved first.
  cpu->pc = 0;
  ++s_runs[I];
  s_resume[I] = resume;
  // The count keeps growing while the index wraps: the 65th run overwrites entry 0. Entries not
  // yet reached since the last reset are stale.
  g_order[g_order_n++ & 63] = kKeys[I];
  s_body[I](cpu, resume);
  psx_cyc_bb_defer_end();
}

// A table entry is a bare function pointer with no room for its key, so each key gets its own
// slot_fn instance. The entries keep the sorted order of kKeys.
template <int... I> constexpr std::array<DispatchTableEntry, kSlots> make_table(std::integer_sequence<int, I...>) {
  return {DispatchTableEntry{kKeys[I], &slot_fn<I>}...};
}
const std::array<DispatchTableEntry, kSlots> kTable = make_table(std::make_integer_sequence<int, kSlots>{});

// The backend below gives the lengths of this table and of kShellBodies as the literals 4 and 2;
// change them together.
const PsxBiosKernelBody kBodies[] = {
    {0x540, 0x540, 0x560}, {0x560, 0x560, 0x580}, {0x580, 0x580, 0x5A0}, {0x1234, 0x1234, 0x1300}};

// The shell's two functions run from RAM 0x30000 and 0x30100 (the ROM there is zeros, as RAM is).
const PsxBiosShellBody kShellBodies[] = {{0x1FC0A500u, kShellRam, kShellRam + 0x100, kShellRom},
                                         {0x1FC0A600u, kShellRam + 0x100, kShellRam + 0x200, kShellRom + 0x100}};

uint32_t hand_key(uint32_t target) {
  // The mask leaves out the segment bits and bits 21 and 22, so RAM mirrors pass too: 0x00230100
  // folds to 0x30100 and, 0x100 into the shell, becomes 0x1FC0A600.
  if ((target & 0x1F800000u) == 0) {
    const uint32_t key = target & 0x1FFFFFu;
    if (key - kShellRam < kShellSize)
      return 0x1FC00000u + kShellRom + (key - kShellRam);
    return key;
  }
  const uint32_t phys = target & 0x1FFFFFFFu;
  // Unsigned subtraction wraps for addresses below the window, so one compare checks both ends.
  // 0xBFC1E514 is 0x40 past the kernel's ROM copy and gives key 0x540.
  if (phys - (0x1FC00000u + kKernelRom) < kKernelEnd - kKernelStart)
    return kKernelStart + (phys - (0x1FC00000u + kKernelRom));
  return phys;
}

PsxNativeFn hand_find(uint32_t key) {
  for (const DispatchTableEntry &e : kTable)
    if (e.key == key)
      return e.function;
  return nullptr;
}

// Both entries share one implementation and differ only in the return address, which is 0 for a
// plain dispatch.
void hand_dispatch(CPUState *cpu, uint32_t target) { psx_dispatch_impl(cpu, target, 0); }
void hand_dispatch_call(CPUState *cpu, uint32_t target, uint32_t ret) { psx_dispatch_impl(cpu, target, ret); }

// Each run of the binary works in a folder of its own, so that parallel test processes do not share
// psx_crash.txt or the ROM file; death-test children work in their parent's folder.
class OwnFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto folder = [](pid_t pid) { return "dispatch_tests." + std::to_string(pid); };
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
      // A death-test child starts in the original folder; its parent is the test process.
      std::error_code ec;
      std::filesystem::current_path(folder(getppid()), ec);
      // dir_ stays empty here, so the child's TearDown leaves the parent's folder in place.
      return;
    }
    home_ = std::filesystem::current_path();
    dir_ = home_ / folder(getpid());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (dir_.empty())
      return;
    std::filesystem::current_path(home_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path home_, dir_;
};
::testing::Environment *const s_own_folder = ::testing::AddGlobalTestEnvironment(new OwnFolder);

// Written once per process under a relative name, so the first call must come after OwnFolder has
// changed the folder.
const char *rom_path() {
  static const std::string path = [] {
    const std::string p = "hand_bios.rom";
    std::vector<uint8_t> zeros(PSX_BIOS_SIZE, 0);
    if (FILE *f = std::fopen(p.c_str(), "wb")) {
      std::fwrite(zeros.data(), 1, zeros.size(), f);
      std::fclose(f);
    }
    return p;
  }();
  return path.c_str();
}

} // namespace

extern "C" const PsxBiosImage Hand_psx_bios_image = {
    kKernelStart, kKernelEnd, kKernelRom, kShellRam, 0, PSX_BIOS_SIZE, 0, 0,
    "0000000000000000000000000000000000000000000000000000000000000000", "OPENBIOS", 1};

extern "C" const PsxBiosBackend Hand_psx_bios_backend = {
    &Hand_psx_bios_image, hand_dispatch, hand_dispatch_call, kBodies, 4, hand_key, hand_find, kTable.data(), kSlots,
    kShellBodies, 2};

void set_body(uint32_t key, Body body) { s_body[slot_of(key)] = body; }
int runs(uint32_t key) { return s_runs[slot_of(key)]; }
uint32_t last_resume(uint32_t key) { return s_resume[slot_of(key)]; }

void leave(CPUState *cpu, uint32_t next) {
  // Flushed first, so that the safe point sees the cycles of the block that just ended; pc is set
  // last, so the given successor is what remains.
  psx_cyc_batch_flush();
  psx_check_interrupts_at(cpu, next);
  cpu->pc = next;
}

uint32_t peek(uint32_t addr) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + (addr & PSX_RAM_MASK), 4);
  return v;
}
// This bypasses the bus, so a test that wants the words run as RAM code marks the range itself.
void poke(uint32_t addr, uint32_t value) { std::memcpy(memory_get_ram_ptr() + (addr & PSX_RAM_MASK), &value, 4); }

void Machine::SetUp() {
  testsupport::set_switch("PSX_ICACHE", "0"); // fetches cost nothing unless a test turns the cache on
  testsupport::set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
  testsupport::set_switch("PSX_SAME_THREAD_RESTORE", nullptr);
  testsupport::set_switch("PSX_DEFER_SWITCH", nullptr);
  testsupport::set_switch("PSX_EXC_CLEAR_RESUME_LATCH", nullptr);
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  g_event_step_conservative = 0;
  memory_init(rom_path());
  psx_load_accel_reset_env();
  psx_icache_reset();
  psx_cycles_reset_for_boot();
  fill_services();                                      // as start-up does
  psx_dispatch_set_ram_code_handler(dirty_ram_dispatch); // as the machine's bring-up does
  interrupts_init();
  psx_interrupt_delivery_reset_env();
  psx_traps_reset();
  reset_cpu();
  // These pointers aim into the fixture's own cpu. reset_cpu assigns that object in place, so they
  // stay valid if a test calls it again.
  psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
  memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
  for (Body &b : s_body)
    b = unset_body;
  for (int &r : s_runs)
    r = 0;
  g_order_n = 0;
  g_psx_call_bail = 0;
  g_psx_bail_first = g_psx_bail_resolved = g_psx_bail_flattened = 0;
  g_dispatch_static_hits = 0;
  g_sched_return_tcb = 0;
  g_return_to_lobby_req = 0;
  g_sched_escape = PsxSchedEscape{};
  ASSERT_EQ(psx_bios_activate(&Hand_psx_bios_backend), 1);
}

void Machine::TearDown() {
  // The cpu dies with the fixture, so the pointers into it are dropped here.
  psx_irq_set_cause_ptr(nullptr);
  memory_set_sr_ptr(nullptr);
}

void Machine::reset_cpu() {
  cpu = CPUState{};
  cpu.pc = 0xBFC00000u;
  cpu.cop0[PSX_COP0_SR] = 0x40400000u; // BEV, the GTE usable
  cpu.pending_load_target = PSX_NO_LOAD;
  cpu.last_load_target = PSX_NO_LOAD;
  // Clearing the whole CPUState above also wiped the access functions, so they are installed again
  // after it.
  memory_install_cpu_access(&cpu);
}

} // namespace handbios
