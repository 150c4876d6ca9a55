// Dispatch over the hand-written backend: dispatch keys, the call vectors, kernel-bless gating,
// RAM code execution for addresses without translated code, call mode with its bails, the
// high-level hook, and the backend registry.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/psx_cycles.h"
#include "debug/fntrace.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/dispatch/hand_bios.h"
#include "tests/support/switches.h"

using namespace handbios;

namespace {

class Dispatch : public Machine {};

TEST_F(Dispatch, KeysRemapTheKernelRomCopyAndTheShellRamCopy) {
  struct Case {
    uint32_t target, key;
  } cases[] = {
      {0xBFC1E4D4u, 0x500u},            // the ROM copy of the kernel: RAM keys
      {0xBFC1E514u, 0x540u},
      {0x9FC1E514u, 0x540u},            // KSEG0 view of the ROM
      {0xBFC1E4D4u + 0x46A0u, 0x1FC22B74u}, // one past the window: the ROM key itself
      {0x80030000u, 0x1FC0A500u},       // the RAM copy of the shell: ROM keys
      {0xA0030100u, 0x1FC0A600u},
      {0x00230100u, 0x1FC0A600u},       // a RAM mirror
      {0x80043D44u, 0x43D44u},          // one past the shell
      {0x80000540u, 0x540u},            // kernel in RAM
      {0xBFC00180u, 0x1FC00180u},
      {0x1F800010u, 0x1F800010u},       // scratchpad
  };
  for (const Case &c : cases)
    EXPECT_EQ(psx_dispatch_key(c.target), c.key) << std::hex << c.target;
}

TEST_F(Dispatch, KernelRomCopyRunsTheRamKeyedTranslation) {
  set_body(0x540, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 0x540; });
  psx_dispatch(&cpu, 0xBFC1E514u);
  EXPECT_EQ(runs(0x540), 1);
  EXPECT_EQ(cpu.gpr[2], 0x540u);
  EXPECT_EQ(g_debug_current_func_addr, 0x540u);
  EXPECT_EQ(g_dispatch_static_hits, 1u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// The function-entry hooks run while something needs them, and a dispatch costs one test
// otherwise.
TEST_F(Dispatch, EntryHooksRunOnlyWhileSomethingNeedsThem) {
  set_body(0x540, [](CPUState *, uint32_t) {});
  struct Case {
    uint32_t need;
    uint64_t records;
  } cases[] = {{0, 0}, {FNTRACE_NEED_DEBUG, 1}, {FNTRACE_NEED_MODS, 1}, {FNTRACE_NEED_XLATE, 1}};
  const uint32_t kept = g_fntrace_needs;
  for (const Case &c : cases) {
    g_fntrace_needs = 0;
    fntrace_need(c.need, 1);
    const uint64_t tail = g_disp_tail_seq;
    psx_dispatch(&cpu, 0xBFC1E514u);
    EXPECT_EQ(g_disp_tail_seq - tail, c.records) << std::hex << c.need;
  }
  g_fntrace_needs = kept;
}

TEST_F(Dispatch, ShellRamCopyRunsTheRomKeyedTranslation) {
  set_body(0x1FC0A500, [](CPUState *cpu, uint32_t) { cpu->pc = 0x80030100u; }); // jumps on in the shell
  set_body(0x1FC0A600, [](CPUState *cpu, uint32_t) { cpu->gpr[3] = 7; });
  psx_dispatch(&cpu, 0x80030000u);
  EXPECT_EQ(runs(0x1FC0A500), 1);
  EXPECT_EQ(runs(0x1FC0A600), 1);
  EXPECT_EQ(cpu.gpr[3], 7u);
}

// A program loaded over the shell's RAM copy (a game's text reaching 0x80030000): the shell's
// translation runs there only while RAM holds the shell's bytes of that function; other code there
// goes to RAM code execution. The ROM itself always runs the translation.
TEST_F(Dispatch, ShellRamCopyRunsTheShellOnlyWhileRamHoldsIt) {
  set_body(0x1FC0A500, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 1; });
  set_body(0x1FC0A600, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 2; });
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 1);
  psx_dispatch(&cpu, 0x80030000u);
  EXPECT_EQ(runs(0x1FC0A500), 1);

  // the program's code: addiu v0, zero, 9; jr ra; nop, written by guest stores
  psx_write_word(0x80030000u, 0x24020009u);
  psx_write_word(0x80030004u, 0x03E00008u);
  psx_write_word(0x80030008u, 0);
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 0);
  EXPECT_EQ(psx_dispatch_native_at(0x80030100u), 1); // the next function's bytes are still the shell's
  EXPECT_EQ(psx_dispatch_native_at(0xBFC0A500u), 1); // the ROM
  cpu.gpr[31] = 0;
  const uint64_t interpreted = g_dirty_ram_insns_run;
  psx_dispatch(&cpu, 0x80030000u);
  EXPECT_EQ(runs(0x1FC0A500), 1);
  EXPECT_EQ(cpu.gpr[2], 9u);
  EXPECT_EQ(g_dirty_ram_insns_run - interpreted, 3u);
  psx_dispatch(&cpu, 0xBFC0A500u);
  EXPECT_EQ(runs(0x1FC0A500), 2);
  psx_dispatch(&cpu, 0x80030100u);
  EXPECT_EQ(runs(0x1FC0A600), 1);

  // a transfer puts the shell back (no guest store: it marks what it writes)
  std::memset(memory_get_ram_ptr() + 0x30000, 0, 12);
  dirty_ram_mark_executable_range(0x30000, 12);
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 1);
}

