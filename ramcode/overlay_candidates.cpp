// The native candidate table: one record per shard function with the guest ranges and CRC it was
// compiled from, the exact-entry index, the range index with its lookup cache, the entry bitmap,
// and validation against live RAM (page generations first, then CRC-32 and the delay-slot rule).
#include <cstring>

#include "core/bus/memory.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

extern "C" {
OverlayCandidate s_cand[OVERLAY_CAND_CAP];
int32_t s_cand_n = 0;
uint32_t s_exact_entry_bitmap[PSX_RAM_SIZE / 128];
int32_t s_range_index_overflow = 0;
uint32_t s_range_candidate_generation = 1;
uint64_t s_gen_fastpath = 0, s_stale_blocked = 0;
uint32_t s_rehashes = 0, s_rehash_miss = 0, s_revalidations = 0, s_invalidations = 0, s_last_crc = 0;
int32_t s_valid_count = 0;
}

namespace {

constexpr uint32_t kIdxSlots = 65536;
constexpr int32_t kRangeLinks = 262144;
constexpr uint32_t kPages = PSX_RAM_SIZE >> 12;
constexpr uint32_t kPcCacheSize = 16384;

struct IdxSlot {
  uint32_t key;
  int32_t head;
};
struct RangeLink {
  int32_t cand, next;
};
struct PcCacheEntry {
  uint32_t pc, generation;
  int32_t result;
};

IdxSlot s_idx[kIdxSlots];
int32_t s_range_page_head[kPages], s_range_page_tail[kPages];
RangeLink s_range_links[kRangeLinks];
int32_t s_range_link_n = 0, s_range_link_cap = kRangeLinks;
PcCacheEntry s_range_pc_cache[kPcCacheSize];

uint32_t crc_table[256];

void crc_init() {
  if (crc_table[1]) return;
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
}

uint32_t idx_hash(uint32_t key) { return (uint32_t)(uint16_t)(key * 0x9E3779B1u); }

uint32_t gen_sum(const OverlayCandidate &c) {
  uint32_t s = 0;
  for (int i = 0; i < c.nranges; ++i) s += overlay_watch_pagegen_sum(c.range_start[i] & PSX_RAM_MASK, c.range_len[i]);
  return s;
}

bool is_cop_branch(uint32_t w) { return (w >> 26) - 16u < 4u && ((w >> 21) & 31u) == 8u; }

// Any jump or branch, for the word in a delay slot.
bool is_transfer(uint32_t w) {
  const uint32_t op = w >> 26;
  if (op == 0) return (w & 63u) == 8u || (w & 63u) == 9u;
  return (op >= 1 && op <= 7) || is_cop_branch(w) || (op >= 20 && op <= 23);
}

uint32_t ram_word(uint32_t phys) {
  uint32_t w;
  memcpy(&w, g_psx_ram + (phys & PSX_RAM_MASK), 4);
  return w;
}

void idx_insert(int32_t n) {
  OverlayCandidate &c = s_cand[n];
  const uint32_t e = c.entry;
  uint32_t slot = idx_hash(e);
  for (uint32_t probe = 0; probe < kIdxSlots; ++probe, slot = (slot + 1) & (kIdxSlots - 1)) {
    IdxSlot &s = s_idx[slot];
    if (s.key == 0) {
      s.key = e;
      s.head = n;
      c.next = -1;
      return;
    }
    if (s.key != e) continue;
    if (s_cand[s.head].toolchain <= c.toolchain) {
      c.next = s.head;
      s.head = n;
      return;
    }
    int32_t at = s.head;
    while (s_cand[at].next >= 0 && s_cand[s_cand[at].next].toolchain > c.toolchain) at = s_cand[at].next;
    c.next = s_cand[at].next;
    s_cand[at].next = n;
    return;
  }
  c.next = -1;  // every slot holds another key: only the range lookup finds it
}

void range_link(int32_t n) {
  const OverlayCandidate &c = s_cand[n];
  uint32_t linked[kPages / 32] = {};  // once per page, however many of its ranges touch it
  for (int i = 0; i < c.nranges; ++i) {
    const uint32_t s = c.range_start[i];
    if (s >= PSX_RAM_SIZE) continue;
    uint32_t last = (uint32_t)(((uint64_t)s + c.range_len[i] - 1) >> 12);
    if (last > kPages - 1) last = kPages - 1;
    for (uint32_t p = s >> 12; p <= last; ++p) {
      if (linked[p >> 5] & (1u << (p & 31u))) continue;
      linked[p >> 5] |= 1u << (p & 31u);
      if (s_range_link_n >= s_range_link_cap) {
        s_range_index_overflow = 1;
        return;
      }
      const int32_t l = s_range_link_n++;
      s_range_links[l] = {n, -1};
      if (s_range_page_tail[p] >= 0)
        s_range_links[s_range_page_tail[p]].next = l;
      else
        s_range_page_head[p] = l;
      s_range_page_tail[p] = l;
    }
  }
}

}  // namespace

