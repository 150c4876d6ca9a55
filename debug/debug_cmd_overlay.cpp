// The debug server's overlay commands: the native shard loader's status and dumps, its execution
// switches and probes, the dirty RAM regions written as files, the capture store, and the
// autocompile service.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/crc32.h"
#include "core/bus/memory.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/psx_abi.h"
#include "debug/debug_reply_buf.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "platform/platform.h"
#include "ramcode/autocompile.h"
#include "ramcode/code_provider.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "ramcode/overlay_lazy.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

using namespace debugtext;

namespace {

// Answers debug requests about native code loaded for RAM: it reports the loader's state, flips
// its switches, saves changed memory and starts compile runs. Handlers hold little logic of their
// own; they call the loader, capture or provider functions and wrap the result in one JSON reply.
// Text from the loader's own writers passes through ended, which makes it a terminated string or
// the word null before it is embedded. Requests that both set and read something set first, so the
// reply shows the new state. File and folder names from a request are checked before they are
// used.
constexpr uint32_t kPageBytes = 4096;

// The loader writers' buffers, each used by one command only.
char s_cand_buf[65536];
// At 256 KiB this is kept in static storage, off the handler's stack. The text of the previous
// call stays in it until the next one overwrites it.
char s_shadow_buf[262144];
char s_detail_buf[8192];

// A writer's text of n characters in buf of size bytes, ended; "null" when it wrote nothing.
const char *ended(char *buf, size_t size, size_t n) {
  // A count at or above the size puts the terminator on the last byte: 8192 in an 8192-byte buffer
  // writes index 8191. A count of 0 ends the string at its start, which also hides text left by an
  // earlier call, and the caller then embeds null, a valid JSON value.
  buf[n < size ? n : size - 1] = '\0';
  return buf[0] ? buf : "null";
}

// ---- loader status and dumps -------------------------------------------------------------------------

void handle_overlay_loader_status(int id, const char *) {
  int active = 0, valid = 0, regions = 0, copied = 0, found = 0;
  char cache[768] = "", game[64] = "";
  uint32_t checked[8] = {}, last_crc = 0;
  overlay_loader_get_status(&active, &valid, &regions, cache, sizeof cache, game, sizeof game, checked, 8, &copied,
                            &last_crc, &found);
  // Folder names, disc ids and messages may hold any character: all three are escaped.
  char cache_esc[1024], game_esc[1024], msg_esc[1024], msg[512];
  // Copying into a fixed buffer turns a null message into an empty one and cuts a long one to 511
  // characters before it is escaped.
  std::snprintf(msg, sizeof msg, "%s", overlay_loader_last_msg() ? overlay_loader_last_msg() : "");
  json_escape_string(cache_esc, cache);
  json_escape_string(game_esc, game);
  json_escape_string(msg_esc, msg);
  // The three escaped strings may take 1024 bytes each; the other 4096 are for the fixed keys and
  // numbers added below.
  Buf o(4096 + 3 * 1024);
  if (!o.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  o.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
        "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
        id, active, valid, regions, last_crc, found, cache_esc, game_esc, msg_esc);
  // The checked key is left out when no region was looked at, so a client must treat it as
  // optional. The list holds at most the eight values that the array has room for.
  if (regions > 0) {
    o.add(",\"checked\":[");
    for (int i = 0; i < copied && i < 8; ++i) o.add("%s\"0x%08X\"", sep(i == 0), checked[i]);
    o.add("]");
  }
  uint32_t shards = 0, inval = 0, no_manifest = 0, lw_pc = 0, lw_addr = 0, lw_len = 0, shards_again = 0, reval = 0;
  uint64_t native = 0, interp = 0, stale = 0;
  overlay_loader_get_counters(&shards, &inval, &no_manifest, &native, &interp, &stale, &lw_pc, &lw_addr, &lw_len,
                              &shards_again, &reval);
  // The locals and the keys do not share names: shards is sent as regions, shards_again as loads
  // and no_manifest as unregistered_funcs. This regions is also a different number from
  // regions_checked above.
  o.add(",\"regions\":%u,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"last_write_pc\":\"0x%08X\","
        "\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        shards, shards_again, inval, reval, no_manifest, (unsigned long long)native, (unsigned long long)interp,
        (unsigned long long)stale, lw_pc, lw_addr, lw_len);
  int32_t r_valid = 0, r_cands = 0, r_shards = 0;
  uint32_t r_selfmod = 0, r_crc = 0, r_rehash = 0, r_miss = 0, r_crc2 = 0;
  overlay_loader_get_reload_debug(&r_valid, &r_selfmod, &r_cands, &r_shards, &r_crc, &r_rehash, &r_miss, &r_crc2);
  // r_cands and r_shards are sent as the hex values r0_fn_lo and r0_fn_hi. The cast from signed to
  // unsigned keeps the bits, so a value with the top bit set prints as 0x8009A000 and not as a
  // negative number.
  o.add(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
        "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\"",
        r_valid, r_selfmod, (uint32_t)r_cands, (uint32_t)r_shards, r_crc, r_rehash, r_miss, r_crc2);
  o.add(",\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
        "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%u",
        (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
        overlay_loader_range_index_overflow(), overlay_loader_lazy_manifest_count(),
        overlay_loader_lazy_manifest_overflow(), (unsigned long long)overlay_loader_candidate_overflow(),
        overlay_loader_pair_aliases());
  uint64_t defer = 0, need = 0, none = 0, sr = 0, cool = 0, nested = 0;
  psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cool, &nested);
  // This last piece closes the object that the first add opened, so further fields have to go
  // before it.
  o.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
        "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"image_warm_loaded\":%d,\"image_warm_pending\":%d}\n",
        (unsigned long long)defer, (unsigned long long)need, (unsigned long long)none, (unsigned long long)sr,
        (unsigned long long)cool, (unsigned long long)nested, (int)g_overlay_image_warm_loaded.load(),
        (int)g_overlay_image_warm_pending.load());
  debug_server_send_line(o.b);
}

