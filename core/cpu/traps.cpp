// The exceptions guest instructions raise, and the dispatch miss with its fatal report. A report
// is final: its text goes to psx_crash.txt and psx_fatal_halt ends the run. The report buffers
// are static: these paths run when the process is already in trouble.
#include "core/cpu/traps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu/interrupt_delivery.h"
#include "core/bus/memory.h"
#include "core/psx_bios_backend.h"
#include "core/cpu/psx_fiber.h"
#include "core/env_switches.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "debug/dispatch_trace.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "platform/platform.h"

extern "C" {
uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp;
uint32_t g_bail_first_frame, g_bail_first_in_exc;
uint32_t g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_site, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;
int32_t g_ra_tw_latched;
}

namespace {

constexpr uint32_t kJumpTableKey = 0xE10u;    // a key that ends dispatch silently (pc 0)

// ---- exceptions ----
constexpr uint32_t kRamVector = 0x80000080u;
constexpr uint32_t kRomVector = 0xBFC00180u;
constexpr uint32_t kSrKuc = 1u << 1;  // SR: user mode
constexpr uint32_t kSrBev = 1u << 22; // SR: the boot exception vector
constexpr uint32_t kSrCu0 = 1u << 28; // SR: COP0 usable in user mode
constexpr uint32_t kSrCu2 = 1u << 30; // SR: COP2 (the GTE) usable
constexpr uint32_t kCauseCodeMask = 0x7Cu;
constexpr uint32_t kCauseCeMask = 0x30000000u;
constexpr uint32_t kCauseBtBd = 0xC0000000u;
// The SPECIAL functions the CPU has (bit n: function n): the shifts, JR, JALR, SYSCALL, BREAK,
// the moves of HI and LO, the multiplies and divides, the ALU operations, SLT and SLTU.
constexpr uint64_t kSpecialFuncs = 0x00000CFF0F0F33DDull;
// The primary opcodes handled as such (bit n: opcode n; SPECIAL and the coprocessors apart):
// REGIMM, J..LUI, the loads and the stores.
constexpr uint64_t kPrimaryOps = 0x00004F7F0000FFFEull;
// COP0 registers that do not exist: reading them is a reserved instruction.
constexpr uint32_t kNoCop0Regs = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 10);

// ---- bail ledger ----
struct BailEntry {
  uint32_t site_ra;
  uint32_t wild_pc;
  uint32_t site_sp;
  uint32_t guest_sp;
  uint64_t count;
  uint32_t frame;
  uint8_t used;
};
constexpr uint32_t kLedgerSize = 1024;
constexpr uint32_t kLedgerProbes = 16;
BailEntry s_bail_ledger[kLedgerSize];
uint32_t s_bail_unique;
bool s_bail_latched;

int8_t s_fail_fast = -1; // -1 until PSX_FAIL_FAST_UNKNOWN_DISPATCH is read

// Off when unset or set to "0...": a miss the interpreter can run then runs there.
bool fail_fast() {
  if (s_fail_fast < 0) {
    psx_env_on_reset([] { s_fail_fast = -1; });
    const char *v = psx_env(PSX_ENV_FAIL_FAST_UNKNOWN_DISPATCH);
    s_fail_fast = (v && v[0] != '0') ? 1 : 0;
  }
  return s_fail_fast > 0;
}

// ---- misses run by the interpreter ----

constexpr uint32_t kMissSlots = 4096; // addresses remembered (and logged once each)
uint32_t s_miss_set[kMissSlots];      // open addressing, 0 = free
uint32_t s_miss_order[kMissSlots / 2];
uint32_t s_miss_count;
std::string s_game_seeds, s_bios_seeds;

// True the first time an address is seen (false also once half the set is used).
bool miss_first(uint32_t target) {
  uint32_t slot = (target * 0x9E3779B1u) & (kMissSlots - 1);
  for (uint32_t i = 0; i < kMissSlots; ++i, slot = (slot + 1) & (kMissSlots - 1)) {
    if (s_miss_set[slot] == target)
      return false;
    if (s_miss_set[slot] == 0) {
      if (s_miss_count >= kMissSlots / 2)
        return false; // keep probes short
      s_miss_set[slot] = target;
      s_miss_order[s_miss_count++] = target;
      return true;
    }
  }
  return false;
}

