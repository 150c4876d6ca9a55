// The lazy manifest index the cache scan fills (entries, buckets, per-shard bundles, page links)
// and on-demand loading: the region of a missing pc, the pick between matching shards and the
// load of the chosen one, once. Also the preload of BIOS-resident shards. Main thread.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/bus/memory.h"
#include "core/ramcode_hooks.h"
#include "platform/platform.h"
#include "ramcode/overlay_lazy.h"
#include "ramcode/overlay_shards.h"

extern "C" {
// Keeps a searchable index of which cached shards cover which RAM addresses and loads one when
// code at a missing pc is wanted. A scan clears the index and then enters manifest entries, each
// chained by entry address, by shard and by touched page. try_load_region walks those chains,
// checks entries against current RAM and hands the winner to load_one_dll. Beside this a
// low-priority thread opens some libraries early; it shares only an atomic state, a handle and two
// counters with the main thread.
OverlayLazyEntry s_lazy_man[OVERLAY_LAZY_CAP];
int32_t s_lazy_man_n = 0;
int32_t s_lazy_man_overflow = 0;
uint32_t s_checked[OVERLAY_CHECKED_CAP];
int32_t s_nchecked = 0;
int32_t s_last_file_found = 0;
int32_t s_image_warm_enabled = 1;
uint64_t s_image_warm_not_before_ms = 0;
int32_t s_capacity_warm_dropped = 0;
std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};
}

namespace {

constexpr uint32_t kBuckets = 65536;
constexpr uint32_t kPages = PSX_RAM_SIZE >> 12;
constexpr int32_t kLinks = 524288;
// The heads hold -1 once the first scan has cleared them; every walk also stops at the entries
// and links in use, so a walk before any scan finds nothing.

struct Link {
  int32_t entry, next;
};

int32_t s_lazy_entry_head[kBuckets], s_lazy_entry_tail[kBuckets];
int32_t s_lazy_bundle_head[OVERLAY_CACHE_IDX_CAP];
int32_t s_lazy_page_head[kPages], s_lazy_page_tail[kPages];
Link s_lazy_range_links[kLinks];
int32_t s_lazy_range_link_n = 0;

// Only the low 16 bits of the product are kept, and they depend only on the low 16 bits of the
// address. So 80012340h and its physical form 00012340h share a bucket, which lets entries be
// filed unmasked and looked up by physical address. Addresses 10000h apart collide as well, so a
// walk must still compare the full address.
uint32_t bucket(uint32_t entry) { return (uint16_t)(entry * 0x9E3779B1u); }

// Adds up the write generations of the pages under the ranges. A changed sum tells
// lazy_man_matches that its remembered verdict is stale.
uint32_t gen_sum(const OverlayManifestEntry &m) {
  uint32_t s = 0;
  for (int r = 0; r < m.nranges; ++r) s += overlay_watch_pagegen_sum(m.range_start[r] & PSX_RAM_MASK, m.range_len[r]);
  return s;
}

bool shard_usable(int ci) {
  const OverlayCacheEntry &e = s_cache_idx[ci];
  return ci >= 0 && ci < s_cache_idx_count && e.has_manifest && !e.load_failed && !e.suppressed &&
         !overlay_path_loaded(e.path);
}

// True when the number of entries indexed for the shard equals its function count; a shard with no
// functions is never whole.
bool whole_bundle(int ci) {
  const OverlayCacheEntry &e = s_cache_idx[ci];
  return e.funcs > 0 && e.funcs == e.indexed;
}

// Stops at the first entry that fails. An empty chain would pass, so callers test whole_bundle
// first.
bool bundle_matches(int ci) {
  for (int32_t i = s_lazy_bundle_head[ci]; i >= 0 && i < s_lazy_man_n; i = s_lazy_man[i].next_in_shard)
    if (!lazy_man_matches(i)) return false;
  return true;
}

// Subtracting after the p >= s test avoids an overflowing s + length. With s = 10000h and length
// 20h, 1001Fh is inside and 10020h is not.
bool contains(const OverlayManifestEntry &m, uint32_t p) {
  for (int r = 0; r < m.nranges; ++r) {
    const uint32_t s = m.range_start[r] & 0x1FFFFFFFu;
    if (p >= s && p - s < m.range_len[r]) return true;
  }
  return false;
}

// The better of two shards: higher toolchain, then the later write, then the later path.
bool better(int a, int b) {
  if (b < 0) return true;
  const OverlayCacheEntry &x = s_cache_idx[a], &y = s_cache_idx[b];
  if (x.toolchain != y.toolchain) return x.toolchain > y.toolchain;
  if (x.write_time != y.write_time) return x.write_time > y.write_time;
  return strcmp(x.path, y.path) > 0;
}

// One per cache index: 0 idle, 1 queued, 2 loaded by the warm thread, 3 cancelled, -1 failed.
struct Warm {
  std::atomic<int32_t> state{0};
  plat_dynlib *handle = nullptr;
};
Warm s_image_warm[OVERLAY_CACHE_IDX_CAP];

// Holds its own copies of the paths, so the worker doesn't read the cache index while the main
// thread uses it. The worker deletes the job when it ends.
struct WarmJob {
  std::vector<std::pair<int, std::string>> items;
};

uint64_t now_ms() { return plat_time_ns() / 1000000u; }

void overlay_image_warm_main(WarmJob *job) {
  setpriority(PRIO_PROCESS, 0, 10);  // this thread only, on Linux
  while (now_ms() < s_image_warm_not_before_ms) usleep(20000);
  for (const auto &[ci, path] : job->items) {
    Warm &w = s_image_warm[ci];
    if (w.state.load() == 1) {
      plat_dynlib *lib = plat_dynlib_open(path.c_str(), nullptr, 0);
      int32_t queued = 1;
      if (lib) {
        w.handle = lib;
        // The open may take long, and a cancel can arrive meanwhile. If the state is no longer 1,
        // the exchange fails and the worker closes the library itself, since nobody else will.
        if (w.state.compare_exchange_strong(queued, 2)) {
          ++g_overlay_image_warm_loaded;
        } else {
          w.handle = nullptr;
          plat_dynlib_close(lib);
          w.state.store(0);
        }
      } else if (!w.state.compare_exchange_strong(queued, -1)) {
        w.state.store(0);
      }
    }
    // Counted down for cancelled and failed items too, matching the one count added when each was
    // queued.
    --g_overlay_image_warm_pending;
  }
  delete job;
}

void loaded_full(const char *path) {
  overlay_loader_msg("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                     "MAX_LOADED_DLLS.",
                     OVERLAY_DLL_CAP, path);
}

}  // namespace