void handle_overlay_candidates(int id, const char *line) {
  uint32_t pc = 0;
  size_t n;
  // Without a usable pc the dump covers the candidates at large. With one it is narrowed to that
  // address, and lazy then chooses the second kind of dump; lazy without pc has no effect.
  if (!debug_get_addr(line, "pc", &pc)) n = overlay_loader_dump_candidates(s_cand_buf, sizeof s_cand_buf);
  else if (json_get_int(line, "lazy", 0) == 0) n = overlay_loader_dump_candidates_at(pc, s_cand_buf, sizeof s_cand_buf);
  else n = overlay_loader_dump_lazy_at(pc, s_cand_buf, sizeof s_cand_buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}\n", id, ended(s_cand_buf, sizeof s_cand_buf, n));
}

void handle_overlay_native_ring(int id, const char *) {
  constexpr size_t kRing = 2u << 20;
  char *ring = (char *)std::malloc(kRing);
  if (!ring) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  const size_t n = overlay_loader_dump_native_ring(ring, kRing);
  const char *text = ended(ring, kRing, n);
  // The reply is sized from the actual text, with 128 bytes for the id and the keys around it.
  // text may point into ring, so ring has to live until the reply has been formatted.
  const size_t size = std::strlen(text) + 128;
  char *reply = (char *)std::malloc(size);
  if (!reply) {
    std::free(ring);
    return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  }
  std::snprintf(reply, size, "{\"id\":%d,\"ok\":true,\"ring\":%s}", id, text);
  debug_server_send_line(reply);
  std::free(reply);
  std::free(ring);
}

void handle_overlay_shadow_dump(int id, const char *) {
  const int n = overlay_loader_dump_shadow(s_shadow_buf, (int)sizeof s_shadow_buf);
  // A negative result is turned into 0 before the cast; as a size_t it would become huge and leave
  // old buffer text in the reply.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%s}\n", id,
                        ended(s_shadow_buf, sizeof s_shadow_buf, n > 0 ? (size_t)n : 0));
}

void handle_overlay_shadow_detail(int id, const char *) {
  const int n = overlay_loader_dump_shadow_detail(s_detail_buf, (int)sizeof s_detail_buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%s}\n", id,
                        ended(s_detail_buf, sizeof s_detail_buf, n > 0 ? (size_t)n : 0));
}

void handle_overlay_fp_dump(int id, const char *line) {
  char path[512] = "overlay_fp.json";
  json_get_str(line, "path", path, sizeof path);
  // A refused name gives entries -1 without calling the writer. The reply is ok in that case too,
  // so the client has to look at entries.
  const int entries = debug_file_name_ok(path) ? overlay_loader_write_fp_file(path) : -1;
  char esc[1024];
  json_escape_string(esc, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, entries);
}

