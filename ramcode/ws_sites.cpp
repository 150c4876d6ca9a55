// Widescreen sites of RAM code: screen-cull compares, screen-cull sign tests and backdrop bound
// computations, recognised from a copy of the code around the pc and cached per instruction
// address while RAM code and the instruction stay the same.
#include "ramcode/ws_sites.h"

#include <cstring>

#include "core/bus/memory.h"
#include "gpu/gpu_widescreen.h"

namespace {

constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kBack = 512;          // bytes before the pc in every window
constexpr uint32_t kCullAfter = 508;     // the cull windows end at pc + 508 (256 words at most)
constexpr uint32_t kBackdropAfter = 512; // the backdrop window at pc + 512 (257 words at most)
constexpr int32_t kBackdropWords = 257;
constexpr uint32_t kCacheSize = 8192;
constexpr int32_t kMaxSites = 32;

// A window of RAM words around the pc: n words from physical address start, the pc at index pc_i.
struct Window {
  uint32_t words[kBackdropWords];
  int32_t n;
  int32_t pc_i;
  uint32_t start;
};

// The RAM offset of pc, or false when pc is not in RAM (or one of its mirrors).
bool ram_offset(uint32_t pc, uint32_t *off) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  if (phys >= 4 * kRamBytes) return false;
  *off = phys & (kRamBytes - 1) & ~3u;
  return true;
}

uint32_t ram_word(uint32_t off) {
  uint32_t w;
  std::memcpy(&w, memory_get_ram_ptr() + off, sizeof w);
  return w;
}

void fill(Window &win, uint32_t off, uint32_t after) {
  win.start = off <= kBack ? 0 : off - kBack;
  win.pc_i = (int32_t)((off - win.start) / 4);
  uint32_t end = off + after + 4u;
  if (end > kRamBytes) end = kRamBytes;
  win.n = (int32_t)((end - win.start) / 4);
  std::memcpy(win.words, memory_get_ram_ptr() + win.start, 4u * (uint32_t)win.n);
}

// One cache: an entry answers while its pc, the RAM code generation and the word at pc match.
template <typename Result> struct SiteCache {
  struct Entry {
    uint32_t pc, gen, word;
    bool valid;
    Result result;
  };
  Entry e[kCacheSize];
  // The entry of pc: *hit when it answers, else prepared for the caller to fill.
  Entry &at(uint32_t pc, uint32_t word, bool *hit) {
    Entry &x = e[(pc >> 2) & (kCacheSize - 1)];
    *hit = x.valid && x.pc == pc && x.gen == g_dirty_ram_code_gen && x.word == word;
    if (!*hit) {
      x.valid = true;
      x.pc = pc;
      x.gen = g_dirty_ram_code_gen;
      x.word = word;
    }
    return x;
  }
};

struct BackdropResult {
  uint8_t kind;
  int16_t value;
};

SiteCache<uint8_t> s_cull_cache;
SiteCache<uint32_t> s_bltz_cache;
SiteCache<BackdropResult> s_backdrop_cache;

// Instruction fields.
uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
uint32_t sa_of(uint32_t w) { return (w >> 6) & 31u; }
uint32_t fn_of(uint32_t w) { return w & 63u; }
uint32_t imm_of(uint32_t w) { return w & 0xFFFFu; }
bool special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && fn_of(w) == fn; }

// The division by 80 that precedes a backdrop bound: LUI h, 6666h; ORI h, h, 6667h and a
// half-word load of o from offset 176h, among the 32 words before the MULT.
bool divide_setup_before(const uint32_t *w, int32_t i, uint32_t h, uint32_t o) {
  bool lui = false, ori = false, lh = false;
  for (int32_t k = i - 32 < 0 ? 0 : i - 32; k < i; ++k) {
    const uint32_t x = w[k];
    lui = lui || (op_of(x) == 0x0F && rt_of(x) == h && imm_of(x) == 0x6666u);
    ori = ori || (op_of(x) == 0x0D && rs_of(x) == h && rt_of(x) == h && imm_of(x) == 0x6667u);
    lh = lh || ((op_of(x) == 0x21 || op_of(x) == 0x25) && rt_of(x) == o && imm_of(x) == 0x176u);
  }
  return lui && ori && lh;
}

bool branch_or_jump(uint32_t w) {
  const uint32_t op = op_of(w);
  return (op >= 1 && op <= 7) || special(w, 0x08) || special(w, 0x09);
}

struct Site {
  uint32_t addr;
  int32_t kind, value;
};

struct SiteTable {
  Site s[kMaxSites];
  int32_t n = 0;
  void add(uint32_t addr, int32_t kind, int32_t value) {
    if (n >= kMaxSites) return;
    for (int32_t i = 0; i < n; ++i)
      if (s[i].addr == addr) return;
    s[n++] = Site{addr, kind, value};
  }
};

