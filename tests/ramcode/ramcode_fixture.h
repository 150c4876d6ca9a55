// A machine for the RAM-code tests: cycle switches at their defaults, the counter at 0, RAM
// cleared, the dispatch statistics left as they are (they only grow), and a tiny MIPS assembler
// for hand-written instruction sequences.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/mips_interp.h"
#include "tests/core/core_fixture.h"
#include "tests/ramcode/machine.h"
#include "tests/support/switches.h"

namespace mips {
// Positions give the numbers: at is 1, v0 2, a0 4, t0 8, s0 16, t8 24, gp 28 and ra 31. The enum
// is unscoped, so a name works both as an encoder's argument and as an index into cpu.gpr; a name
// inserted in the middle would shift all that follow.
enum Reg : uint32_t {
  zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
  s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra
};
// Packs a register-form word, whose opcode field is 0. The fields are not masked, so a register
// number or shift of 32 or more would spill into the next field. jr(ra) gives 31 << 21 | 8 =
// 03E00008h.
inline uint32_t r_(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// The mask keeps the low 16 bits, so a negative offset does not spill into the register fields:
// addiu(t1, t1, -1) gives 2529FFFFh.
inline uint32_t i_(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
inline uint32_t nop() { return 0; }
inline uint32_t addu(uint32_t d, uint32_t s, uint32_t t) { return r_(0x21, s, t, d); }
inline uint32_t add(uint32_t d, uint32_t s, uint32_t t) { return r_(0x20, s, t, d); }
inline uint32_t sub(uint32_t d, uint32_t s, uint32_t t) { return r_(0x22, s, t, d); }
inline uint32_t subu(uint32_t d, uint32_t s, uint32_t t) { return r_(0x23, s, t, d); }
inline uint32_t or_(uint32_t d, uint32_t s, uint32_t t) { return r_(0x25, s, t, d); }
inline uint32_t slt(uint32_t d, uint32_t s, uint32_t t) { return r_(0x2A, s, t, d); }
inline uint32_t sll(uint32_t d, uint32_t t, uint32_t sa) { return r_(0x00, 0, t, d, sa); }
inline uint32_t sra(uint32_t d, uint32_t t, uint32_t sa) { return r_(0x03, 0, t, d, sa); }
inline uint32_t srav(uint32_t d, uint32_t t, uint32_t s) { return r_(0x07, s, t, d); }
inline uint32_t jr(uint32_t s) { return r_(0x08, s, 0, 0); }
// Without d the link goes to r0 and is lost; a call that has to return needs ra passed here.
inline uint32_t jalr(uint32_t s, uint32_t d = 0) { return r_(0x09, s, 0, d); }
inline uint32_t mult(uint32_t s, uint32_t t) { return r_(0x18, s, t, 0); }
inline uint32_t multu(uint32_t s, uint32_t t) { return r_(0x19, s, t, 0); }
inline uint32_t div(uint32_t s, uint32_t t) { return r_(0x1A, s, t, 0); }
inline uint32_t divu(uint32_t s, uint32_t t) { return r_(0x1B, s, t, 0); }
inline uint32_t mfhi(uint32_t d) { return r_(0x10, 0, 0, d); }
inline uint32_t mflo(uint32_t d) { return r_(0x12, 0, 0, d); }
inline uint32_t addiu(uint32_t t, uint32_t s, int32_t imm) { return i_(0x09, s, t, (uint32_t)imm); }
inline uint32_t addi(uint32_t t, uint32_t s, int32_t imm) { return i_(0x08, s, t, (uint32_t)imm); }
inline uint32_t ori(uint32_t t, uint32_t s, uint32_t imm) { return i_(0x0D, s, t, imm); }
inline uint32_t lui(uint32_t t, uint32_t imm) { return i_(0x0F, 0, t, imm); }
inline uint32_t lw(uint32_t t, int32_t off, uint32_t s) { return i_(0x23, s, t, (uint32_t)off); }
inline uint32_t lb(uint32_t t, int32_t off, uint32_t s) { return i_(0x20, s, t, (uint32_t)off); }
inline uint32_t lhu(uint32_t t, int32_t off, uint32_t s) { return i_(0x25, s, t, (uint32_t)off); }
inline uint32_t lwl(uint32_t t, int32_t off, uint32_t s) { return i_(0x22, s, t, (uint32_t)off); }
inline uint32_t lwr(uint32_t t, int32_t off, uint32_t s) { return i_(0x26, s, t, (uint32_t)off); }
inline uint32_t sw(uint32_t t, int32_t off, uint32_t s) { return i_(0x2B, s, t, (uint32_t)off); }
inline uint32_t sh(uint32_t t, int32_t off, uint32_t s) { return i_(0x29, s, t, (uint32_t)off); }
inline uint32_t swl(uint32_t t, int32_t off, uint32_t s) { return i_(0x2A, s, t, (uint32_t)off); }
inline uint32_t swr(uint32_t t, int32_t off, uint32_t s) { return i_(0x2E, s, t, (uint32_t)off); }
// Branch offsets in instructions from the delay slot.
inline uint32_t beq(uint32_t s, uint32_t t, int32_t off) { return i_(0x04, s, t, (uint32_t)off); }
inline uint32_t bne(uint32_t s, uint32_t t, int32_t off) { return i_(0x05, s, t, (uint32_t)off); }
inline uint32_t bltz(uint32_t s, int32_t off) { return i_(0x01, s, 0, (uint32_t)off); }
inline uint32_t bgezal(uint32_t s, int32_t off) { return i_(0x01, s, 0x11, (uint32_t)off); }
// Only 26 bits of the word address fit; the CPU takes the top four address bits from the delay
// slot's address, so code and target must share a 256 MB region. 801000B4h encodes as 0804002Dh.
inline uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x3FFFFFFu); }
inline uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x3FFFFFFu); }
inline uint32_t mtc0(uint32_t t, uint32_t d) { return (0x10u << 26) | (4u << 21) | (t << 16) | (d << 11); }
inline uint32_t mfc0(uint32_t t, uint32_t d) { return (0x10u << 26) | (t << 16) | (d << 11); }
inline uint32_t rfe() { return 0x42000010u; }
inline uint32_t syscall_() { return 0x0000000Cu; }
}  // namespace mips