extern "C" {

// Resetting the counts is enough to retire old entries and links, as walks stop at the counts; the
// heads must go to -1 so that no chain starts at a stale index.
void overlay_lazy_clear(void) {
  s_lazy_man_n = 0;
  s_lazy_man_overflow = 0;
  s_lazy_range_link_n = 0;
  for (uint32_t b = 0; b < kBuckets; ++b) s_lazy_entry_head[b] = s_lazy_entry_tail[b] = -1;
  for (int32_t &h : s_lazy_bundle_head) h = -1;
  for (uint32_t p = 0; p < kPages; ++p) s_lazy_page_head[p] = s_lazy_page_tail[p] = -1;
  s_nchecked = 0;
}

// New entries go to the front of their bucket and shard chains, so those are walked newest first;
// page links go to the tail and are walked in scan order. When links run out, the entry itself
// stays indexed with the links it already has.
int overlay_lazy_enter(int ci, const OverlayManifestEntry *m) {
  if (s_lazy_man_n >= OVERLAY_LAZY_CAP) {
    s_lazy_man_overflow = 1;
    return 0;
  }
  overlay_exact_bitmap_set(m->entry & 0x1FFFFFFFu);
  const int32_t n = s_lazy_man_n++;
  OverlayLazyEntry &e = s_lazy_man[n];
  e.ci = ci;
  e.man = *m;
  e.val_gen = 0;
  // Forces a CRC on the first check, since val_gen 0 could equal a real generation sum.
  e.match = 255;
  e.next_in_shard = s_lazy_bundle_head[ci];
  s_lazy_bundle_head[ci] = n;
  const uint32_t b = bucket(m->entry);
  e.next_same_entry = s_lazy_entry_head[b];
  s_lazy_entry_head[b] = n;
  if (s_lazy_entry_tail[b] < 0) s_lazy_entry_tail[b] = n;
  ++s_cache_idx[ci].indexed;
  for (int r = 0; r < m->nranges; ++r) {
    const uint32_t s = m->range_start[r] & 0x1FFFFFFFu;
    // A range outside RAM gets no watch and no page links; the entry can still be found by its
    // address.
    if (s >= PSX_RAM_SIZE) continue;
    overlay_watch_set_range(s, m->range_len[r]);
    // A range of 20h bytes at 10FF0h ends at 1100Fh and so is linked to pages 10h and 11h. An
    // empty range still gets the page it starts in.
    uint32_t last = (s + (m->range_len[r] ? m->range_len[r] - 1 : 0)) >> 12;
    if (last >= kPages) last = kPages - 1;
    for (uint32_t p = s >> 12; p <= last; ++p) {
      if (s_lazy_range_link_n >= kLinks) {
        s_lazy_man_overflow = 1;
        return 0;
      }
      const int32_t l = s_lazy_range_link_n++;
      s_lazy_range_links[l] = {n, -1};
      if (s_lazy_page_tail[p] >= 0)
        s_lazy_range_links[s_lazy_page_tail[p]].next = l;
      else
        s_lazy_page_head[p] = l;
      s_lazy_page_tail[p] = l;
    }
  }
  return 1;
}

// Reuses the last verdict while the pages' generation sum stands still, and otherwise hashes RAM
// again. A match recorded at sum 12 is returned at once while the sum is 12; a write that makes it
// 13 forces a new CRC.
int lazy_man_matches(int32_t i) {
  OverlayLazyEntry &e = s_lazy_man[i];
  if (!man_structurally_valid(&e.man)) {
    e.match = 1;
    return 0;
  }
  const uint32_t sum = gen_sum(e.man);
  if (e.match != 255 && sum == e.val_gen) return e.match == 0;
  uint32_t starts[OVERLAY_MAX_RANGES];
  for (int r = 0; r < e.man.nranges; ++r) starts[r] = e.man.range_start[r] & 0x1FFFFFFFu;
  const uint32_t crc = overlay_crc32_ranges(starts, e.man.range_len, e.man.nranges);
  e.val_gen = sum;
  s_last_crc = crc;
  // An equal CRC alone isn't enough: the delay slots must also lie in the hashed ranges, or code
  // outside the CRC could differ unnoticed.
  e.match = crc == e.man.crc && ranges_delay_slots_hashed(starts, e.man.range_len, e.man.nranges) ? 0 : 1;
  return e.match == 0;
}

int overlay_lazy_has_entry(uint32_t p) {
  for (int32_t i = s_lazy_entry_head[bucket(p)]; i >= 0 && i < s_lazy_man_n; i = s_lazy_man[i].next_same_entry)
    if ((s_lazy_man[i].man.entry & 0x1FFFFFFFu) == p) return 1;
  return 0;
}

// Walks back from the pc's page while the page below is marked in the dirty bitmap. With pages 8Ah
// to 8Ch marked and 89h clear, a pc in 8Ch gives 8A000h. The walk doesn't cross page 16 or the
// region floor from above, so the kernel, the boot area and the overlays stay separate regions.
uint32_t overlay_lazy_region_of(uint32_t p) {
  const uint32_t floor_page = g_overlay_region_floor >> 12;
  uint32_t g = p >> 12;
  const uint32_t bound = p < 0x10000u ? 0u : g < floor_page ? 16u : floor_page;
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  while (g > bound) {
    const uint32_t below = g - 1;
    if ((below >> 5) >= words || !((dirty_ram_get_bitmap_word(below >> 5) >> (below & 31u)) & 1u)) break;
    g = below;
  }
  return g << 12;
}

int try_load_region(uint32_t p) {
  const uint32_t region = overlay_lazy_region_of(p);
  bool seen = false;
  // The list only records which regions were looked at, once each and up to its cap; a region seen
  // before is still searched.
  for (int32_t k = 0; k < s_nchecked && !seen; ++k) seen = s_checked[k] == region;
  if (!seen && s_nchecked < OVERLAY_CHECKED_CAP) s_checked[s_nchecked++] = region;

  // Each failed try marks its shard load_failed, which shard_usable then refuses, so the next
  // round picks another and the loop ends after at most one try per shard.
  for (int tries = 0; tries < s_cache_idx_count; ++tries) {
    // t is the best matching shard of this region; u is the best shard from any region whose whole
    // bundle matches RAM.
    int t = -1, u = -1;
    auto compete = [&](int ci) {
      if (s_cache_idx[ci].region == region && better(ci, t)) t = ci;
      if (whole_bundle(ci) && better(ci, u) && bundle_matches(ci)) u = ci;
    };
    for (int32_t i = s_lazy_entry_head[bucket(p)]; i >= 0 && i < s_lazy_man_n; i = s_lazy_man[i].next_same_entry) {
      const OverlayLazyEntry &e = s_lazy_man[i];
      if ((e.man.entry & 0x1FFFFFFFu) != p || !shard_usable(e.ci) || !lazy_man_matches(i)) continue;
      compete(e.ci);
    }
    // With no shard of this region entered exactly at the pc, looks for one whose ranges contain
    // it, as when execution resumes in the middle of a function.
    if (t < 0 && p < PSX_RAM_SIZE) {
      for (int32_t l = s_lazy_page_head[p >> 12]; l >= 0 && l < s_lazy_range_link_n; l = s_lazy_range_links[l].next) {
        const int32_t i = s_lazy_range_links[l].entry;
        const OverlayLazyEntry &e = s_lazy_man[i];
        if ((e.man.entry & 0x1FFFFFFFu) == p || !shard_usable(e.ci) || s_cache_idx[e.ci].region != region ||
            !contains(e.man, p) || !lazy_man_matches(i))
          continue;
        compete(e.ci);
      }
    }
    // The whole bundle wins unless the region's own shard has a higher toolchain: t at 2 beats u
    // at 1, but at equal toolchains u is taken.
    const int pick = u >= 0 && !(t >= 0 && s_cache_idx[t].toolchain > s_cache_idx[u].toolchain) ? u : t;
    if (pick < 0) return 0;
    OverlayCacheEntry &e = s_cache_idx[pick];
    if (e.funcs < 1) {
      e.load_failed = 1;
      continue;
    }
    s_last_file_found = 1;
    if (s_nloaded_paths >= OVERLAY_DLL_CAP) {
      loaded_full(e.path);
      e.load_failed = 1;
      continue;
    }
    // Stops a queued warm-up from competing with this load. A library already held is released
    // only afterwards, so that it is still open when load_one_dll opens it.
    overlay_image_warm_cancel(pick);
    // The -1 for an already loaded equal pair adds no candidates, so it counts as a failure here
    // and the search goes on.
    const int loaded = load_one_dll(e.path, nullptr) > 0;
    overlay_image_warm_release(pick);
    if (loaded) return 1;
    e.load_failed = 1;
  }
  return 0;
}

// Changes only a queued entry; a held library keeps state 2 and needs the release call.
void overlay_image_warm_cancel(int ci) {
  if (ci < 0 || ci >= OVERLAY_CACHE_IDX_CAP) return;
  int32_t queued = 1;
  s_image_warm[ci].state.compare_exchange_strong(queued, 3);
}

void overlay_image_warm_release(int ci) {
  if (ci < 0 || ci >= OVERLAY_CACHE_IDX_CAP) return;
  Warm &w = s_image_warm[ci];
  if (w.state.load() != 2) return;
  plat_dynlib_close(w.handle);
  w.handle = nullptr;
  w.state.store(0);
}

int overlay_image_warm_state(int ci) {
  return ci >= 0 && ci < OVERLAY_CACHE_IDX_CAP ? s_image_warm[ci].state.load() : 0;
}

// Queues only entries that are idle, so a shard already queued, held, cancelled or failed is
// skipped. Returns the number handed to the worker.
int overlay_image_warm_seed_boot_text(void) {
  std::vector<int> picked;
  for (int ci = 0; ci < s_cache_idx_count; ++ci) {
    const OverlayCacheEntry &e = s_cache_idx[ci];
    if (e.region == 0x10000u && !e.suppressed && e.funcs >= 1 && e.funcs <= 8) picked.push_back(ci);
  }
  if (!s_image_warm_enabled || s_capacity_warm_dropped || s_cand_n >= 32768 || picked.empty()) return 0;
  auto *job = new WarmJob;
  for (int ci : picked) {
    int32_t idle = 0;
    if (!s_image_warm[ci].state.compare_exchange_strong(idle, 1)) continue;
    job->items.emplace_back(ci, s_cache_idx[ci].path);
    ++g_overlay_image_warm_pending;
  }
  // Read before the thread starts, because the worker owns the job from then on and may already
  // have deleted it.
  const int n = (int)job->items.size();
  try {
    std::thread(overlay_image_warm_main, job).detach();
  } catch (...) {
    // No thread was created, so the states and the pending count are put back and the job is still
    // ours to delete.
    for (const auto &item : job->items) {
      s_image_warm[item.first].state.store(0);
      --g_overlay_image_warm_pending;
    }
    delete job;
    return 0;
  }
  return n;
}

// Cancels before releasing, so that queued and held entries are both covered. The flag then stops
// further seeding until a reset.
void overlay_image_warm_drop_all(void) {
  for (int ci = 0; ci < OVERLAY_CACHE_IDX_CAP; ++ci) {
    overlay_image_warm_cancel(ci);
    overlay_image_warm_release(ci);
  }
  s_capacity_warm_dropped = 1;
}

void overlay_image_warm_reset(void) {
  overlay_image_warm_drop_all();
  for (Warm &w : s_image_warm) w.state.store(0);
  s_capacity_warm_dropped = 0;
  s_image_warm_enabled = 1;
}

void overlay_image_warm_set_start(void) { s_image_warm_not_before_ms = now_ms() + 5000u; }

// Hashes RAM directly and leaves the entries' remembered verdicts and generation sums untouched.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_crc) {
  for (int ci = 0; ci < s_cache_idx_count; ++ci) {
    const OverlayCacheEntry &e = s_cache_idx[ci];
    if (e.region != region || e.region_crc != region_crc || !e.has_manifest || e.load_failed || !whole_bundle(ci))
      continue;
    bool all = true;
    for (int32_t i = s_lazy_bundle_head[ci]; all && i >= 0 && i < s_lazy_man_n; i = s_lazy_man[i].next_in_shard) {
      const OverlayManifestEntry &m = s_lazy_man[i].man;
      uint32_t starts[OVERLAY_MAX_RANGES];
      for (int r = 0; r < m.nranges; ++r) starts[r] = m.range_start[r] & 0x1FFFFFFFu;
      all = man_structurally_valid(&m) && overlay_crc32_ranges(starts, m.range_len, m.nranges) == m.crc &&
            ranges_delay_slots_hashed(starts, m.range_len, m.nranges);
    }
    if (all) return 1;
  }
  return 0;
}

// Loads without comparing RAM first, so these candidates exist before their code is needed. A full
// table skips the shard without marking it failed.
void load_bios_resident_shards(void) {
  int shards = 0, cands = 0;
  for (int ci = 0; ci < s_cache_idx_count; ++ci) {
    OverlayCacheEntry &e = s_cache_idx[ci];
    if (!e.bios_resident || !whole_bundle(ci) || e.suppressed || overlay_path_loaded(e.path)) continue;
    if (s_nloaded_paths >= OVERLAY_DLL_CAP) {
      loaded_full(e.path);
      continue;
    }
    const int n = load_one_dll(e.path, nullptr);
    if (n > 0) {
      ++shards;
      cands += n;
    }
  }
  if (shards) overlay_loader_msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, cands);
}

}  // extern "C"