// Adds "ADDRESS" to a seeds file unless a line already names it; the file is replaced by a
// complete new one (temporary file, then rename), so an interrupted write loses nothing.
bool append_seed(const std::string &path, uint32_t target) {
  std::string text;
  if (FILE *f = plat_fopen_regular(path.c_str())) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
      text.append(buf, n);
    std::fclose(f);
  }
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#')
      continue;
    char *stop = nullptr;
    const unsigned long v = std::strtoul(line.c_str() + b, &stop, 16);
    if (stop != line.c_str() + b && v == target)
      return true;
  }
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  char add[96];
  std::snprintf(add, sizeof add, "%08X  # ran in the interpreter: no translated code\n", target);
  text += add;
  const std::string tmp = path + ".tmp";
  FILE *f = std::fopen(tmp.c_str(), "wb");
  if (!f)
    return false;
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
  if (std::fclose(f) != 0 || !wrote || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// The seeds file of the program whose translated image holds the address ("" when none does).
const std::string &seeds_file_of(uint32_t target, uint32_t key) {
  static const std::string kNone;
  const bool rom = key >= 0x1FC00000u && key - 0x1FC00000u < psx_bios_image.rom_size;
  const bool kernel = key >= psx_bios_image.kernel_window_start && key < psx_bios_image.kernel_window_end;
  if (rom || kernel)
    return s_bios_seeds;
  const uint32_t phys = target & 0x1FFFFFFFu;
  if (target < 0xC0000000u && phys >= g_text_image_lo && phys < g_overlay_region_floor)
    return s_game_seeds; // the game's static text image
  return kNone;
}

// The first interpreted run of a missed address: logged, recorded, seeded for the next generate.
void note_interpreted(uint32_t target, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1) {
  if (!miss_first(target))
    return;
  psx_unknown_dispatch_record(target, key, ra, a0, a1);
  const std::string &seeds = seeds_file_of(target, key);
  if (seeds.empty())
    std::fprintf(stderr, "ferrule runtime: no translated code at 0x%08X: it runs in the interpreter\n", target);
  else if (append_seed(seeds, target))
    std::fprintf(stderr,
                 "ferrule runtime: no translated code at 0x%08X: it runs in the interpreter; added to %s for the "
                 "next generate\n",
                 target, seeds.c_str());
  else
    std::fprintf(stderr,
                 "ferrule runtime: no translated code at 0x%08X: it runs in the interpreter; %s could not be "
                 "written\n",
                 target, seeds.c_str());
}

uint32_t guest_word(CPUState *cpu, uint32_t addr) { return cpu->read32 ? cpu->read32(addr) : 0u; }

// ---- jump stubs ----
uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
uint32_t simm(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }
bool is_jr(uint32_t w) { return op_of(w) == 0 && (w & 0x3Fu) == 8; }
bool is_jr_of(uint32_t w, uint32_t reg) { return is_jr(w) && rs_of(w) == reg; }

void set_reg(CPUState *cpu, uint32_t r, uint32_t v) {
  if (r)
    cpu->gpr[r] = v;
}

// Follows the simple jump stubs compilers leave in RAM; true with cpu->pc set when it is one.
bool follow_stub(CPUState *cpu, uint32_t target) {
  const uint32_t w0 = guest_word(cpu, target), w1 = guest_word(cpu, target + 4), w2 = guest_word(cpu, target + 8);
  if (op_of(w0) == 2) { // J
    cpu->pc = (target & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
    return true;
  }
  if (is_jr(w0)) {
    cpu->pc = rs_of(w0) ? cpu->gpr[rs_of(w0)] : 0u;
    return true;
  }
  if (op_of(w0) == 9 && rs_of(w0) == 0 && is_jr_of(w1, rt_of(w0))) { // ADDIU rt, $zero, imm; JR rt
    if (op_of(w2) == 9 && rs_of(w2) == 0) // the delay slot: ADDIU rt2, $zero, imm2
      set_reg(cpu, rt_of(w2), simm(w2));
    cpu->pc = simm(w0);
    return true;
  }
  if (op_of(w0) != 15) // LUI rt, hi
    return false;
  const uint32_t rt = rt_of(w0);
  const uint32_t hi = w0 << 16;
  uint32_t v;
  if (op_of(w1) == 9 && rs_of(w1) == rt && rt_of(w1) == rt)
    v = hi + simm(w1);
  else if (op_of(w1) == 13 && rs_of(w1) == rt && rt_of(w1) == rt)
    v = hi | (w1 & 0xFFFFu);
  else
    return false;
  if (is_jr(w2)) {
    if (rs_of(w2) != rt)
      return false;
    cpu->pc = v;
    return true;
  }
  // Jump table: SLL rd, rx, 2; ADD(U) rt, rt, rd; LW rt, off(rt); JR rt (or NOP; JR rt).
  if (!(op_of(w2) == 0 && (w2 & 0x3Fu) == 0 && ((w2 >> 6) & 31u) == 2 && rs_of(w2) == 0))
    return false;
  const uint32_t rd = rd_of(w2), rx = rt_of(w2);
  const uint32_t w3 = guest_word(cpu, target + 12), w4 = guest_word(cpu, target + 16);
  const uint32_t w5 = guest_word(cpu, target + 20);
  const bool add = op_of(w3) == 0 && ((w3 & 0x3Fu) == 0x20 || (w3 & 0x3Fu) == 0x21) && rd_of(w3) == rt &&
                   rs_of(w3) == rt && rt_of(w3) == rd;
  const bool lw = op_of(w4) == 0x23 && rs_of(w4) == rt && rt_of(w4) == rt;
  const bool jr = is_jr_of(w5, rt) || (w5 == 0 && is_jr_of(guest_word(cpu, target + 24), rt));
  if (!add || !lw || !jr)
    return false;
  const uint32_t index = rx ? cpu->gpr[rx] : 0u;
  cpu->pc = guest_word(cpu, v + simm(w4) + 4u * index);
  return true;
}

} // namespace

extern "C" {

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL_PC; }

void trap_crash(const char *message) {
  if (FILE *f = std::fopen(PSX_CRASH_FILE, "w")) {
    std::fprintf(f, "%s\n", message);
    std::fclose(f);
  }
  psx_fatal_halt(message);
}

void psx_take_exception(CPUState *cpu, uint32_t code, uint32_t epc, uint32_t ce) {
  uint32_t *c0 = cpu->cop0;
  const uint32_t sr = c0[PSX_COP0_SR];
  c0[PSX_COP0_EPC] = epc;
  c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & ~(kCauseCodeMask | kCauseCeMask | kCauseBtBd)) | (code << 2) |
                       ((ce & 3u) << 28);
  c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
  cpu->pc = (sr & kSrBev) ? kRomVector : kRamVector;
  psx_note_instruction_exception();
}