extern "C" {

uint32_t overlay_crc32_ranges(const uint32_t *starts, const uint32_t *lens, int n) {
  crc_init();
  uint32_t c = 0xFFFFFFFFu;
  for (int r = 0; r < n; ++r) {
    const uint32_t s = starts[r] & PSX_RAM_MASK;
    for (uint32_t i = 0; i < lens[r]; ++i) c = crc_table[(c ^ g_psx_ram[(s + i) & PSX_RAM_MASK]) & 0xFFu] ^ (c >> 8);
  }
  return ~c;
}

int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lens, int n) {
  if (n < 1 || n > OVERLAY_MAX_RANGES || !starts || !lens) return 0;
  uint32_t ps[OVERLAY_MAX_RANGES];
  for (int r = 0; r < n; ++r) {
    ps[r] = starts[r] & 0x1FFFFFFFu;
    if ((ps[r] & 3u) || (lens[r] & 3u) || ps[r] >= PSX_RAM_SIZE || lens[r] < 4 ||
        (uint64_t)ps[r] + lens[r] > PSX_RAM_SIZE)
      return 0;
  }
  for (int r = 0; r < n; ++r) {
    for (uint32_t a = ps[r]; a < ps[r] + lens[r]; a += 4) {
      const uint32_t w = ram_word(a), op = w >> 26, rt = (w >> 16) & 31u;
      bool branch = false;
      if (op == 0)
        branch = (w & 63u) == 8u || (w & 63u) == 9u;
      else if (op == 1) {
        if (rt != 0 && rt != 1 && rt != 16 && rt != 17) return 0;
        branch = true;
      } else if (op >= 2 && op <= 7)
        branch = true;
      else if (is_cop_branch(w) || (op >= 20 && op <= 23))
        return 0;
      if (!branch) continue;
      const uint32_t slot = a + 4;
      if (slot > 0x1FFFFCu) return 0;
      bool inside = false;
      for (int k = 0; k < n && !inside; ++k) inside = ps[k] <= slot && slot <= ps[k] + lens[k] - 4;
      if (!inside || is_transfer(ram_word(slot))) return 0;
    }
  }
  return 1;
}

int32_t overlay_candidate_register(const OverlayManifestEntry *e, void (*fn)(CPUState *), int32_t dll,
                                   uint8_t toolchain) {
  if (s_cand_n >= OVERLAY_CAND_CAP) return -1;
  const int32_t n = s_cand_n++;
  OverlayCandidate &c = s_cand[n];
  memset(&c, 0, sizeof c);
  c.entry = e->entry & 0x1FFFFFFFu;
  c.fn = fn;
  c.dll = dll;
  c.toolchain = toolchain;
  c.nranges = e->nranges;
  for (int i = 0; i < e->nranges; ++i) {
    c.range_start[i] = e->range_start[i] & 0x1FFFFFFFu;
    c.range_len[i] = e->range_len[i];
  }
  c.crc = e->crc;
  for (int i = 0; i < c.nranges; ++i) overlay_watch_set_range(c.range_start[i] & PSX_RAM_MASK, c.range_len[i]);
  c.val_gen = gen_sum(c);
  const uint32_t crc = overlay_crc32_ranges(c.range_start, c.range_len, c.nranges);
  c.state = crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, c.nranges) ? 0 : 1;
  if (c.state == 0) ++s_valid_count;
  idx_insert(n);
  if (c.entry < PSX_RAM_SIZE && !(c.entry & 3u)) overlay_exact_bitmap_set(c.entry);
  range_link(n);
  if (++s_range_candidate_generation == 0) s_range_candidate_generation = 1;
  return n;
}

