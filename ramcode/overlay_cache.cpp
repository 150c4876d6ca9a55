// The shard cache on disk: folder names, shard file names, ".ranges" manifests, the ".resident"
// sidecar, the ABI marker, the cache index and its scan, the ABI preflight, the tag-mismatch
// warning and the path functions. Paths compare exactly (Linux names differ by case), with "/"
// as the only separator. A folder or file that another user could have written is never scanned,
// preflighted or loaded: loading runs the library's initialisers inside this process.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <vector>

#include "core/env_switches.h"
#include "platform/platform.h"
#include "ramcode/overlay_lazy.h"
#include "ramcode/overlay_shards.h"

extern "C" {
OverlayCacheEntry s_cache_idx[OVERLAY_CACHE_IDX_CAP];
int32_t s_cache_idx_count = 0;
}

namespace {

char s_cache_root[512];
char s_game_id[64];
uint32_t s_config_hash = 0;
char s_cache_root_canon[OVERLAY_PATH_CAP];

constexpr char kProvenancePrefix[] = "# ferrule overlay provenance ";  // 29 characters
constexpr size_t kProvenancePrefixLen = sizeof(kProvenancePrefix) - 1;
constexpr char kResidentMarker[] = "ferrule bios resident shard v1";

bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One hex field of 1 to max digits at *p, after at least one blank; it must end at a blank or
// the end of the line. Advances *p past it.
bool hex_field(const char *&p, const char *end, int max, uint64_t *out) {
  if (p >= end || !is_blank(*p)) return false;
  while (p < end && is_blank(*p)) ++p;
  uint64_t v = 0;
  int n = 0;
  for (; p < end && hex_digit(*p) >= 0; ++p, ++n) v = (v << 4) | (uint64_t)hex_digit(*p);
  if (n < 1 || n > max) return false;
  if (p < end && !is_blank(*p)) return false;
  *out = v;
  return true;
}

bool only_blanks(const char *p, const char *end) {
  for (; p < end; ++p)
    if (!is_blank(*p)) return false;
  return true;
}

bool tag_name(char *out, size_t size) {
  const int n = snprintf(out, size, "cg%d_%08x_gc%08x_f%u", OVERLAY_CODEGEN_VER, OVERLAY_TAG_WORD, s_config_hash,
                         OVERLAY_FLAVOR);
  return n > 0 && (size_t)n < size;
}

// Sorted names of folder dir matching the pattern (listing order is the system's, not ours).
std::vector<std::string> list_matching(const char *dir, const char *pattern) {
  std::vector<std::string> names;
  struct Ctx {
    std::vector<std::string> *names;
    const char *pattern;
  } ctx{&names, pattern};
  plat_list_dir(
      dir,
      [](const char *name, void *c) {
        auto *x = static_cast<Ctx *>(c);
        if (fnmatch(x->pattern, name, FNM_PERIOD) == 0) x->names->push_back(name);
      },
      &ctx);
  std::sort(names.begin(), names.end());
  return names;
}

bool shard_name_form(const char *name) {
  uint32_t r, c;
  const size_t n = strlen(name);
  return psx_overlay_cache_name_parse(name, &r, &c) && (n == 20 || n == 29);
}

bool replace_suffix(const char *path, const char *from, const char *to, char *out, size_t size) {
  const size_t n = strnlen(path, 799), fl = strlen(from);
  if (n <= fl || strcmp(path + n - fl, from) != 0) return false;
  const int w = snprintf(out, size, "%.*s%s", (int)(n - fl), path, to);
  return w > 0 && (size_t)w < size;
}

// The folder of a path (everything before its last "/"), or "" when it has none.
std::string folder_of(const std::string &p) {
  const size_t s = p.rfind('/');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

}  // namespace

extern "C" {

const char *overlay_cache_root(void) { return s_cache_root; }
const char *overlay_cache_game_id(void) { return s_game_id; }

void overlay_cache_configure(const char *cache_root, const char *game_id, uint32_t config_hash) {
  snprintf(s_cache_root, sizeof s_cache_root, "%s", cache_root ? cache_root : "");
  snprintf(s_game_id, sizeof s_game_id, "%s", game_id ? game_id : "");
  s_config_hash = config_hash;
  if (!overlay_path_canonicalize(s_cache_root, s_cache_root_canon, sizeof s_cache_root_canon))
    snprintf(s_cache_root_canon, sizeof s_cache_root_canon, "%s", s_cache_root);
  s_loader_active = 1;
}

const char *overlay_loader_arch_abi(void) { return OVERLAY_ARCH_DIR; }

int overlay_cache_dir(const char *toolchain, char *out, size_t size) {
  char tag[64];
  if (!tag_name(tag, sizeof tag)) return 0;
  const int n = snprintf(out, size, "%s/%s/%s/%s/%s", s_cache_root, s_game_id, toolchain, OVERLAY_ARCH_DIR, tag);
  return n > 0 && (size_t)n < size;
}

int overlay_cache_dir_create(const char *toolchain) {
  char dir[OVERLAY_PATH_CAP];
  if (!s_cache_root[0] || !overlay_cache_dir(toolchain, dir, sizeof dir)) return EINVAL;
  // Every folder from the root down is made private; folders above the root are the user's own.
  std::string p = s_cache_root;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::string rest = dir + strlen(s_cache_root);
  std::vector<std::string> parts{p};
  for (size_t i = 0; i < rest.size();) {
    const size_t j = rest.find('/', i);
    const std::string part = rest.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (!part.empty()) parts.push_back(parts.back() + "/" + part);
    if (j == std::string::npos) break;
    i = j + 1;
  }
  for (const std::string &f : parts) {
    const int e = plat_mkdir_private(f.c_str());
    if (e && e != EEXIST) return e;
  }
  return 0;
}

int overlay_path_canonicalize(const char *path, char *out, size_t size) {
  if (!path || !*path) return 0;
  return plat_real_path(path, out, size);
}

namespace {

// The file and its folders up to the cache root (or only its own folder outside the root), each
// private to this user. root: the root as the path spells it.
bool chain_private(const std::string &p, std::string root) {
  if (!plat_path_private(p.c_str())) return false;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const bool under = !root.empty() && p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
                     p[root.size()] == '/';
  for (std::string f = folder_of(p); !f.empty(); f = folder_of(f)) {
    if (!plat_path_private(f.c_str())) return false;
    if (!under || f.size() <= root.size()) break;
  }
  return true;
}

}  // namespace

int overlay_cache_path_safe(const char *path) {
  if (!path || !*path) return 0;
  // As spelled (no link on the way, the common case), else with every link resolved.
  if (chain_private(path, s_cache_root)) return 1;
  char real[OVERLAY_PATH_CAP];
  return overlay_path_canonicalize(path, real, sizeof real) && chain_private(real, s_cache_root_canon);
}

int cache_path_equal(const char *a, const char *b) { return a && b && strcmp(a, b) == 0; }

int path_component_eq(const char *path, const char *name) {
  if (!path || !name) return 0;
  const size_t n = strlen(name);
  for (const char *p = path;;) {
    const char *s = strchr(p, '/');
    const size_t len = s ? (size_t)(s - p) : strlen(p);
    if (len == n && strncmp(p, name, n) == 0) return 1;
    if (!s) return 0;
    p = s + 1;
  }
}

int cache_path_has_root(const char *path) {
  if (!path) return 0;
  size_t n = strlen(s_cache_root_canon);
  while (n > 0 && s_cache_root_canon[n - 1] == '/') --n;
  if (n == 0) return path[0] == '/';
  return strncmp(path, s_cache_root_canon, n) == 0 && path[n] == '/';
}

int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *crc) {
  if (!name) return 0;
  const size_t n = strlen(name);
  const size_t fields = n == 20 ? 2 : n == 29 ? 3 : 0;
  if (!fields || strcmp(name + n - 3, OVERLAY_SHARD_SUFFIX) != 0) return 0;
  uint32_t v[3] = {0, 0, 0};
  for (size_t f = 0; f < fields; ++f) {
    for (size_t i = 0; i < 8; ++i) {
      const int d = hex_digit(name[f * 9 + i]);
      if (d < 0) return 0;
      v[f] = (v[f] << 4) | (uint32_t)d;
    }
    if (f + 1 < fields && name[f * 9 + 8] != '_') return 0;
  }
  if (region) *region = v[0];
  if (crc) *crc = v[1];
  return 1;
}

int man_structurally_valid(const OverlayManifestEntry *e) {
  if (!e || e->nranges < 1 || e->nranges > OVERLAY_MAX_RANGES) return 0;
  if ((e->entry & 0xFFE00003u) != 0x80000000u) return 0;
  int inside = 0;
  for (int i = 0; i < e->nranges; ++i) {
    const uint32_t s = e->range_start[i], l = e->range_len[i];
    if (s < 0x80000000u || s > 0x801FFFFFu || (s & 3u) || (l & 3u) || l < 4) return 0;
    if ((uint64_t)s + l > 0x80200000ull) return 0;
    if (e->entry >= s && e->entry <= s + l - 4) inside = 1;
    for (int j = 0; j < i; ++j) {
      const uint32_t s2 = e->range_start[j], l2 = e->range_len[j];
      if (s < s2 + l2 && s2 < s + l) return 0;
    }
  }
  return inside;
}

void overlay_manifest_free(OverlayManifestEntry *entries) { free(entries); }

OverlayManifestEntry *parse_manifest(const char *path, int *count, uint64_t *pair_id, int *has_pair,
                                     int *provenance) {
  if (count) *count = 0;
  if (pair_id) *pair_id = 0;
  if (has_pair) *has_pair = 0;
  if (provenance) *provenance = 0;
  FILE *f = path ? plat_fopen_regular(path) : nullptr;
  if (!f) return nullptr;
  std::string text;
  plat_file_stat st{};
  if (plat_stat(path, &st) == 0 && st.size < (64u << 20)) text.reserve((size_t)st.size);
  char buf[8192];
  for (size_t got; (got = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, got);
  fclose(f);

  int cap = 1024, n = 0, prov = 0, provenance_lines = 0;
  bool pair_seen = false, ok = true;
  uint64_t pair = 0;
  auto *entries = static_cast<OverlayManifestEntry *>(malloc(sizeof(OverlayManifestEntry) * cap));
  if (!entries) return nullptr;

  for (size_t pos = 0; ok && pos < text.size();) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const char *line = text.data() + pos, *end = text.data() + eol;
    pos = eol + 1;
    const size_t len = (size_t)(end - line);
    const char *cr = static_cast<const char *>(memchr(line, '\r', len));
    if ((cr ? (size_t)(cr - line) : len) > 128 || len > 159) ok = false;
    for (const char *p = line; ok && p < end; ++p)
      if (*p == '\0' || (unsigned char)*p >= 0x80) ok = false;
    if (!ok || len == 0) continue;

    if (len >= kProvenancePrefixLen && memcmp(line, kProvenancePrefix, kProvenancePrefixLen) == 0) {
      const char *kind = line + kProvenancePrefixLen;
      size_t kl = (size_t)(end - kind);
      if (kl > 0 && kind[kl - 1] == '\r') --kl;
      int p = -1;
      if (kl == 9 && memcmp(kind, "hosted-v1", 9) == 0) p = 1;
      if (kl == 9 && memcmp(kind, "orphan-v1", 9) == 0) p = 2;
      prov = ++provenance_lines > 1 ? -1 : p;
      continue;
    }
    const char *p = line;
    while (p < end && is_blank(*p)) ++p;
    if (p >= end || (*p != 'F' && *p != 'P' && *p != 'R') || (p + 1 < end && !is_blank(p[1]))) continue;
    const char letter = *p++;
    uint64_t a = 0, b = 0;
    if (letter == 'P') {
      if (pair_seen || !hex_field(p, end, 16, &a) || !only_blanks(p, end)) ok = false;
      pair_seen = true;
      pair = a;
    } else if (letter == 'F') {
      if (!hex_field(p, end, 8, &a) || !hex_field(p, end, 8, &b) || !only_blanks(p, end)) {
        ok = false;
        continue;
      }
      if (n == cap) {
        void *grown = cap < (1 << 24) ? realloc(entries, sizeof(OverlayManifestEntry) * (size_t)cap * 2) : nullptr;
        if (!grown) {
          ok = false;
          continue;
        }
        entries = static_cast<OverlayManifestEntry *>(grown);
        cap *= 2;
      }
      OverlayManifestEntry &e = entries[n++];
      memset(&e, 0, sizeof e);
      e.entry = ((uint32_t)a & 0x1FFFFFFFu) | 0x80000000u;
      e.crc = (uint32_t)b;
      e.valid = 1;
    } else {  // R
      if (n == 0) continue;
      OverlayManifestEntry &e = entries[n - 1];
      if (!hex_field(p, end, 8, &a) || !hex_field(p, end, 8, &b) || !only_blanks(p, end) || b == 0 ||
          e.nranges == OVERLAY_MAX_RANGES) {
        ok = false;
        continue;
      }
      e.range_start[e.nranges] = (uint32_t)a;
      e.range_len[e.nranges] = (uint32_t)b;
      ++e.nranges;
    }
  }

  ok = ok && n > 0;
  for (int i = 0; ok && i < n; ++i) {
    const OverlayManifestEntry &e = entries[i];
    const uint32_t phys = e.entry & 0x1FFFFFFFu;
    bool inside = false;
    if (e.nranges < 1) ok = false;
    for (int r = 0; ok && r < e.nranges; ++r) {
      const uint64_t s = e.range_start[r] & 0x1FFFFFFFu;
      if (s >= PSX_RAM_SIZE || s + e.range_len[r] > PSX_RAM_SIZE) ok = false;
      if (phys >= s && phys < s + e.range_len[r]) inside = true;
    }
    if (!inside) ok = false;
  }
  if (ok) {  // no two entries at one physical address
    std::vector<uint32_t> phys(n);
    for (int i = 0; i < n; ++i) phys[i] = entries[i].entry & 0x1FFFFFFFu;
    std::sort(phys.begin(), phys.end());
    ok = std::adjacent_find(phys.begin(), phys.end()) == phys.end();
  }
  if (ok && !man_structurally_valid(&entries[n - 1])) ok = false;
  if (!ok) {
    free(entries);
    return nullptr;
  }
  if (count) *count = n;
  if (pair_id) *pair_id = pair;
  if (has_pair) *has_pair = pair_seen ? 1 : 0;
  if (provenance) *provenance = prov;
  return entries;
}

int cache_path_is_bios_resident(const char *shard_path) {
  char side[800];
  if (!shard_path || strnlen(shard_path, 799) <= 3) return 0;
  if (!replace_suffix(shard_path, OVERLAY_SHARD_SUFFIX, ".resident", side, sizeof side)) return 0;
  FILE *f = plat_fopen_regular(side);
  if (!f) return 0;
  char buf[256];
  const size_t got = fread(buf, 1, 255, f);
  fclose(f);
  buf[got] = '\0';
  const size_t ml = sizeof(kResidentMarker) - 1;
  for (size_t i = 0; i + ml <= got; ++i)
    if (memcmp(buf + i, kResidentMarker, ml) == 0) return 1;
  return 0;
}

int overlay_cache_find(const char *path) {
  for (int i = 0; i < s_cache_idx_count; ++i)
    if (cache_path_equal(s_cache_idx[i].path, path)) return i;
  return -1;
}

void scan_one_cache_dir(const char *dir, uint8_t toolchain) {
  plat_file_stat st;
  if (plat_stat(dir, &st) != 0 || !st.is_dir) return;
  if (!overlay_cache_path_safe(dir)) {
    overlay_loader_msg("unsafe overlay cache folder %s: writable by others or not owned by this user -- not scanned",
                       dir);
    return;
  }
  for (const std::string &name : list_matching(dir, "*_*" OVERLAY_SHARD_SUFFIX)) {
    if (!shard_name_form(name.c_str())) continue;
    if (s_cache_idx_count >= OVERLAY_CACHE_IDX_CAP) {
      overlay_loader_msg("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will "
                         "run interpreted. Raise CACHE_IDX_CAP.",
                         OVERLAY_CACHE_IDX_CAP, dir);
      return;
    }
    char path[OVERLAY_PATH_CAP];
    const int w = snprintf(path, sizeof path, "%s/%s", dir, name.c_str());
    if (w <= 0 || (size_t)w >= sizeof path || overlay_cache_find(path) >= 0) continue;
    if (!overlay_cache_path_safe(path)) {
      overlay_loader_msg("unsafe shard %s: writable by others or not owned by this user -- not indexed", path);
      continue;
    }
    OverlayCacheEntry &e = s_cache_idx[s_cache_idx_count++];
    memset(&e, 0, sizeof e);
    psx_overlay_cache_name_parse(name.c_str(), &e.region, &e.region_crc);
    e.write_time = plat_stat(path, &st) == 0 ? st.mtime : 0;
    e.toolchain = toolchain;
    memcpy(e.path, path, (size_t)w + 1);
    e.bios_resident = cache_path_is_bios_resident(path);
  }
}

void abi_preflight_sweep(const char *dir) {
  char marker[OVERLAY_PATH_CAP];
  snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", dir, OVERLAY_ABI_WORD);
  plat_file_stat st;
  if (plat_stat(marker, &st) == 0) return;
  if (plat_stat(dir, &st) != 0 || !st.is_dir || !overlay_cache_path_safe(dir)) return;
  int rejected = 0, kept = 0;
  for (const std::string &name : list_matching(dir, "*_*" OVERLAY_SHARD_SUFFIX)) {
    if (!shard_name_form(name.c_str())) continue;
    const std::string path = std::string(dir) + "/" + name;
    bool good = false;
    if (overlay_cache_path_safe(path.c_str())) {
      if (plat_dynlib *lib = plat_dynlib_open(path.c_str(), nullptr, 0)) {
        auto abi = reinterpret_cast<int (*)(void)>(plat_dynlib_symbol(lib, "overlay_abi"));
        good = abi && (uint32_t)abi() == OVERLAY_ABI_WORD;
        plat_dynlib_close(lib);
      }
    }
    if (good) {
      ++kept;
      continue;
    }
    ++rejected;
    const int i = overlay_cache_find(path.c_str());
    if (i >= 0) s_cache_idx[i] = s_cache_idx[--s_cache_idx_count];
  }
  if (rejected) {
    overlay_loader_msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", rejected, kept, dir);
    return;
  }
  plat_write_file_atomic(marker, "", 0);
}

}  // extern "C"