class RamcodeTest : public ::testing::Test {
 protected:
  // The switches come first because reset_machine re-reads the environment. RAM is cleared and the
  // context rebuilt last, so what an earlier test left in either cannot reach the next.
  void SetUp() override {
    core_test_default_switches();
    g_precise_mode = 0;
    g_psx_call_bail = 0;
    testsupport::set_switch("PSX_ICACHE", "0");  // fetches free unless a test turns the cache on
    testsupport::set_switch("PSX_RECURSION_LIMIT", nullptr);
    testsupport::set_switch("PSX_DIRTY_ENTRY_POLL", nullptr);
    guestrun::reset_machine();
    dirty_ram_reset_env();
    dirty_ram_ld_delay_discard();
    // Both bounds are physical addresses: kCode, 100000h without its segment bits, lies above the
    // floor, while code at 80020000h lies between the two and counts as main-image code.
    g_text_image_lo = 0x10000u;
    g_overlay_region_floor = 0x98000u;
    i_stat = 0;
    i_mask = 0;
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    cpu = guestrun::bus_cpu();
  }
  void TearDown() override { testsupport::set_switch("PSX_ICACHE", nullptr); }

  // Places code at a guest address (above the overlay floor everything is dirty RAM code).
  static void code(uint32_t addr, std::initializer_list<uint32_t> words) {
    uint32_t a = addr;
    for (uint32_t w : words) {
      poke(a, w);
      a += 4;
    }
  }
  // The mask drops the segment bits, so 80100000h and 00100000h read the same word. peek and poke
  // go to the RAM array itself, past the bus, so a poke does not tell the loader or the page
  // tracking that code changed.
  static uint32_t peek(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (addr & PSX_RAM_MASK), 4);
    return v;
  }
  static void poke(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & PSX_RAM_MASK), &v, 4); }

  // Runs single instructions from pc with exec_one_fetched, following transfers, for n steps.
  uint32_t step(uint32_t pc, int n) {
    // A non-zero result means a transfer was taken and cpu.pc holds its target; otherwise the
    // following address is in next, preset to pc + 4. The result is the pc after the last step,
    // which cpu.pc need not equal.
    for (int i = 0; i < n; ++i) {
      uint32_t next = pc + 4;
      if (exec_one_fetched(&cpu, pc, mips_interp_fetch(pc), &next))
        pc = cpu.pc;
      else
        pc = next;
    }
    return pc;
  }

  static constexpr uint32_t kCode = 0x80100000u;  // above the overlay floor: always dirty
  static constexpr uint32_t kData = 0x80180000u;
  static constexpr uint32_t kStop = 0x80001000u;   // a return address nobody interprets
  CPUState cpu;
};