uint32_t psx_instruction_fault(uint32_t w, uint32_t sr) {
  const uint32_t op = w >> 26, rs = (w >> 21) & 31u, rd = (w >> 11) & 31u;
  const bool cu0 = !(sr & kSrKuc) || (sr & kSrCu0); // COP0 is usable in kernel mode, else by CU0
  const uint32_t cpu0 = PSX_EXC_CPU, ri = PSX_EXC_RI;
  switch (op) {
  case 0x00: // SPECIAL: the functions of the opcode table
    return (kSpecialFuncs >> (w & 63u)) & 1u ? 0u : ri;
  case 0x10: // COP0
    if (rs & 0x10u) // a command: only RFE exists
      return !cu0 ? cpu0 : (w & 63u) == 0x10u ? 0u : ri;
    if (rs == 0 && rd >= 16) // the unassigned registers read in any mode
      return 0;
    if (!cu0 || rs == 8) // the COP0 condition branches: coprocessor unusable in every mode
      return cpu0;
    if (rs == 0)
      return (kNoCop0Regs >> rd) & 1u ? ri : 0u;
    return rs == 4 ? 0u : ri; // MTC0 writes; the control registers do not exist
  case 0x12: // COP2: the GTE, by CU2
    if (!(sr & kSrCu2))
      return cpu0 | (2u << 8);
    return (rs & 0x10u) || rs == 0 || rs == 2 || rs == 4 || rs == 6 ? 0u : ri;
  case 0x32:
  case 0x3A: // LWC2, SWC2
    return (sr & kSrCu2) ? 0u : cpu0 | (2u << 8);
  case 0x11:
  case 0x13:
  case 0x31:
  case 0x33:
  case 0x39:
  case 0x3B: { // COP1, COP3 and their loads and stores: no such coprocessor
    const uint32_t n = op & 3u;
    return (sr & (1u << (28 + n))) ? ri : cpu0 | (n << 8);
  }
  case 0x30:
  case 0x38: // LWC0, SWC0
    return cpu0;
  default:
    return (kPrimaryOps >> op) & 1u ? 0u : ri;
  }
}