// Steps after the SRA v, t, 5 at index j: the move E and the add D of the two edges.
void edges_after(const uint32_t *w, int32_t n, int32_t j, uint32_t v, uint32_t start, SiteTable &t) {
  int32_t e = -1, d = -1, imm = 0;
  uint32_t f = 0;
  for (int32_t k = j + 1; k <= j + 8 && k < n && (e < 0 || d < 0); ++k) {
    const uint32_t x = w[k];
    const bool addu = special(x, 0x21), orr = special(x, 0x25), subu = special(x, 0x23);
    const uint32_t rs = rs_of(x), rt = rt_of(x);
    if ((addu || orr) && ((rt == 0 && rs == v) || (rs == 0 && rt == v))) {
      if (e < 0) {
        e = k;
        f = rd_of(x);
      }
    } else if ((addu && rs != 0 && rt != 0 && (rs == v || rt == v)) || (subu && (rs == v || rt == v))) {
      v = rd_of(x);
    } else if ((op_of(x) == 0x08 || op_of(x) == 0x09) && d < 0 && (rs == v || (e >= 0 && rs == f))) {
      d = k;
      imm = (int32_t)(int16_t)imm_of(x);
    }
  }
  if (e < 0 || d < 0 || imm == 0) return;
  const int32_t value = imm < 0 ? -imm : imm;
  t.add(start + 4u * (uint32_t)e, imm < 0 ? 2 : 1, value);
  t.add(start + 4u * (uint32_t)d, imm < 0 ? 1 : 2, value);
}

// From the MULT at index i: MFHI t, then SRA v, t, 5 before any branch, then the edges.
void after_mult(const uint32_t *w, int32_t n, int32_t i, uint32_t start, SiteTable &t) {
  int32_t hi_reg = -1;
  for (int32_t j = i + 1; j <= i + 16 && j < n; ++j) {
    const uint32_t x = w[j];
    if (special(x, 0x10)) {
      hi_reg = (int32_t)rd_of(x);
    } else if (branch_or_jump(x)) {
      return;
    } else if (special(x, 0x03) && hi_reg >= 0 && rt_of(x) == (uint32_t)hi_reg && sa_of(x) == 5) {
      edges_after(w, n, j, rd_of(x), start, t);
      return;
    }
  }
}

} // namespace

extern "C" {

int32_t psx_ws_backdrop_kind_at(int32_t n, const uint32_t *words, uint32_t start, uint32_t pc, int32_t *value) {
  SiteTable t;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t x = words[i];
    if (!special(x, 0x18) || rs_of(x) == rt_of(x)) continue;
    if (divide_setup_before(words, i, rs_of(x), rt_of(x)) || divide_setup_before(words, i, rt_of(x), rs_of(x)))
      after_mult(words, n, i, start, t);
  }
  for (int32_t i = 0; i < t.n; ++i) {
    if (t.s[i].addr != pc) continue;
    if (value) *value = t.s[i].value;
    return t.s[i].kind;
  }
  if (value) *value = 0;
  return 0;
}

int32_t ws_cull_site(uint32_t pc) {
  uint32_t off;
  if (!ram_offset(pc, &off)) return 0;
  bool hit;
  auto &e = s_cull_cache.at(pc, ram_word(off), &hit);
  if (!hit) {
    Window win;
    fill(win, off, kCullAfter);
    e.result = (uint8_t)(psx_ws_func_has_screen_cull(win.words, win.n) != 0);
  }
  return e.result;
}

int32_t ws_bltz_cull_site(uint32_t pc) {
  uint32_t off;
  if (!ram_offset(pc, &off)) return 0;
  bool hit;
  auto &e = s_bltz_cache.at(pc, ram_word(off), &hit);
  if (!hit) {
    Window win;
    fill(win, off, kCullAfter);
    e.result = psx_ws_func_has_screen_cull(win.words, win.n) && psx_ws_cull_bltz_at(win.words, win.n, win.pc_i);
  }
  return (int32_t)e.result;
}

int32_t ws_backdrop_site(uint32_t pc, int32_t *value) {
  uint32_t off;
  if (!ram_offset(pc, &off)) {
    if (value) *value = 0;
    return 0;
  }
  bool hit;
  auto &e = s_backdrop_cache.at(pc, ram_word(off), &hit);
  if (!hit) {
    Window win;
    fill(win, off, kBackdropAfter);
    int32_t v = 0;
    const int32_t kind = psx_ws_backdrop_kind_at(win.n, win.words, win.start, off, &v);
    e.result = BackdropResult{(uint8_t)kind, (int16_t)v};
  }
  if (value) *value = e.result.value;
  return e.result.kind;
}

} // extern "C"