int overlay_candidate_validate(int32_t n, int exact) {
  OverlayCandidate &c = s_cand[n];
  if (c.state == 2) return 0;
  const uint32_t sum = gen_sum(c);
  if (sum == c.val_gen) {
    if (c.state == 0) {
      ++s_gen_fastpath;
      return 1;
    }
    return 0;
  }
  const uint32_t crc = overlay_crc32_ranges(c.range_start, c.range_len, c.nranges);
  ++s_rehashes;
  s_last_crc = crc;
  c.val_gen = sum;
  if (crc == c.crc && ranges_delay_slots_hashed(c.range_start, c.range_len, c.nranges)) {
    if (c.state != 0) {
      c.state = 0;
      ++s_valid_count;
      if (exact) ++s_revalidations;
    }
    return 1;
  }
  ++s_rehash_miss;
  if (c.state == 0) {
    ++s_invalidations;
    if (s_valid_count > 0) --s_valid_count;
  }
  c.state = 1;
  ++s_stale_blocked;
  return 0;
}

int32_t overlay_candidate_find(uint32_t phys) {
  if (phys == 0) return -1;
  uint32_t slot = idx_hash(phys);
  for (uint32_t probe = 0; probe < kIdxSlots; ++probe, slot = (slot + 1) & (kIdxSlots - 1)) {
    if (s_idx[slot].key == 0) return -1;
    if (s_idx[slot].key == phys) return s_idx[slot].head;
  }
  return -1;
}

int range_candidate_matches(int32_t n, uint32_t phys) {
  const OverlayCandidate &c = s_cand[n];
  if (c.state == 2 || c.nranges < 1) return 0;
  bool inside = false;
  uint32_t lowest = 0xFFFFFFFFu;
  for (int i = 0; i < c.nranges; ++i) {
    if (c.range_start[i] < lowest) lowest = c.range_start[i];
    if (phys >= c.range_start[i] && phys - c.range_start[i] < c.range_len[i]) inside = true;
  }
  return inside && c.entry == lowest && overlay_candidate_validate(n, 0);
}

int32_t overlay_find_by_range(uint32_t phys) {
  if (!s_loader_active || phys > PSX_RAM_MASK) return -1;
  PcCacheEntry &ce = s_range_pc_cache[(phys * 0x9E3779B1u) & (kPcCacheSize - 1)];
  if (ce.pc == phys && ce.generation == s_range_candidate_generation && ce.result >= 0 &&
      range_candidate_matches(ce.result, phys))
    return ce.result;
  int32_t best = -1;
  auto consider = [&](int32_t n) {
    if (!range_candidate_matches(n, phys)) return;
    if (best < 0 || s_cand[n].toolchain > s_cand[best].toolchain ||
        (s_cand[n].toolchain == s_cand[best].toolchain && n > best))
      best = n;
  };
  if (!s_range_index_overflow) {
    for (int32_t l = s_range_page_head[phys >> 12]; l >= 0; l = s_range_links[l].next) consider(s_range_links[l].cand);
  } else {
    for (int32_t n = 0; n < s_cand_n; ++n) consider(n);
  }
  ce = {phys, s_range_candidate_generation, best};
  return best;
}

int overlay_loader_is_candidate(uint32_t phys) {
  if (!s_loader_active || (phys & 0x1FE00003u) != 0) return 0;
  return (s_exact_entry_bitmap[phys >> 7] >> ((phys >> 2) & 31u)) & 1u;
}

void overlay_exact_bitmap_set(uint32_t phys) {
  if (phys < PSX_RAM_SIZE && !(phys & 3u)) s_exact_entry_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31u);
}

void overlay_exact_bitmap_clear(void) { memset(s_exact_entry_bitmap, 0, sizeof s_exact_entry_bitmap); }

void overlay_range_links_limit(int32_t cap) { s_range_link_cap = cap < 0 || cap > kRangeLinks ? kRangeLinks : cap; }

void overlay_candidates_reset(void) {
  s_cand_n = 0;
  memset(s_idx, 0, sizeof s_idx);
  for (uint32_t p = 0; p < kPages; ++p) s_range_page_head[p] = s_range_page_tail[p] = -1;
  s_range_link_n = 0;
  s_range_link_cap = kRangeLinks;
  s_range_index_overflow = 0;
  s_range_candidate_generation = 1;
  for (PcCacheEntry &e : s_range_pc_cache) e = {0, 0, -1};
  overlay_exact_bitmap_clear();
  s_gen_fastpath = s_stale_blocked = 0;
  s_rehashes = s_rehash_miss = s_revalidations = s_invalidations = s_last_crc = 0;
  s_valid_count = 0;
}

int overlay_loader_range_link_count(void) { return s_range_link_n; }
int overlay_loader_range_index_overflow(void) { return s_range_index_overflow; }

}  // extern "C"
