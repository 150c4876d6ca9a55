// Instructions that raise exceptions (tests/ramcode/guest/exceptions.S), translated and
// interpreted from the same bytes: the exception fields the CPU gives, seen by the guest's own
// handler, and the same registers, COP0 state, RAM and cycles both ways. The run goes on after
// every exception.
#include <vector>

#include "Ramexc_funcs.h"
#include "core/cpu/traps.h"
#include "tests/ramcode/guest_run.h"
#include "tests/ramcode/ramcode_fixture.h"

namespace {

constexpr uint32_t kVector = 0x80000080u;
constexpr uint32_t kUser = 2u, kCu0 = 1u << 28, kCu1 = 1u << 29, kCu2 = 1u << 30;
constexpr uint32_t kArg = 0x80100000u; // an aligned data address

class Exceptions : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    im = guestrun::load_image(RAMEXC_EXE, RAMEXC_SYM);
    ASSERT_FALSE(im.body.empty());
  }

  struct End {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint64_t cycles = 0;
    uint32_t stop = 0; // an address nothing could run (0: the guest returned)
  };

  // fn(a0, a1) with SR = sr and ra = 0 on a fresh machine. Translated: the program's own
  // functions, and the interpreter where it has none (as the dispatch miss runs such code);
  // interpreted: its text marked as RAM code. The vector leads to the program's handler; fetches
  // that find no memory take the dispatch miss's exception.
  End run(const char *fn, bool translated, uint32_t sr, uint32_t a0, uint32_t a1) {
    RamcodeTest::SetUp();
    guestrun::place(im);
    g_text_image_lo = im.t_addr & 0x1FFFFFu;
    g_overlay_region_floor = 0x180000u;
    if (!translated)
      dirty_ram_mark_executable_range(im.t_addr & 0x1FFFFFu, im.t_size);
    cpu.cop0[PSX_COP0_SR] = sr;
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[31] = 0;
    End e;
    const uint64_t before = psx_get_cycle_count();
    uint32_t pc = im.sym.at(fn);
    for (int n = 0; pc != 0 && n < 1000; ++n) {
      if (pc == kVector)
        pc = im.sym.at("exc_handler");
      bool ran = false;
      if (translated) {
        if (PsxNativeFn f = Ramexc_dispatch_find(Ramexc_dispatch_key(pc))) {
          cpu.pc = pc;
          f(&cpu);
          ran = true;
        }
      } else {
        ran = dirty_ram_dispatch(&cpu, pc, 0) != 0;
      }
      if (!ran) {
        if ((pc & 3u) || psx_fetch_bus_error(pc)) {
          psx_unknown_dispatch(&cpu, pc, pc & 0x1FFFFFFFu);
        } else if (!dirty_ram_run_untranslated(&cpu, pc, 0)) {
          e.stop = pc;
          break;
        }
      }
      pc = cpu.pc;
    }
    e.cycles = psx_get_cycle_count() - before;
    e.cpu = cpu;
    e.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    return e;
  }

  uint32_t rec(const End &e, uint32_t word) const {
    uint32_t v;
    std::memcpy(&v, e.ram.data() + ((im.sym.at("exc_rec") + 4 * word) & PSX_RAM_MASK), 4);
    return v;
  }

  guestrun::Image im;
};