// Once the shell's RAM copy has run, a store of any width into a function's bytes sends that
// function to RAM code execution; a store beside the functions on the same page, or one that
// leaves RAM holding the shell's bytes, keeps it translated.
TEST_F(Dispatch, AnyStoreIntoTheShellRamCopyIsSeenAtTheNextDispatch) {
  set_body(0x1FC0A600, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 2; });
  struct Case {
    const char *what;
    void (*store)();
    bool native;
  } cases[] = {
      {"a word beside the functions", [] { psx_write_word(0x80030200u, 0x24020009u); }, true},
      {"a word of the shell's own bytes", [] { psx_write_word(0x80030100u, 0); }, true},
      {"a byte, through a RAM mirror", [] { psx_write_byte(0x802301FFu, 0x12u); }, false},
      {"a half-word", [] { psx_write_half(0xA0030180u, 0x3456u); }, false},
      {"a word", [] { psx_write_word(0x80030104u, 0x24020009u); }, false},
  };
  for (const Case &c : cases) {
    std::memset(memory_get_ram_ptr() + 0x30100, 0, 0x100);
    dirty_ram_mark_executable_range(0x30100, 0x100); // a transfer puts the shell back
    for (int i = 0; i < 2; ++i)
      psx_dispatch(&cpu, 0x80030100u); // the second run is the remembered one
    const int before = runs(0x1FC0A600);
    c.store();
    EXPECT_EQ(psx_dispatch_native_at(0x80030100u), c.native ? 1 : 0) << c.what;
    if (!c.native) { // code the interpreter can end: jr ra; nop
      psx_write_word(0x80030100u, 0x03E00008u);
      psx_write_word(0x80030104u, 0);
    }
    cpu.gpr[31] = 0;
    const uint64_t interpreted = g_dirty_ram_insns_run;
    psx_dispatch(&cpu, 0x80030100u);
    EXPECT_EQ(runs(0x1FC0A600) - before, c.native ? 1 : 0) << c.what;
    EXPECT_EQ(g_dirty_ram_insns_run - interpreted, c.native ? 0u : 2u) << c.what;
  }
}

// PSX_SHELLWIN_INTERP leaves the shell's RAM copy to RAM code execution, also after it has run
// translated; the ROM still runs the translation.
TEST_F(Dispatch, TheShellWindowSwitchSendsTheShellRamCopyToTheInterpreter) {
  set_body(0x1FC0A500, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 1; });
  for (int i = 0; i < 2; ++i)
    psx_dispatch(&cpu, 0x80030000u);
  EXPECT_EQ(runs(0x1FC0A500), 2);
  testsupport::set_switch("PSX_SHELLWIN_INTERP", "1");
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 0);
  EXPECT_EQ(psx_dispatch_native_at(0xBFC0A500u), 1);
  psx_dispatch(&cpu, 0xBFC0A500u);
  EXPECT_EQ(runs(0x1FC0A500), 3);
  testsupport::set_switch("PSX_SHELLWIN_INTERP", nullptr);
  EXPECT_EQ(psx_dispatch_native_at(0x80030000u), 1);
}