namespace {

void tag_check(const char *toolchain) {
  char expected[64], base[OVERLAY_PATH_CAP];
  if (!tag_name(expected, sizeof expected)) return;
  snprintf(base, sizeof base, "%s/%s/%s/%s", s_cache_root, s_game_id, toolchain, OVERLAY_ARCH_DIR);
  for (const std::string &tag : list_matching(base, "cg*")) {
    if (tag == expected) continue;
    const std::string dir = std::string(base) + "/" + tag;
    if (list_matching(dir.c_str(), "*_*" OVERLAY_SHARD_SUFFIX).empty()) continue;
    overlay_loader_msg("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                       "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                       "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include "
                       "to match THIS build's framework.",
                       toolchain, expected, toolchain, tag.c_str());
  }
}

}  // namespace

extern "C" void scan_cache_dir(void) {
  static const struct {
    const char *name;
    uint8_t toolchain;
  } kTiers[] = {{"gcc", 2}, {"tcc", 1}};
  for (const auto &t : kTiers) {
    char dir[OVERLAY_PATH_CAP];
    if (!overlay_cache_dir(t.name, dir, sizeof dir)) continue;
    scan_one_cache_dir(dir, t.toolchain);
    abi_preflight_sweep(dir);
  }
  for (int i = 0; i < s_cache_idx_count; ++i) s_cache_idx[i].bios_resident = cache_path_is_bios_resident(s_cache_idx[i].path);
  overlay_exact_bitmap_clear();
  overlay_lazy_clear();
  for (int i = 0; i < s_cache_idx_count; ++i) {
    OverlayCacheEntry &e = s_cache_idx[i];
    e.funcs = e.indexed = 0;
    e.has_manifest = 0;
    char man[800];
    if (!replace_suffix(e.path, OVERLAY_SHARD_SUFFIX, ".ranges", man, sizeof man)) continue;
    if (!overlay_cache_path_safe(man)) continue;
    int count = 0;
    OverlayManifestEntry *m = parse_manifest(man, &count, nullptr, nullptr, nullptr);
    if (!m) continue;
    e.has_manifest = 1;
    e.funcs = count;
    for (int k = 0; k < count; ++k)
      if (m[k].valid && m[k].nranges > 0 && !s_lazy_man_overflow) overlay_lazy_enter(i, &m[k]);
    overlay_manifest_free(m);
  }
  for (int c = 0; c < s_cand_n; ++c) overlay_exact_bitmap_set(s_cand[c].entry);
  if (s_cache_idx_count == 0) {
    tag_check("gcc");
    tag_check("tcc");
  }
  if (psx_env_on(PSX_ENV_OVERLAY_CACHE_INVENTORY)) {
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_cache_idx_count,
            OVERLAY_ARCH_DIR);
    for (int i = 0; i < s_cache_idx_count; ++i) {
      const OverlayCacheEntry &e = s_cache_idx[i];
      const char *slash = strrchr(e.path, '/');
      fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, slash ? slash + 1 : e.path, e.region,
              e.indexed, e.bios_resident ? ", BIOS-resident" : "");
    }
    fflush(stderr);
  }
}