TEST_F(Exceptions, EachClassReachesTheGuestsHandlerAlikeTranslatedAndInterpreted) {
  const uint32_t RI = PSX_EXC_RI, CPU = PSX_EXC_CPU;
  struct Case {
    const char *fn;
    uint32_t sr, a0, a1;
    uint32_t code; // 0xFF: no exception
    uint32_t ce;
    bool bd;
    uint32_t epc;  // 0: the function's first word
    uint32_t badv; // expected BadVaddr (0: untouched)
  } cases[] = {
      {"t_cop0_cmd", 0, 0, 0, RI, 0, false, 0, 0},
      {"t_tlbr", 0, 0, 0, RI, 0, false, 0, 0},
      {"t_sync", 0, 0, 0, RI, 0, false, 0, 0},
      {"t_special", kUser, 0, 0, RI, 0, false, 0, 0},
      {"t_primary", 0, 0, 0, RI, 0, false, 0, 0},
      {"t_mfc0_none", 0, 0, 0, RI, 0, false, 0, 0},
      {"t_cfc0", 0, 0, 0, RI, 0, false, 0, 0},
      {"t_bc0f", 0, 0, 0, CPU, 0, false, 0, 0},
      {"t_cop1", 0, 0, 0, CPU, 1, false, 0, 0},
      {"t_cop1", kCu1, 0, 0, RI, 0, false, 0, 0},
      {"t_cop3", kUser | kCu0, 0, 0, CPU, 3, false, 0, 0},
      {"t_lwc0", 0, 0, kArg, CPU, 0, false, 0, 0},
      {"t_swc3", 0, 0, kArg, CPU, 3, false, 0, 0},
      {"t_rfe", 0x0Cu, 0, 0, 0xFF, 0, false, 0, 0},
      {"t_rfe", kUser, 0, 0, CPU, 0, false, 0, 0},
      {"t_rfe", kUser | kCu0, 0, 0, 0xFF, 0, false, 0, 0},
      {"t_mfc0_sr", 0, 0, 0, 0xFF, 0, false, 0, 0},
      {"t_mfc0_sr", kUser, 0, 0, CPU, 0, false, 0, 0},
      {"t_mtc0_cause", kUser, 0, 0, CPU, 0, false, 0, 0},
      {"t_mfc0_free", kUser, 0, 0, 0xFF, 0, false, 0, 0},
      {"t_rtps", 0, 0, 0, CPU, 2, false, 0, 0},
      {"t_rtps", kCu2, 0, 0, 0xFF, 0, false, 0, 0},
      {"t_mfc2", kUser, 0, 0, CPU, 2, false, 0, 0},
      {"t_mfc2", kUser | kCu2, 0, 0, 0xFF, 0, false, 0, 0},
      {"t_lwc2", 0, 0, kArg, CPU, 2, false, 0, 0},
      {"t_break", 0, 0, 0, PSX_EXC_BP, 0, false, 0, 0},
      {"t_lw_odd", 0, 0, kArg, PSX_EXC_ADEL, 0, false, 0, kArg + 1},
      {"t_sh_odd", kUser, 0, kArg, PSX_EXC_ADES, 0, false, 0, kArg + 3},
      {"t_add_ovf", 0, 0x7FFFFFFFu, 1, PSX_EXC_OV, 0, false, 0, 0},
      {"t_slot_cop3", 0, 0, 0, CPU, 3, true, 0, 0},
      {"t_slot_lw", 0, 0, kArg, PSX_EXC_ADEL, 0, true, 0, kArg + 2},
      {"t_jump", 0, 0x1F800000u, 0, PSX_EXC_IBE, 0, false, 0x1F800000u, 0},   // the scratchpad
      {"t_jump", 0, 0xBF801070u, 0, PSX_EXC_IBE, 0, false, 0xBF801070u, 0},   // interrupt registers
      {"t_jump", 0, 0x9F801820u, 0, PSX_EXC_IBE, 0, false, 0x9F801820u, 0},   // MDEC registers
      {"t_jump", kUser, 0xFFFE0130u, 0, PSX_EXC_IBE, 0, false, 0xFFFE0130u, 0},
      {"t_jump", 0, kArg + 2, 0, PSX_EXC_ADEL, 0, false, kArg + 2, kArg + 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.fn << " sr " << std::hex << c.sr);
    ASSERT_NE(Ramexc_dispatch_find(Ramexc_dispatch_key(im.sym.at(c.fn))), nullptr) << "translated";
    const End t = run(c.fn, true, c.sr, c.a0, c.a1);
    const End i = run(c.fn, false, c.sr, c.a0, c.a1);
    EXPECT_EQ(t.stop, 0u) << "the run went on to its end";
    EXPECT_EQ(i.stop, 0u);
    for (int r = 0; r < 32; ++r)
      EXPECT_EQ(t.cpu.gpr[r], i.cpu.gpr[r]) << "r" << r;
    for (int r : {PSX_COP0_BADVADDR, PSX_COP0_SR, PSX_COP0_CAUSE, PSX_COP0_EPC})
      EXPECT_EQ(t.cpu.cop0[r], i.cpu.cop0[r]) << "cop0 " << r;
    EXPECT_TRUE(t.ram == i.ram) << "RAM";
    EXPECT_EQ(t.cycles, i.cycles);
    if (c.code == 0xFF) {
      EXPECT_EQ(rec(t, 4), 0u) << "no exception";
      continue;
    }
    const uint32_t fn = im.sym.at(c.fn);
    EXPECT_EQ(rec(t, 4), 1u) << "one exception";
    EXPECT_EQ(rec(t, 0), c.epc ? c.epc : fn) << "EPC";
    EXPECT_EQ(rec(t, 1) & 0xF000007Cu, (c.bd ? PSX_CAUSE_BD : 0u) | (c.ce << 28) | (c.code << 2)) << "CAUSE";
    EXPECT_EQ(rec(t, 2), c.badv) << "BadVaddr";
    EXPECT_EQ(rec(t, 3), (c.sr & ~0x3Fu) | ((c.sr & 0xFu) << 2)) << "SR in the handler";
    EXPECT_EQ(t.cpu.cop0[PSX_COP0_SR], c.sr) << "RFE restored the mode";
  }
}

// A byte or half-word store into a 32-bit register inside the CPU package latches the whole bus
// word: the register shifted into the store's lane. Translated and interpreted alike.
TEST_F(Exceptions, NarrowStoresLatchTheWholeBusWordTranslatedAndInterpreted) {
  for (const bool translated : {true, false}) {
    SCOPED_TRACE(translated ? "translated" : "interpreted");
    const End e = run("t_partial", translated, 0, 0x12345678u, 0);
    EXPECT_EQ(e.stop, 0u);
    EXPECT_EQ(e.cpu.gpr[2], 0x00345678u) << "DMA0's address: 24 bits of the register";
    EXPECT_EQ(e.cpu.gpr[3], 0x7800u) << "the target: the low 16 bits of 0x34567800";
    EXPECT_EQ(e.cpu.gpr[8], 0x678u) << "I_MASK: its 11 bits of 0x12345678";
    EXPECT_EQ(rec(e, 4), 0u) << "no exception";
  }
}

}  // namespace