int psx_fetch_bus_error(uint32_t pc) {
  if (pc >= 0xC0000000u)
    return 1; // KSEG2 holds no code
  const uint32_t p = pc & 0x1FFFFFFFu;
  if (p < 0x00800000u)
    return 0; // RAM and its mirrors
  if (p >= 0x1F000000u && p < 0x1F800000u)
    return 0; // expansion region 1
  if (p >= 0x1FA00000u && p < 0x1FC00000u)
    return 0; // expansion region 3
  return p - 0x1FC00000u < PSX_BIOS_SIZE ? 0 : 1;
}

int psx_instruction_exception(CPUState *cpu, uint32_t word, uint32_t pc) {
  const uint32_t f = psx_instruction_fault(word, cpu->cop0[PSX_COP0_SR]);
  if (!f)
    return 0;
  psx_take_exception(cpu, f & 0xFFu, pc, f >> 8);
  return 1;
}

void psx_break(CPUState *cpu, uint32_t, uint32_t pc) { psx_take_exception(cpu, PSX_EXC_BP, pc, 0); }

void psx_arith_overflow(CPUState *cpu) { psx_take_exception(cpu, PSX_EXC_OV, cpu->pc, 0); }

void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc) {
  // The instruction at pc tells a store (AdES) from a load (AdEL); it is the code the caller was
  // translated from (code integrity holds RAM to it).
  const uint32_t op = memory_peek_word(pc) >> 26;
  const bool store = (op >= 0x28u && op <= 0x2Eu) || op == 0x3Au;
  cpu->cop0[PSX_COP0_BADVADDR] = address;
  psx_take_exception(cpu, store ? PSX_EXC_ADES : PSX_EXC_ADEL, pc, 0);
}

void psx_unknown_dispatch(CPUState *cpu, uint32_t target, uint32_t key) { psx_dispatch_miss(cpu, target, key, 0); }

