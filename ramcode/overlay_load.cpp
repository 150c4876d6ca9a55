// Loading one shard library: the ABI word, the pair agreement with its manifest, the export
// contract, the room check, the services table handed to overlay_init and the registration of
// every exported function that its manifest lists. Also the loader's last message.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "ramcode/overlay_lazy.h"
#include "ramcode/overlay_shards.h"

extern "C" {
// Turns a shard path into registered native candidates, or refuses it with a message and leaves
// the code to the interpreter. load_one_dll reads the manifest, reserves room, checks the
// library's exports against the manifest, then initialises it and registers its functions. Its
// checks run from cheap to costly, and the library gets the services table only after they pass.
// The tables here remember loaded paths, flush functions by owner and complete pairs, so a later
// identical pair can reuse existing candidates; overlay_shards_reset clears them for a fresh run.
int32_t s_loader_active = 0;
// Counts only libraries that registered candidates and gives the next owner number, the index into
// s_dll_flush. s_nloaded_paths also counts reused pairs, so the two can differ.
int32_t s_ndlls = 0;
void (*s_dll_flush[OVERLAY_DLL_CAP])(void);
int32_t s_nloaded_paths = 0;
uint32_t s_no_manifest = 0, s_pair_aliases = 0;
uint64_t s_cand_overflow = 0;
int32_t s_loaded_pair_n = 0;
uint64_t s_load_last_us = 0, s_load_max_us = 0, s_load_total_us = 0;
// Moves on with every load or reuse and skips 0 when it wraps.
uint32_t s_lazy_loader_gen = 1;
}

