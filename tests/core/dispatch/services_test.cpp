// The services table filled with recording fakes, over the hand-written backend: the mod runtime's
// dispatch hook and then the text translation's run before each dispatched function; the mods'
// entry hook sees every interpreted entry into RAM code; the netplay snapshot poll and then the
// rewind poll run at the block-end safe point with the resume pc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/services_fill.h"
#include "core/bus/memory.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/services.h"
#include "gpu/gpu_widescreen.h"
#include "ramcode/overlay_shards.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/dispatch/hand_bios.h"

using namespace handbios;

namespace {

std::vector<std::string> g_calls;

void note(const char *what, uint32_t pc) {
  char text[48];
  std::snprintf(text, sizeof text, "%s %08X", what, pc);
  g_calls.emplace_back(text);
}

class Services : public Machine {
 protected:
  // The machine fills the table as start-up does; each test replaces the entries it records.
  void SetUp() override {
    Machine::SetUp();
    g_calls.clear();
  }
  void TearDown() override {
    fill_services();
    Machine::TearDown();
  }
};

constexpr uint32_t kPatched = 0x80020000u; // a word the mod's boot-entry write patches

TEST_F(Services, ModHookPatchesRamBeforeTheTextHookAndTheDispatchedFunction) {
  poke(kPatched, 0x11111111u);
  psx_services.mod_runtime_on_dispatch = [](uint32_t pc) {
    note("mod", pc);
    if (pc == 0x80010000u)
      poke(kPatched, 0x600DF00Du);
  };
  psx_services.text_xlate_on_dispatch = [](CPUState *cpu, uint32_t pc) {
    note("text", pc);
    cpu->gpr[3] = peek(kPatched); // the text hook already sees the mod's write
  };
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    note("body", cpu->gpr[3]);
    cpu->gpr[2] = peek(kPatched);
  });
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"mod 80010000", "text 80010000", "body 600DF00D"}));
  EXPECT_EQ(cpu.gpr[2], 0x600DF00Du);
}

TEST_F(Services, InterpretedEntryIntoRamCodeHandsTheRegistersToTheEntryHook) {
  // addu v0, a0, a0; jr ra; nop: RAM code with no translated function.
  poke(0xA0, 0x00841021u);
  poke(0xA4, 0x03E00008u);
  poke(0xA8, 0);
  dirty_ram_mark_executable_range(0xA0, 16);
  cpu.gpr[31] = 0;
  cpu.gpr[4] = 1;
  psx_services.mod_runtime_on_dispatch = [](uint32_t pc) { note("mod", pc); };
  psx_services.psx_mod_function_entry = [](uint32_t *gpr, uint32_t pc) {
    note("entry", pc);
    gpr[4] = 21; // a plugin changes an argument before the code runs
  };
  psx_dispatch(&cpu, 0xA0u);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"mod 000000A0", "entry 000000A0"}));
  EXPECT_EQ(cpu.gpr[2], 42u);
}

TEST_F(Services, SafePointPollsNetplayThenRewindWithTheResumePc) {
  constexpr uint32_t kResume = 0x80010010u;
  psx_services.psx_netplay_poll_snap = [](CPUState *, uint32_t pc) { note("netplay", pc); };
  psx_services.psx_rewind_poll = [](CPUState *, uint32_t pc) { note("rewind", pc); };
  // A software interrupt with IEc clear: every check is a full evaluation, never a delivery.
  cpu.cop0[PSX_COP0_SR] = 0x100u;
  cpu.cop0[PSX_COP0_CAUSE] = 0x100u;
  psx_check_interrupts_at(&cpu, kResume);
  psx_check_interrupts_at(&cpu, kResume + 8);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"netplay 80010010", "rewind 80010010", "netplay 80010018",
                                               "rewind 80010018"}));
}

TEST_F(Services, QuietSafePointPollsOnlyEverySixteenThousandThreeHundredEightyFourthExit) {
  psx_services.psx_netplay_poll_snap = [](CPUState *, uint32_t pc) { note("netplay", pc); };
  while (psx_interrupt_fast_maintenance() < 16383)
    psx_check_interrupts_at(&cpu, 0x80010010u);
  EXPECT_TRUE(g_calls.empty());
  psx_check_interrupts_at(&cpu, 0x80010010u);
  EXPECT_EQ(g_calls.size(), 1u);
}

// The table native overlay shards receive carries the widescreen engine's hooks once start-up has
// filled the services.
TEST_F(Services, ShardsGetTheWidescreenEnginesHooks) {
  fill_services();
  const OverlayCallbacks &t = g_overlay_callbacks;
  EXPECT_EQ(t.ws_backdrop_x, &psx_ws_backdrop_x);
  EXPECT_EQ(t.ws_x_margin, &psx_ws_x_margin);
  EXPECT_EQ(t.ws_backdrop_value, &psx_ws_backdrop_value);
  EXPECT_EQ(t.ws_player_x_bound, &psx_ws_player_x_bound);
  EXPECT_EQ(t.ws_depth_bound, &psx_ws_depth_bound);
  EXPECT_EQ(t.ws_plane_nx, &psx_ws_plane_nx);
  EXPECT_EQ(t.ws_xclip_bound, &psx_ws_xclip_bound);
  EXPECT_EQ(t.ws_angle_widen, &psx_ws_angle_widen);
  // The one-value slots the engine has no such form for leave the value alone.
  EXPECT_EQ(t.ws_sprite_tag(1234), 1234);
  EXPECT_EQ(t.ws_cull_keep_result(0), 0);
  // Refilled later (a fresh run), the table keeps them.
  overlay_callbacks_fill();
  EXPECT_EQ(t.ws_x_margin, &psx_ws_x_margin);
}

} // namespace