// A backend whose table grows at run time: a key added after a lookup is found.
TEST_F(Dispatch, KeysAddedToATableAfterALookupAreFound) {
  static DispatchTableEntry table[3];
  static PsxBiosBackend grown;
  grown = Hand_psx_bios_backend;
  table[0] = {0x540u, Hand_psx_bios_backend.dispatch_table[0].function};
  table[1] = {0x1FC00000u, Hand_psx_bios_backend.dispatch_table[0].function};
  grown.dispatch_table = table;
  grown.dispatch_count = 2;
  ASSERT_EQ(psx_bios_activate(&grown), 1);
  EXPECT_EQ(psx_dispatch_native_at(0x80010000u), 0);
  table[2] = table[1];
  table[1] = {0x10000u, table[0].function};
  grown.dispatch_count = 3;
  EXPECT_EQ(psx_dispatch_native_at(0x80010000u), 1);
  static DispatchTableEntry other[3];
  other[0] = table[0];
  other[1] = {0x20000u, table[0].function};
  other[2] = table[2];
  grown.dispatch_table = other; // another table of the same size
  EXPECT_EQ(psx_dispatch_native_at(0x80020000u), 1);
}

// What ran for a target is looked up again once the table is another or grows, with no guest
// store in between.
TEST_F(Dispatch, ATargetRunsWhatTheCurrentTableHolds) {
  static DispatchTableEntry a[3], other[3];
  static PsxBiosBackend changing;
  const DispatchTableEntry *hand = Hand_psx_bios_backend.dispatch_table;
  changing = Hand_psx_bios_backend;
  changing.shell_bodies = nullptr;
  changing.shell_body_count = 0;
  a[0] = {0x540u, hand[0].function};
  a[1] = {0x10000u, hand[1].function}; // the function keyed 0x560
  a[2] = {0x1FC00000u, hand[0].function};
  other[0] = a[0];
  other[1] = {0x10000u, hand[2].function}; // the function keyed 0x580
  other[2] = a[2];
  changing.dispatch_table = a;
  changing.dispatch_count = 3;
  ASSERT_EQ(psx_bios_activate(&changing), 1);
  psx_dispatch(&cpu, 0x80010000u);
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x560), 2);
  changing.dispatch_table = other;
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x560), 2);
  EXPECT_EQ(runs(0x580), 1);
  other[1].key = 0x10004u; // the table has none for it now
  changing.dispatch_count = 2;
  cpu.gpr[31] = 0;
  poke(0x10000, 0x03E00008u); // jr ra; nop: left to RAM code execution
  poke(0x10004, 0);
  dirty_ram_mark_executable_range(0x10000, 8);
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x580), 1);
}

TEST_F(Dispatch, SuccessorsRunUntilNoneIsLeft) {
  set_body(0x1FC00000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[31] = 0xBFC00100u; // a call
    leave(cpu, 0x80010000u);
  });
  set_body(0x10000, [](CPUState *cpu, uint32_t) { leave(cpu, cpu->gpr[31]); }); // jr ra
  set_body(0x1FC00100, [](CPUState *, uint32_t) {});                           // no successor
  psx_dispatch(&cpu, 0xBFC00000u);
  ASSERT_EQ(g_order_n, 3);
  EXPECT_EQ(g_order[0], 0x1FC00000u);
  EXPECT_EQ(g_order[1], 0x10000u);
  EXPECT_EQ(g_order[2], 0x1FC00100u);
  EXPECT_EQ(last_resume(0x1FC00100), 0xBFC00100u); // entered with the address dispatched
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(Dispatch, CallVectorPatternRunsWithoutTranslatedCode) {
  poke(0xB0, 0x3C088001u);  // lui t0, 0x8001
  poke(0xB4, 0x25088100u);  // addiu t0, t0, -0x7F00: the low half is sign-extended
  poke(0xB8, 0x01000008u);  // jr t0
  poke(0xBC, 0);            // nop
  set_body(0x8100, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = cpu->gpr[8]; });
  const uint64_t before = psx_get_cycle_count();
  psx_dispatch(&cpu, 0x800000B0u);
  EXPECT_EQ(runs(0x8100), 1);
  EXPECT_EQ(cpu.gpr[8], 0x80008100u);
  EXPECT_EQ(cpu.gpr[2], 0x80008100u);
  EXPECT_EQ(psx_get_cycle_count() - before, 4u); // four instructions
  EXPECT_EQ(g_dispatch_static_hits, 1u);          // only the target was a translated function
}