void handle_overlay_dump(int id, const char *line) {
  char lo_text[32];
  const bool has_lo = json_get_str(line, "lo", lo_text, sizeof lo_text) && lo_text[0];
  // lo is text so that it can be written in hex, and base 0 accepts 0x forms as well as decimal.
  // It is an offset into RAM, rounded down to a page: the default 0x98000 is page 152, and 0x98800
  // is the same page.
  const unsigned long long lo = has_lo ? std::strtoull(lo_text, nullptr, 0) : 0x98000;
  char dir[512] = "overlays";
  json_get_str(line, "dir", dir, sizeof dir);
  // The folder is a bare name in the working folder.
  if (!debug_file_name_ok(dir)) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}\n", id);
  // A folder there must be one, not a link to another place.
  const int e = plat_mkdir(dir);
  const bool have_dir = e == 0 || (e == EEXIST && !plat_is_symlink(dir));
  Buf o(65536);
  if (!o.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  o.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
  const uint8_t *ram = memory_get_ram_ptr();
  uint32_t pages = dirty_ram_get_bitmap_word_count() * 32;
  // The bitmap may cover more pages than RAM has. Holding the number to RAM keeps ram + addr plus
  // the size inside the memory for the checksum and the write.
  if (pages > PSX_RAM_SIZE / kPageBytes) pages = PSX_RAM_SIZE / kPageBytes;
  // A bitmap word covers 32 pages: page 152 is bit 24 of word 4.
  auto dirty = [](uint32_t p) { return (dirty_ram_get_bitmap_word(p >> 5) >> (p & 31)) & 1u; };
  bool first = true;
  // A start beyond the last page gives an empty list. The 160 bytes kept free hold one more entry
  // and the closing text, so a very long list ends early but stays valid JSON.
  for (uint32_t p = (uint32_t)(lo >> 12) < pages ? (uint32_t)(lo >> 12) : pages; p < pages && o.len + 160 < o.cap;) {
    if (!dirty(p)) {
      ++p;
      continue;
    }
    // Neighbouring dirty pages form one region. If pages 152 to 154 are dirty and 155 is not, the
    // region is 0x98000 with size 12288, and the scan goes on at 155. Page p is known to be dirty,
    // so end moves by at least one and the loop advances.
    uint32_t end = p;
    while (end < pages && dirty(end)) ++end;
    const uint32_t addr = p * kPageBytes, size = (end - p) * kPageBytes;
    // The checksum of the contents names the file, so an unchanged region is written under the
    // same name again. The name does not tell the address; the reply ties the two together.
    const uint32_t crc = crc32_compute(ram + addr, size);
    char name[16];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    const std::string path = std::string(dir) + "/" + name;
    // A region whose file could not be written names no file.
    const bool written = have_dir && plat_write_file_nofollow(path.c_str(), ram + addr, size) == 0;
    o.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", sep(first), addr, size, crc,
          written ? name : "");
    first = false;
    p = end;
  }
  o.add("]}\n");
  debug_server_send_line(o.b);
}

void handle_overlay_capture_dump(int id, const char *) {
  overlay_capture_write_json();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, (int)overlay_capture_count());
}