void psx_dispatch_miss(CPUState *cpu, uint32_t target, uint32_t key, uint32_t stop_pc) {
  if (target == 0) {
    g_pc0_reason = 4;
    cpu->pc = 0;
    return;
  }
  if (target == PSX_EXC_SENTINEL_PC) {
    if (psx_get_in_exception()) {
      cpu->pc = 0;
      psx_exception_longjmp(); // the handler has ended
    }
    ++g_sentinel_reach_traps;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    if (g_async_rfe_resume_pc) {
      ++g_async_rfe_fire_count;
      cpu->pc = g_async_rfe_resume_pc;
      return;
    }
    if (key == kJumpTableKey) {
      cpu->pc = 0;
      return;
    }
  } else if (key == kJumpTableKey) {
    cpu->pc = 0;
    return;
  } else if (target & 3u) {
    // The fetch at a misaligned address: an address error there, with EPC and BadVaddr on it.
    cpu->cop0[PSX_COP0_BADVADDR] = target;
    psx_take_exception(cpu, PSX_EXC_ADEL, target, 0);
    return;
  } else if (psx_fetch_bus_error(target)) {
    psx_take_exception(cpu, PSX_EXC_IBE, target, 0);
    return;
  }
  if (follow_stub(cpu, target))
    return;

  const uint32_t *g = cpu->gpr;
  if (!fail_fast() && !(target & 3u) && target != PSX_EXC_SENTINEL_PC) {
    const uint32_t ra = g[31], a0 = g[4], a1 = g[5];
    if (psx_services.dirty_ram_run_untranslated(cpu, target, stop_pc)) {
      note_interpreted(target, key, ra, a0, a1);
      return;
    }
  }
  psx_unknown_dispatch_record(target, key, g[31], g[4], g[5]);
  if (!fail_fast()) {
    g_pc0_reason = 4;
    cpu->pc = 0;
    return;
  }
  // The hint names the seeds file the generator reads: the one of the image that holds the
  // address when it is known, else where the profile names it.
  const std::string &seeds = seeds_file_of(target, key);
  const std::string where = !seeds.empty() ? seeds
                            : !s_bios_seeds.empty() ? s_bios_seeds
                                                    : "the seeds file named by [recompiler] seeds in the BIOS profile";
  static char text[1536];
  std::snprintf(text, sizeof text,
                "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 see "
                "psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                "%.1000s \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                "instead)\n",
                target, key, g[31], g[4], g[5], where.c_str());
  psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
  trap_crash(text);
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
  const uint32_t frame = diag_frame32();
  if (!s_bail_latched) {
    s_bail_latched = true;
    g_bail_first_wild_pc = wild_pc;
    g_bail_first_site_ra = site_ra;
    g_bail_first_site_sp = site_sp;
    g_bail_first_guest_sp = guest_sp;
    g_bail_first_frame = frame;
    g_bail_first_in_exc = psx_get_in_exception();
  }
  const uint32_t home = ((wild_pc * 0x9E37u) ^ (site_ra * 0x9E3779B1u)) & (kLedgerSize - 1);
  for (uint32_t i = 0; i < kLedgerProbes; ++i) {
    BailEntry &e = s_bail_ledger[(home + i) & (kLedgerSize - 1)];
    if (e.used && e.site_ra == site_ra && e.wild_pc == wild_pc) {
      ++e.count;
      return;
    }
    if (!e.used) {
      e = BailEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
      ++s_bail_unique;
      return;
    }
  }
  ++s_bail_ledger[home].count;
}

void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique) {
  const BailEntry *top = nullptr;
  for (const BailEntry &e : s_bail_ledger)
    if (e.used && (!top || e.count > top->count))
      top = &e;
  const BailEntry none{};
  const BailEntry &t = top ? *top : none;
  if (site_ra) *site_ra = t.site_ra;
  if (wild_pc) *wild_pc = t.wild_pc;
  if (site_sp) *site_sp = t.site_sp;
  if (guest_sp) *guest_sp = t.guest_sp;
  if (count) *count = t.count;
  if (unique) *unique = s_bail_unique;
}

void psx_ra_tripwire(CPUState *cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
  if (g_ra_tw_latched || cpu->gpr[31] != 1 || prev_ra == 1)
    return;
  g_ra_tw_latched = 1;
  g_ra_tw_prev_ra = prev_ra;
  g_ra_tw_pc = pc;
  g_ra_tw_site = site;
  g_ra_tw_frame = diag_frame32();
  g_ra_tw_in_exc = psx_get_in_exception();
  g_ra_tw_sp = cpu->gpr[29];
}

void psx_dispatch_miss_seeds(const char *game_seeds, const char *bios_seeds) {
  s_game_seeds = game_seeds ? game_seeds : "";
  s_bios_seeds = bios_seeds ? bios_seeds : "";
}

uint32_t psx_dispatch_miss_count(void) { return s_miss_count; }
uint32_t psx_dispatch_miss_get(uint32_t index) { return index < s_miss_count ? s_miss_order[index] : 0u; }

void psx_traps_reset(void) {
  s_fail_fast = -1;
  std::memset(s_miss_set, 0, sizeof s_miss_set);
  s_miss_count = 0;
  std::memset(s_bail_ledger, 0, sizeof s_bail_ledger);
  s_bail_unique = 0;
  s_bail_latched = false;
  g_bail_first_wild_pc = g_bail_first_site_ra = g_bail_first_site_sp = g_bail_first_guest_sp = 0;
  g_bail_first_frame = g_bail_first_in_exc = 0;
  g_ra_tw_prev_ra = g_ra_tw_pc = g_ra_tw_site = g_ra_tw_frame = g_ra_tw_in_exc = g_ra_tw_sp = 0;
  g_ra_tw_latched = 0;
}
}