TEST_F(Dispatch, CallVectorWithOtherWordsGoesToRamCode) {
  // addiu v0, zero, 7; jr ra; nop: not the vector pattern, run as RAM code.
  poke(0xA0, 0x24020007u);
  poke(0xA4, 0x03E00008u);
  poke(0xA8, 0);
  dirty_ram_mark_executable_range(0xA0, 16);
  cpu.gpr[31] = 0;
  psx_dispatch(&cpu, 0xA0u);
  EXPECT_EQ(cpu.gpr[2], 7u);
  EXPECT_EQ(g_dispatch_static_hits, 0u);
}

TEST_F(Dispatch, KernelCodeThatNoLongerMatchesTheRomIsNotRunNatively) {
  set_body(0x560, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 1; });
  KernelBlessStats before{}, after{};
  psx_kernel_bless_stats(&before);
  psx_dispatch(&cpu, 0x80000560u);
  psx_dispatch(&cpu, 0x80000560u);
  psx_dispatch(&cpu, 0x80000560u);
  psx_kernel_bless_stats(&after);
  EXPECT_EQ(after.native_hits - before.native_hits, 3u); // every native run of the kernel counted
  EXPECT_EQ(runs(0x560), 3);
  psx_write_word(0x80000564u, 0x03E00008u); // jr ra: RAM of that body now differs from the ROM
  cpu.gpr[31] = 0;
  const uint64_t interpreted = g_dirty_ram_insns_run;
  psx_dispatch(&cpu, 0x80000560u);
  EXPECT_EQ(runs(0x560), 3);                    // not run natively again
  EXPECT_GT(g_dirty_ram_insns_run, interpreted); // the RAM code ran instead
}

TEST_F(Dispatch, HighLevelHookHandlesACallAndContinuesAtRa) {
  static uint32_t hooked;
  hooked = 0;
  g_psx_bios_hle_hook = [](CPUState *, uint32_t phys) {
    hooked = phys;
    return phys == 0x10200u ? 1 : 0;
  };
  set_body(0x10200, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 99; });
  set_body(0x10300, [](CPUState *cpu, uint32_t) { cpu->gpr[3] = 3; });
  cpu.gpr[31] = 0x80010300u;
  psx_dispatch(&cpu, 0xA0010200u);
  EXPECT_EQ(hooked, 0x10300u); // the last address asked about
  EXPECT_EQ(runs(0x10200), 0);
  EXPECT_EQ(runs(0x10300), 1);
  EXPECT_EQ(cpu.gpr[3], 3u);
  g_psx_bios_hle_hook = nullptr;
}

TEST_F(Dispatch, NothingRunsWithoutAnActiveBackend) {
  set_body(0x1FC00000, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 1; });
  const PsxBiosBackend *active = psx_bios_active;
  psx_bios_active = nullptr;
  psx_dispatch(&cpu, 0xBFC00000u);
  psx_dispatch_call(&cpu, 0xBFC00000u, 0x80010000u);
  psx_bios_active = active;
  EXPECT_EQ(runs(0x1FC00000), 0);
}

// ---- call mode ----------------------------------------------------------------------------------

class CallMode : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = kRet;
  }
  static constexpr uint32_t kRet = 0x80010400u;
};

TEST_F(CallMode, ReturnToTheGivenAddressWithTheSameStack) {
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[2] = 42;
    leave(cpu, cpu->gpr[31]); // jr ra
  });
  psx_dispatch_call(&cpu, 0x80010000u, kRet);
  EXPECT_EQ(cpu.gpr[2], 42u);
  EXPECT_EQ(runs(0x10400), 0); // the return address itself is not run
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(CallMode, ReturnWithTheStackMovedToTheScratchpadCounts) {
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[29] = 0x1F8003F0u; // the callee switched to a scratchpad stack and kept ra
    leave(cpu, cpu->gpr[31]);
  });
  psx_dispatch_call(&cpu, 0x80010000u, kRet);
  EXPECT_EQ(runs(0x10400), 0);
  EXPECT_EQ(g_psx_bail_first, 0u);
}

TEST_F(CallMode, ReachingTheReturnAddressAtAnotherDepthIsNoReturn) {
  // The return address is reached with another stack outside the scratchpad: it runs, and the
  // call ends when it returns there with the original stack.
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[29] -= 16;
    leave(cpu, 0x80010400u);
  });
  set_body(0x10400, [](CPUState *cpu, uint32_t) {
    cpu->gpr[29] += 16;
    leave(cpu, 0x80010400u);
  });
  psx_dispatch_call(&cpu, 0x80010000u, kRet);
  EXPECT_EQ(runs(0x10400), 1);
  EXPECT_EQ(cpu.gpr[29], 0x801FFF00u);
}