namespace {

char s_last_msg[OVERLAY_MSG_CAP];
char s_loaded_paths[OVERLAY_DLL_CAP][OVERLAY_PATH_CAP];

// One completely registered bundle, kept for recognising equal pairs. The entries are a heap copy
// owned by this record and freed by overlay_shards_reset.
struct OverlayLoadedPair {
  uint64_t pair_id;
  OverlayManifestEntry *entries;
  int32_t count;
  int32_t toolchain;
  int32_t provenance;
};
OverlayLoadedPair s_loaded_pairs[OVERLAY_DLL_CAP];

// Range starts are compared as physical addresses, so the same range written through different
// segments is equal; the entry address must agree in all bits.
bool entries_equal(const OverlayManifestEntry &a, const OverlayManifestEntry &b) {
  if (a.entry != b.entry || a.crc != b.crc || a.valid != b.valid || a.nranges != b.nranges) return false;
  for (int r = 0; r < a.nranges; ++r)
    if ((a.range_start[r] & 0x1FFFFFFFu) != (b.range_start[r] & 0x1FFFFFFFu) || a.range_len[r] != b.range_len[r])
      return false;
  return true;
}

// The export's hex value after "func_": 0 when the name is not 13 characters of that form.
uint32_t func_export_value(const char *name) {
  // The length test leaves exactly eight digits: "func_8001A2B0" gives 8001A2B0h. An export of
  // address 0 also gives 0 and is skipped by the caller like a foreign name.
  if (strncmp(name, "func_", 5) != 0 || strlen(name) != 13) return 0;
  uint32_t v = 0;
  for (int i = 5; i < 13; ++i) {
    const char c = name[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return 0;
    v = (v << 4) | (uint32_t)d;
  }
  return v;
}

struct Export {
  std::string name;
  void *addr;
};

}  // namespace

extern "C" {

const char *overlay_loader_last_msg(void) { return s_last_msg; }

// Each message replaces the last one, and text beyond the buffer is cut off.
void overlay_loader_msg(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
  va_end(ap);
}

int overlay_path_loaded(const char *path) {
  for (int i = 0; i < s_nloaded_paths; ++i)
    if (cache_path_equal(s_loaded_paths[i], path)) return 1;
  return 0;
}

// Returns the index of an equal loaded pair or -1. Counts are compared first, so the entry loop
// stays inside both arrays; the entries must also be in the same order.
int loaded_pair_find(int toolchain, int provenance, uint64_t pair_id, const OverlayManifestEntry *entries,
                     int count) {
  for (int i = 0; i < s_loaded_pair_n; ++i) {
    const OverlayLoadedPair &p = s_loaded_pairs[i];
    if (p.toolchain != toolchain || p.provenance != provenance || p.pair_id != pair_id || p.count != count) continue;
    bool same = true;
    for (int k = 0; k < count && same; ++k) same = entries_equal(p.entries[k], entries[k]);
    if (same) return i;
  }
  return -1;
}

// Returns 1 when the shard must not load for lack of candidate slots. With 10 slots left, a need
// of 10 returns 0 and a need of 12 suppresses the shard; later calls then return 1 without
// counting the shortfall again.
int cache_entry_suppress_for_shortfall(int ci, int need) {
  if (ci < 0 || ci >= s_cache_idx_count || need <= 0) return 0;
  OverlayCacheEntry &e = s_cache_idx[ci];
  if (e.suppressed) return 1;
  const int slots = OVERLAY_CAND_CAP - s_cand_n;
  if (slots >= need) return 0;
  // With no slot left at all, no warmed library can be used, so all are dropped, once. While some
  // slots remain, only this shard's warm-up is given up.
  if (s_cand_n >= OVERLAY_CAND_CAP && !s_capacity_warm_dropped) {
    overlay_image_warm_drop_all();
  } else {
    overlay_image_warm_cancel(ci);
    overlay_image_warm_release(ci);
  }
  s_cand_overflow += (uint64_t)need;
  e.suppressed = 1;
  overlay_loader_msg("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
                     "native coverage is falling back to the interpreter",
                     OVERLAY_CAND_CAP, e.path, need, slots);
  return 1;
}

// Returns the number of functions registered, -1 when an equal pair was already loaded, or 0 on
// failure. Takes over the handle passed in: it's closed on every path that doesn't keep the
// library. A null handle means the library is opened here, after the manifest has been accepted.
int load_one_dll(const char *path, plat_dynlib *handle) {
  if (!path) {
    plat_dynlib_close(handle);
    return 0;
  }
  // 1. Toolchain, from the path or its cache entry.
  uint8_t toolchain = path_component_eq(path, "gcc") ? 2 : path_component_eq(path, "tcc") ? 1 : 0;
  const int ci = overlay_cache_find(path);
  // The cache entry's toolchain overrides the one guessed from the folder name.
  if (ci >= 0) toolchain = s_cache_idx[ci].toolchain;
  // 2. Timer.
  const uint64_t t0 = plat_time_ns();
  // 3. Manifest.
  char man[800];
  const size_t n = strnlen(path, 799), sl = strlen(OVERLAY_SHARD_SUFFIX);
  if (n > sl && strcmp(path + n - sl, OVERLAY_SHARD_SUFFIX) == 0)
    snprintf(man, sizeof man, "%.*s.ranges", (int)(n - sl), path);
  else
    snprintf(man, sizeof man, "%.*s", (int)n, path);
  int count = 0, has_pair = 0, provenance = 0;
  uint64_t pair_id = 0;
  OverlayManifestEntry *entries = nullptr;
  // The stat keeps a manifest that isn't there from being called unsafe; it falls through to the
  // no/empty message instead.
  if (!overlay_cache_path_safe(man) && plat_stat(man, nullptr) == 0) {
    overlay_loader_msg("unsafe manifest %s: writable by others or not owned by this user -- DLL left to interpreter", man);
    plat_dynlib_close(handle);
    return 0;
  }
  entries = parse_manifest(man, &count, &pair_id, &has_pair, &provenance);
  if (!entries || count == 0) {
    overlay_loader_msg("no/empty manifest %s — DLL left to interpreter", man);
    overlay_manifest_free(entries);
    plat_dynlib_close(handle);
    return 0;
  }
  // 4. Room.
  const bool alias_known = has_pair && provenance != -1 && loaded_pair_find(toolchain, provenance, pair_id, entries, count) >= 0;
  // A known pair adds no candidates and needs no room. A path outside the cache index has no entry
  // to suppress and is checked for room further down.
  if (!alias_known && ci >= 0) {
    int need = count;
    if (s_cand_n >= OVERLAY_CAND_CAP) {
      const OverlayCacheEntry &e = s_cache_idx[ci];
      // Returns quietly for a shard suppressed earlier, so the last message and the overflow count
      // aren't touched again.
      if (e.suppressed) {
        overlay_manifest_free(entries);
        plat_dynlib_close(handle);
        return 0;
      }
      need = e.indexed > 0 ? e.indexed : e.funcs > 0 ? e.funcs : 1;
    }
    if (cache_entry_suppress_for_shortfall(ci, need)) {
      overlay_manifest_free(entries);
      plat_dynlib_close(handle);
      return 0;
    }
  }

  int result = 0;
  plat_dynlib *lib = handle;
  // Clears lib after closing it, so no later step can use or close it twice.
  auto reject = [&](void) {
    plat_dynlib_close(lib);
    lib = nullptr;
    result = 0;
  };
  // Runs once; break serves as the common exit, so each outcome still frees the manifest and
  // records the load time.
  do {
    // 5. The library; it must be ours alone, as loading runs its initialisers.
    if (!lib) {
      // Its folders were checked with the manifest beside it: the file itself, unless it is a link.
      if (!plat_path_private(path) && !overlay_cache_path_safe(path)) {
        overlay_loader_msg("unsafe shard %s: writable by others or not owned by this user -- not loaded", path);
        break;
      }
      char err[160] = "";
      lib = plat_dynlib_open(path, err, sizeof err);
      if (!lib) {
        overlay_loader_msg("dlopen(%s) failed: %s", path, err);
        break;
      }
    }
    // 6. ABI word.
    auto abi = reinterpret_cast<int (*)(void)>(plat_dynlib_symbol(lib, "overlay_abi"));
    // A library without the export counts as word 0.
    const uint32_t word = abi ? (uint32_t)abi() : 0u;
    if (word != OVERLAY_ABI_WORD) {
      overlay_loader_msg("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion", path,
                         word, OVERLAY_ABI_WORD);
      reject();
      break;
    }
    // 7. Pair agreement.
    auto pair_fn = reinterpret_cast<uint64_t (*)(void)>(plat_dynlib_symbol(lib, "overlay_pair_id"));
    // Both sides must carry a pair id and agree, or neither may carry one. An id on one side only
    // is a mismatch, as when just one of the two files has been replaced.
    if (pair_fn ? !has_pair || pair_fn() != pair_id : has_pair != 0) {
      overlay_loader_msg("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                         path);
      reject();
      break;
    }
    // 8. overlay_init.
    auto init = reinterpret_cast<void (*)(const OverlayCallbacks *)>(plat_dynlib_symbol(lib, "overlay_init"));
    if (!init) {
      overlay_loader_msg("no overlay_init in %s", path);
      reject();
      break;
    }
    // 9. An export for every manifest entry.
    bool missing = false;
    // An entry of 8001A2B0h needs the export "func_8001A2B0". One missing name refuses the whole
    // library before anything is registered.
    for (int k = 0; k < count && !missing; ++k) {
      char name[16];
      snprintf(name, sizeof name, "func_%08X", entries[k].entry);
      if (!plat_dynlib_symbol(lib, name)) {
        overlay_loader_msg("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
        missing = true;
      }
    }
    if (missing) {
      reject();
      break;
    }
    // 10. The cycle flush.
    auto flush = reinterpret_cast<void (*)(void)>(plat_dynlib_symbol(lib, "overlay_flush_cycles"));
    if (!flush) {
      overlay_loader_msg("no ABI-v11 cycle flush export in %s", path);
      reject();
      break;
    }
    // 11. An equal pair is loaded already: reuse its candidates.
    if (alias_known) {
      ++s_pair_aliases;
      overlay_loader_msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
      plat_dynlib_close(lib);
      lib = nullptr;
      result = -1;
      break;
    }
    // 12, 13. Room for the owner and its candidates.
    if (s_ndlls >= OVERLAY_DLL_CAP) {
      overlay_loader_msg("overlay DLL owner table full for %s", path);
      reject();
      break;
    }
    // All or nothing: a library that would fit only in part is refused before overlay_init runs.
    if (OVERLAY_CAND_CAP - s_cand_n < count) {
      s_cand_overflow += (uint64_t)count;
      overlay_loader_msg("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
                         "native coverage is falling back to the interpreter",
                         OVERLAY_CAND_CAP, path, count);
      reject();
      break;
    }
    // 14. The export table.
    std::vector<Export> exports;
    const int walked = plat_dynlib_exports(
        lib, [](const char *name, void *addr, void *ctx) { static_cast<std::vector<Export> *>(ctx)->push_back({name, addr}); },
        &exports);
    if (walked != 0) {
      overlay_loader_msg("no export dir in %s", path);
      reject();
      break;
    }
    // 15. Services table and flush.
    init(&g_overlay_callbacks);
    // The slot isn't claimed until s_ndlls advances at the end, so a library that registers
    // nothing leaves the number for the next one.
    const int32_t owner = s_ndlls;
    s_dll_flush[owner] = flush;
    // 16. Register every listed export.
    int registered = 0;
    uint64_t dropped = 0;
    for (const Export &x : exports) {
      const uint32_t v = func_export_value(x.name.c_str());
      // Skips the exports that aren't functions, such as overlay_init.
      if (v == 0) continue;
      const OverlayManifestEntry *e = nullptr;
      for (int k = 0; k < count && !e; ++k)
        if (entries[k].entry == v) e = &entries[k];
      if (!e) {
        // A function the manifest doesn't list has no ranges or CRC to check against RAM, so it is
        // counted and left unregistered.
        ++s_no_manifest;
        continue;
      }
      if (e->nranges < 1) continue;
      if (s_cand_n >= OVERLAY_CAND_CAP) {
        ++s_cand_overflow;
        ++dropped;
        continue;
      }
      if (!man_structurally_valid(e)) continue;
      overlay_candidate_register(e, reinterpret_cast<void (*)(CPUState *)>(x.addr), owner, toolchain);
      ++registered;
    }
    // 17. Results.
    if (has_pair && provenance != -1 && registered == count && s_loaded_pair_n < OVERLAY_DLL_CAP &&
        loaded_pair_find(toolchain, provenance, pair_id, entries, count) < 0) {
      // The parsed entries are freed below, so the record needs its own copy. If the allocation
      // fails, the shard still works and only duplicate detection is lost.
      auto *copy = static_cast<OverlayManifestEntry *>(malloc(sizeof(OverlayManifestEntry) * (size_t)count));
      if (copy) {
        memcpy(copy, entries, sizeof(OverlayManifestEntry) * (size_t)count);
        s_loaded_pairs[s_loaded_pair_n++] = {pair_id, copy, count, toolchain, provenance};
      }
    }
    if (dropped == 0)
      overlay_loader_msg("loaded %s -> %d candidates (%u no-manifest)", path, registered, s_no_manifest);
    else
      overlay_loader_msg("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                         "falling back to the interpreter. Raise CAND_CAP.",
                         OVERLAY_CAND_CAP, path, registered, (unsigned long long)dropped);
    result = registered;
    if (registered == 0) {
      // Cleared before the library is closed, or the table would keep a pointer into unloaded
      // code.
      s_dll_flush[owner] = nullptr;
      plat_dynlib_close(lib);
    }
    lib = nullptr;  // a shard with candidates stays loaded for the run
  } while (false);
  overlay_manifest_free(entries);
  // 18. Load time, for every exit from the library load on.
  const uint64_t us = (plat_time_ns() - t0) / 1000u;
  s_load_last_us = us;
  s_load_total_us += us;
  if (us > s_load_max_us) s_load_max_us = us;
  // 19. A shard loaded (or aliased) is remembered and never tried again.
  if (result != 0) {
    // Refused loads leave the generation and the path list alone, so overlay_path_loaded doesn't
    // report them.
    if (++s_lazy_loader_gen == 0) s_lazy_loader_gen = 1;
    if (s_nloaded_paths < OVERLAY_DLL_CAP) snprintf(s_loaded_paths[s_nloaded_paths++], OVERLAY_PATH_CAP, "%s", path);
    if (result > 0) ++s_ndlls;
  }
  return result;
}

void overlay_shards_reset(void) {
  overlay_shadow_reset();
  // Frees the copies while the count still says how many there are.
  for (int i = 0; i < s_loaded_pair_n; ++i) free(s_loaded_pairs[i].entries);
  s_loaded_pair_n = 0;
  s_ndlls = 0;
  memset(s_dll_flush, 0, sizeof s_dll_flush);
  s_nloaded_paths = 0;
  s_no_manifest = s_pair_aliases = 0;
  s_cand_overflow = 0;
  s_load_last_us = s_load_max_us = s_load_total_us = 0;
  s_lazy_loader_gen = 1;
  s_cache_idx_count = 0;
  s_last_msg[0] = '\0';
  s_loader_active = 0;
  overlay_candidates_reset();
  overlay_irq_gate_reset();
  overlay_loader_state_reset();
}

}  // extern "C"