void handle_overlay_rescan(int id, const char *) {
  overlay_loader_rescan();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// ---- execution switches and probes -------------------------------------------------------------------

void handle_overlay_native_on(int id, const char *) {
  overlay_loader_set_native_exec(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char *) {
  overlay_loader_set_native_exec(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_native_block(int id, const char *line) {
  // Clearing comes before adding, so a request with both leaves the new address as the sole entry.
  // With neither, the list is just reported.
  if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
  uint32_t addr = 0;
  if (debug_get_addr(line, "addr", &addr)) overlay_loader_native_block_add(addr);
  uint32_t list[64] = {};
  const int count = overlay_loader_native_block_list(list, 64);
  Buf o(2048);
  if (!o.ok()) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
  o.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[", id, count,
        (unsigned long long)overlay_loader_native_block_hits());
  // count may exceed the 64 places of the array, so the loop is held to both. At 13 characters an
  // address, 64 of them take 832 bytes of the 2048.
  for (int i = 0; i < count && i < 64; ++i) o.add("%s\"0x%08X\"", sep(i == 0), list[i]);
  o.add("]}\n");
  debug_server_send_line(o.b);
}

void handle_overlay_cps_probe(int id, const char *line) {
  uint32_t addr = 0;
  // With addr the probe is set before it is read; a later request without addr reads it and leaves
  // the setting alone.
  if (debug_get_addr(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
  uint32_t pc = 0;
  uint64_t count = 0;
  int32_t found = 0, ci = 0, nrange = 0, matched = 0, outcome = 0, in_range = 0;
  overlay_loader_cps_probe_get(&pc, &count, &found, &ci, &nrange, &matched, &outcome, &in_range);
  // The values are not in the order of the getter's arguments: in_range comes before matched here.
  // found is sent as chosen_addr, cast so that it prints as plain hex.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
                        "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
                        id, pc, (unsigned long long)count, (uint32_t)found, ci, nrange, in_range, matched, outcome);
}

void handle_overlay_diff_on(int id, const char *) {
  overlay_loader_set_diff_mode(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char *) {
  overlay_loader_set_diff_mode(0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_irq_suppress_on(int id, const char *) {
  overlay_loader_set_irq_suppress(1, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_suppress_off(int id, const char *) {
  uint64_t was = 0;
  // The count is read before the switch is turned off, so the reply gives it as it stood under
  // suppression. The two outputs not needed are passed as null.
  overlay_loader_get_irq_suppress(nullptr, nullptr, &was);
  overlay_loader_set_irq_suppress(0, 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                        (unsigned long long)was);
}

void handle_overlay_irq_ratelimit(int id, const char *line) {
  int n = json_get_int(line, "n", 1);
  // The limit is raised to at least 1 because 0 is what the plain on command passes, so a 0 here
  // would ask for that mode instead.
  if (n < 1) n = 1;
  overlay_loader_set_irq_suppress(1, (uint32_t)n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_native_event_granularity(int id, const char *line) {
  char mode[32];
  if (!json_get_str(line, "mode", mode, sizeof mode))
    return debug_server_send_error(id, "missing mode (conservative|normal)");
  // Text other than conservative selects normal, a misspelt mode included. The reply names the
  // mode from the flag and not from the request, so the client can see which one took effect.
  g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}\n", id,
                        g_event_step_conservative ? "conservative" : "normal");
}

// ---- autocompile ---------------------------------------------------------------------------------------

void handle_autocompile_status(int id, const char *) {
  uint32_t enabled = 0, triggers = 0;
  uint64_t pressure = 0;
  overlay_autocapture_get_status(&enabled, &triggers, &pressure);
  int32_t backoff = 0, futile = 0;
  overlay_autocapture_get_futility(&backoff, &futile);
  const uint64_t ms = overlay_autocapture_ms_since_sample();
  uint32_t store_active = 0, writer = 0, job = 0, job_attempts = 0, prov_pending = 0, prov_attempts = 0;
  overlay_autocapture_get_gates(&store_active, &writer, &job, &job_attempts, &prov_pending, &prov_attempts);
  static char compile[4096];
  const size_t n = autocompile_status_json(compile, sizeof compile);
  // wedged is 1 when capture is enabled and more than 30000 ms have passed since the last sample:
  // 30000 gives 0, 30001 gives 1, and disabled gives 0 at any age. The compile text is embedded as
  // JSON without quotes, or as null when its writer gave nothing.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
      "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
      "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
      "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
      id, (int)enabled, triggers, (uint32_t)futile, (uint32_t)backoff, (unsigned long long)pressure,
      (unsigned long long)overlay_autocapture_last_insns_delta(), enabled && ms > 30000 ? 1 : 0,
      overlay_autocapture_gate_name(), (unsigned long long)ms, (int)store_active, (int)writer, (int)job,
      job_attempts, (int)prov_pending, prov_attempts, ended(compile, sizeof compile, n));
}

void handle_autocompile_run(int id, const char *) {
  const CodeProvider *p = code_provider_active();
  // Without an active provider, or with one that has no request function, nothing is called and
  // the reply has started 0. A missing name is sent as an empty string.
  const int started = p && p->request ? p->request() : 0;
  char name[1024];
  json_escape_string(name, p && p->name ? p->name : "");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

}  // namespace

extern "C" {

// The null pair ends the table. In a braced extern block a const array gets external linkage only
// if an earlier declaration marked it extern, so that declaration has to stay visible above this
// point.
const DebugCommand g_debug_overlay_commands[] = {
    {"overlay_loader_status", handle_overlay_loader_status},
    {"overlay_candidates", handle_overlay_candidates},
    {"overlay_native_ring", handle_overlay_native_ring},
    {"overlay_shadow_dump", handle_overlay_shadow_dump},
    {"overlay_shadow_detail", handle_overlay_shadow_detail},
    {"overlay_fp_dump", handle_overlay_fp_dump},
    {"overlay_dump", handle_overlay_dump},
    {"overlay_capture_dump", handle_overlay_capture_dump},
    {"overlay_rescan", handle_overlay_rescan},
    {"overlay_native_on", handle_overlay_native_on},
    {"overlay_native_off", handle_overlay_native_off},
    {"overlay_native_block", handle_overlay_native_block},
    {"overlay_cps_probe", handle_overlay_cps_probe},
    {"overlay_diff_on", handle_overlay_diff_on},
    {"overlay_diff_off", handle_overlay_diff_off},
    {"overlay_irq_suppress_on", handle_overlay_irq_suppress_on},
    {"overlay_irq_suppress_off", handle_overlay_irq_suppress_off},
    {"overlay_irq_ratelimit", handle_overlay_irq_ratelimit},
    {"overlay_native_event_granularity", handle_overlay_native_event_granularity},
    {"autocompile_status", handle_autocompile_status},
    {"autocompile_run", handle_autocompile_run},
    {nullptr, nullptr},
};

}  // extern "C"