TEST_F(CallMode, NoSuccessorAndAnotherRaBailsToTheOutermostLevel) {
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[31] = 0x80010500u; // ends with no successor, ra elsewhere
  });
  set_body(0x10500, [](CPUState *cpu, uint32_t) {
    cpu->gpr[2] = 5;
    leave(cpu, kRet); // the code at ra returns to the caller
  });
  psx_dispatch_call(&cpu, 0x80010000u, kRet);
  EXPECT_EQ(runs(0x10500), 1); // the outermost level continued at ra
  EXPECT_EQ(cpu.gpr[2], 5u);
  EXPECT_EQ(g_psx_bail_first, 1u);
  EXPECT_EQ(g_psx_bail_flattened, 1u);
  EXPECT_EQ(g_psx_bail_resolved, 0u);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(CallMode, NoSuccessorWithRaAtTheReturnIsTheReturn) {
  set_body(0x10000, [](CPUState *, uint32_t) {}); // ra still kRet, same stack
  psx_dispatch_call(&cpu, 0x80010000u, kRet);
  EXPECT_EQ(g_psx_bail_first, 0u);
  EXPECT_EQ(runs(0x10400), 0);
}

TEST_F(CallMode, NestedBailPassesOutwardToTheLevelWhoseReturnItReaches) {
  // Outer call of 0x10000 (return kRet); inside, native code calls 0x10100 (return 0x80010600),
  // whose callee ends with no successor and ra = kRet: the inner level passes the bail out, and
  // the outer level finds its own return.
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[31] = 0x80010600u;
    psx_dispatch_call(cpu, 0x80010100u, 0x80010600u);
    // a bail leaves cpu->pc at the address found
  });
  set_body(0x10100, [](CPUState *cpu, uint32_t) { cpu->gpr[31] = kRet; });
  psx_dispatch_call(&cpu, 0x80010000u, kRet);
  EXPECT_EQ(g_psx_bail_first, 1u);
  EXPECT_EQ(g_psx_bail_resolved, 1u);
  EXPECT_EQ(g_psx_bail_flattened, 0u);
  EXPECT_EQ(runs(0x10600), 0);
  EXPECT_EQ(runs(0x10400), 0);
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// ---- registry -----------------------------------------------------------------------------------

TEST(Registry, FindBundledSelectableAndActivate) {
  EXPECT_EQ(psx_bios_find("OPENBIOS"), &Hand_psx_bios_backend);
  EXPECT_EQ(psx_bios_find("openbios"), nullptr); // case-sensitive
  EXPECT_EQ(psx_bios_find(nullptr), nullptr);
  EXPECT_EQ(psx_bios_find("SCPH1001"), nullptr);
  EXPECT_EQ(psx_bios_bundled(), &Hand_psx_bios_backend); // the first built-in one
  // The translated stand-in BIOS is registered too, as a selectable one.
  const PsxBiosBackend *standin = psx_bios_find("SIDispatch");
  ASSERT_NE(standin, nullptr);
  EXPECT_EQ(standin->image->built_in, 0u);
  EXPECT_EQ(psx_bios_has_selectable(), 1);

  EXPECT_EQ(psx_bios_activate(nullptr), 0);
  const PsxBiosBackend imageless{};
  EXPECT_EQ(psx_bios_activate(&imageless), 0);

  g_psx_bios_hle_hook = [](CPUState *, uint32_t) { return 0; };
  ASSERT_EQ(psx_bios_activate(&Hand_psx_bios_backend), 1);
  EXPECT_EQ(psx_bios_active, &Hand_psx_bios_backend);
  EXPECT_EQ(g_psx_bios_hle_hook, nullptr); // both BIOS hooks off
  EXPECT_EQ(psx_bios_image.kernel_rom_offset, kKernelRom);
  EXPECT_STREQ(psx_bios_image.name, "OPENBIOS");
  EXPECT_EQ(psx_bios_kernel_body_count, 4u);
  EXPECT_EQ(psx_bios_kernel_bodies, Hand_psx_bios_backend.kernel_bodies);
}

} // namespace
