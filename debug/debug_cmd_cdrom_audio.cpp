// The debug server's CD-ROM, sound and audio commands: the drive's registers, trace, command and
// sector histories, read timing, bursts and load log; the load-acceleration switches; the SPU's
// registers, voices, sound RAM and events; and the audio trace's figures, events and WAV dumps.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_diag.h"
#include "cdrom/data_shards.h"
#include "cdrom/vsync_query_hle.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "debug/audio_trace.h"
#include "debug/debug_cmd_devices.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/fntrace.h"
#include "spu/spu.h"

using namespace debugtext;

extern "C" {
// Interrupt overwrites of the drive: nothing in the controller counts them, so they stay 0.
uint32_t g_cd_overwrite_count;
uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new;
uint32_t g_cd_overwrite_first_frame;
uint8_t g_cd_overwrite_last_prev, g_cd_overwrite_last_new;
uint32_t g_cd_overwrite_last_frame;

// Just the pointer is kept, so the host's structure must outlive its use by the commands. Null
// means that no host has registered.
const DebugHostState *g_debug_host;
void debug_server_set_host(const DebugHostState *host) { g_debug_host = host; }
}

namespace {

// The host's values, or what a host without them answers.
const DebugHostState kNoHost{};
// With no host registered this gives a structure whose members are all null. Callers therefore
// test the single member they need, not the host itself.
const DebugHostState &host() { return g_debug_host ? *g_debug_host : kNoHost; }
// A value the host does not supply reads as 0, the same as a switch that is off.
int host_int(const int *v) { return v ? *v : 0; }
unsigned long long host_u64(const uint64_t *v) { return v ? (unsigned long long)*v : 0ull; }

void ack(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// The same reply as ack, but ended by a newline. The commands differ in which form they send, so
// swapping the two changes the bytes a client receives.
void ack_nl(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id); }
void alloc_failed(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"alloc\"}", id); }

// A 0/1 switch: 0 and 1 are applied, any other value only reports.
bool switch_value(const char *line, const char *key, int *out) {
  // A missing key reads as -1 and is refused like any other value. On false, *out keeps its old
  // content, so callers must use it only after true.
  const int v = json_get_int(line, key, -1);
  if (v != 0 && v != 1) return false;
  *out = v;
  return true;
}

// Lower-case (or upper-case) hex pairs of n bytes into out (2n + 1 bytes).
void hex_bytes(char *out, const uint8_t *bytes, size_t n, bool upper) {
  static const char lo[] = "0123456789abcdef", up[] = "0123456789ABCDEF";
  const char *d = upper ? up : lo;
  // The high half of a byte comes first: 0x3F becomes "3f", or "3F" in upper case. With n = 0 the
  // result is an empty string.
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = d[bytes[i] >> 4];
    out[2 * i + 1] = d[bytes[i] & 15];
  }
  out[2 * n] = '\0';
}

// {"id":N,"ok":true,<members>}: the members a subsystem wrote, when it wrote any.
void send_members(int id, const char *members, bool nl) {
  // The comma depends on the members, so an empty text still gives valid JSON: {"id":5,"ok":true}.
  // Callers pass a buffer that starts out empty for this reason.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}%s", id, members[0] ? "," : "", members, nl ? "\n" : "");
}

// ---- the CD-ROM controller ----------------------------------------------------------------

void handle_cdrom_state(int id, const char *) {
  CdromDebugSnapshot s;
  // The controller fills one structure, and the reply is printed from that copy instead of asking
  // the drive field by field.
  cdrom_debug_snapshot(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
      "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,"
      "\"response_read\":%d,\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,"
      "\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,"
      "\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
      "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
      "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
      "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
      "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
      "\"i_stat\":\"0x%08X\"}",
      id, (unsigned long long)s.seq, s.has_disc, s.index_reg, s.stat_reg, s.request_reg, s.irq_enable, s.irq_flag,
      s.mode_reg, s.param_count, s.response_read, s.response_count, s.sector_available, s.sector_read_pos,
      s.sector_size, s.reading, s.read_msf[0], s.read_msf[1], s.read_msf[2], s.read_cmd, s.read_delay,
      // The drive keeps no read-hold figures: the snapshot has no such fields.
      0ull, 0ull, (unsigned long long)s.int1_pended, (unsigned long long)s.int1_lost, (unsigned)s.int1_pending_now,
      (unsigned long long)s.accel_consumer_waits, (unsigned long long)s.accel_consumer_wait_cycles,
      (unsigned long long)s.ring_starved, (unsigned long long)s.ring_dropped, s.filter_file, s.filter_channel,
      s.muted, s.seek_msf[0], s.seek_msf[1], s.seek_msf[2], s.pending_cmd, s.pending_active, s.pending_delay,
      s.pending_phase, s.last_lba, s.last_size, s.frame, s.last_mode, s.have_raw, s.i_stat);
}

void handle_cdrom_sector_dump(int id, const char *line) {
  int offset = json_get_int(line, "offset", 0);
  if (offset < 0) offset = 0;
  // Bounded so that the buffers below stay small; a request for 0 or fewer bytes becomes 1, and
  // 5000 becomes 2340.
  const int len = clamp(json_get_int(line, "len", 128), 1, 2340);
  std::vector<uint8_t> bytes((size_t)len);
  CdromLastSectorInfo info{};
  // n is the number of bytes copied and may be less than was asked for. The reply's "len" and the
  // hex text follow n, not the request.
  const uint32_t n = cdrom_debug_copy_last_sector((uint32_t)offset, (uint32_t)len, bytes.data(), &info);
  Text t;
  // Two hex digits for each byte, plus 512 for the fixed members around them; 2340 bytes need 4680
  // + 512 = 5192.
  if (!t.alloc(2 * (size_t)n + 512, 0)) return debug_server_send_error(id, "oom");
  std::vector<char> hex(2 * (size_t)n + 1);
  hex_bytes(hex.data(), bytes.data(), n, false);
  std::snprintf(t.buf, t.cap,
                "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
                "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
                "\"offset\":%d,\"len\":%u,\"hex\":\"%s\"}",
                id, info.slot_has_data, info.slot_pos, info.slot_size, info.lba, info.size, (uint32_t)info.frame,
                info.mode, info.have_raw, offset, n, hex.data());
  debug_server_send_line(t.buf);
}

// The history count's oldest kept number.
uint64_t oldest_of(uint64_t total, uint64_t size) { return total >= size ? total - size : 0; }

// An "lba" given as a number or as hexadecimal text: 1 with *out set when present.
bool lba_filter(const char *line, int32_t *out) {
  char text[32];
  if (!json_get_str(line, "lba", text, sizeof text)) return false;
  const char *p = text;
  // The prefix is optional and the digits are read in base 16 either way, so "150" and "0x150"
  // both select sector 336. The lba_lo and lba_hi bounds of other commands go through json_get_int
  // instead.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  *out = (int32_t)std::strtol(p, nullptr, 16);
  return true;
}

// The newest-first walk of a history ring of CDROM_HISTORY_SIZE records in a reply of
// count x per + 256 bytes: numbers total - 1 down to the oldest kept, stopping once the text
// reaches count x per - lead or count records are printed; a slot holding another number is
// passed by. print(record, first) adds one record's text, false when it did not fit.
template <typename Rec, typename Print>
void history_walk(int id, const Rec *ring, uint64_t total, int count, size_t per, size_t lead, Print print) {
  // Records older than this have been overwritten in the ring. With 10 more records than the ring
  // holds, the oldest number left is 10.
  const uint64_t oldest = oldest_of(total, CDROM_HISTORY_SIZE);
  Text t;
  if (!t.alloc((size_t)count * per + 256, 32)) return debug_server_send_error(id, "oom");
  // Stopping short of the full size leaves the lead as room for a last record. Each caller picks
  // per and lead to suit the length of its own records.
  const size_t limit = (size_t)count * per - lead;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  // n runs one ahead of the record number, so the loop can end at 0 without an unsigned value
  // wrapping: with total 5 the records visited are 4, 3, 2, 1, 0. A null ring gives an empty list.
  for (uint64_t n = total; ring && n > oldest && emitted < count && t.len < limit; --n) {
    const Rec &r = ring[(n - 1) % CDROM_HISTORY_SIZE];
    if (r.seq != n - 1) continue;
    // The callback answers in three ways: 1 for a printed record, 0 for one that its filter passed
    // over, and negative when the text was full, which ends the walk.
    const int printed = print(t, r, emitted == 0);
    if (printed < 0) break;
    emitted += printed;
  }
  send_emitted(t, emitted);
}

void handle_cdrom_sector_history(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 64), 1, CDROM_HISTORY_SIZE);
  int32_t lba = 0;
  const bool filter = lba_filter(line, &lba);
  const CdromSectorRecord *ring = nullptr;
  const uint64_t total = cdrom_debug_get_sector_history(&ring);
  // With count 1 the text limit is 760 - 504 = 256, which the opening members stay below, so the
  // walk still reaches its first record.
  history_walk(id, ring, total, count, 760, 504, [&](Text &t, const CdromSectorRecord &r, bool first) {
    // Returning 0 keeps the record out of the count, so the walk goes on to older records until
    // enough of them match or the ring is exhausted.
    if (filter && r.lba != lba) return 0;
    char hex[2 * CDROM_SECTOR_CAPTURE + 1];
    // Clipped to the capture size, which bounds both the bytes read from the record and the hex
    // buffer sized from it.
    hex_bytes(hex, r.data, r.captured < (uint32_t)CDROM_SECTOR_CAPTURE ? r.captured : (uint32_t)CDROM_SECTOR_CAPTURE, false);
    return t.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                 "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                 "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                 "\"bytes_len\":%u,\"hex\":\"%s\"}",
                 sep(first), (unsigned long long)r.seq, r.lba, r.length, r.frame, r.mode_reg, r.have_raw,
                 r.header_mode, r.file, r.channel, r.submode, r.coding, r.entered_ring, r.decoded_xa, r.kept_out,
                 r.captured, hex)
               ? 1
               : -1;
  });
}

void handle_cdrom_sector_history_clear(int id, const char *) {
  cdrom_debug_clear_sector_history();
  ack(id);
}

// Two letters are known; any other value is shown as "unknown" instead of being treated as an
// error.
const char *command_kind(uint8_t k) { return k == 'C' ? "exec" : k == 'Q' ? "queued" : "unknown"; }

void handle_cdrom_command_history(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 128), 1, CDROM_HISTORY_SIZE);
  // A negative bound is open, so one side may be given alone. Both bounds are inclusive: frame_lo
  // 100 with frame_hi 100 selects that single frame.
  const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
  const CdromCommandRecord *ring = nullptr;
  const uint64_t total = cdrom_debug_get_command_history(&ring);
  history_walk(id, ring, total, count, 640, 384, [&](Text &t, const CdromCommandRecord &r, bool first) {
    if ((frame_lo >= 0 && (int32_t)r.frame < frame_lo) || (frame_hi >= 0 && (int32_t)r.frame > frame_hi)) return 0;
    // One parameter takes at most seven characters, a comma and "0xFF" with its quotes, so sixteen
    // fit in 16 * 7 characters and the NUL.
    char params[16 * 7 + 1] = "";
    size_t p = 0;
    // A count above 16 is cut to what the text buffer can hold; param_count in the reply still
    // shows the recorded number.
    const int np = r.param_count < 16 ? r.param_count : 16;
    for (int i = 0; i < np; ++i) p += (size_t)std::snprintf(params + p, sizeof params - p, "%s\"0x%02X\"", i ? "," : "", r.params[i]);
    return t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
                 "\"params\":[%s],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
                 "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],"
                 "\"read_cmd\":\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
                 "\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
                 sep(first), (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, command_kind(r.kind),
                 r.cmd, r.param_count, params, r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg,
                 r.seek_msf[0], r.seek_msf[1], r.seek_msf[2], r.read_msf[0], r.read_msf[1], r.read_msf[2],
                 r.read_cmd, r.reading, r.pending_cmd, r.pending_active, r.queued_cmd, r.queued_valid, r.func,
                 r.store_pc, r.i_stat)
               ? 1
               : -1;
  });
}

void handle_cdrom_command_history_clear(int id, const char *) {
  cdrom_debug_clear_command_history();
  ack(id);
}

const char *trace_kind(uint8_t k) {
  // Case matters here: 'A', 'F' and 'S' stand for something that was done, and 'a', 'f' and 's'
  // for the one that was skipped or masked.
  switch (k) {
  case 'A': return "xa_audio";
  case 'C': return "cmd";
  case 'D': return "dma";
  case 'F': return "fire_irq";
  case 'I': return "set_irq";
  case 'N': return "init";
  case 'O': return "overwrite";
  case 'R': return "read";
  case 'S': return "sector";
  case 'W': return "write";
  case 'X': return "xa_unsupported";
  case 'a': return "xa_skip";
  case 'f': return "irq_masked";
  case 's': return "sector_skip";
  default: return "unknown";
  }
}

void handle_cdrom_trace_dump(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 256), 1, CDROM_TRACE_SIZE);
  const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
  const CdromTraceRecord *ring = nullptr;
  const uint64_t total = cdrom_debug_get_trace(&ring);
  const uint64_t oldest = oldest_of(total, CDROM_TRACE_SIZE);
  uint64_t first = 0;
  // Begins count records before the end, but not before the oldest kept one: total 1000 and count
  // 256 start at 744. When count covers the total, nothing has been overwritten yet, as count is
  // at most the ring size, and 0 is right.
  if ((uint64_t)count < total) first = total - (uint64_t)count > oldest ? total - (uint64_t)count : oldest;
  Text t;
  if (!t.alloc((size_t)count * 360 + 256, 32)) return debug_server_send_error(id, "oom");
  const size_t limit = (size_t)count * 360 - 144;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  // Goes from old to new, the opposite of the sector and command histories, so a client reads the
  // trace in the order it happened.
  for (uint64_t n = first; ring && n < total; ++n) {
    if (t.len >= limit) break;
    const CdromTraceRecord &r = ring[n % CDROM_TRACE_SIZE];
    // The slot holds a record with another number, so it is not the one looked for and is passed
    // over.
    if (r.seq != n) continue;
    // The filter works inside the window chosen above. Records it rejects are not made up for with
    // older ones, so to reach an old frame the client must also ask for a large count.
    if ((frame_lo >= 0 && (int32_t)r.frame < frame_lo) || (frame_hi >= 0 && (int32_t)r.frame > frame_hi)) continue;
    if (!t.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
               "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
               "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
               "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
               "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
               "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
               sep(emitted == 0), (unsigned long long)r.seq, trace_kind(r.kind), (uint32_t)r.address,
               (uint32_t)r.value, r.extra, r.func, r.store_pc, r.frame, r.i_stat, r.index_reg, r.stat_reg,
               r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.param_count, r.response_read, r.response_count,
               r.slot_has_data, r.slot_pos, r.slot_size, r.pending_cmd, r.pending_active, r.pending_delay, r.reading,
               r.read_cmd, r.read_delay))
      break;
    ++emitted;
  }
  send_emitted(t, emitted);
}

void handle_cdrom_trace_clear(int id, const char *) {
  cdrom_debug_clear_trace();
  ack(id);
}

void handle_cdrom_timing_dump(int id, const char *line) {
  const int tail = clamp(json_get_int(line, "tail", 1024), 1, 4096);
  const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
  const uint64_t total = cdrom_timing_total();
  // The reply goes out in pieces, one record at a time, and needs no buffer for the whole list.
  // The total is therefore sent before it is known how many records pass the filter.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  bool first = true;
  for (uint64_t s = total > (uint64_t)tail ? total - (uint64_t)tail : 0; s < total; ++s) {
    CdromTimingRecord r;
    // A number whose record cannot be fetched is left out, so gaps in "seq" are possible.
    if (!cdrom_timing_record(s, &r)) continue;
    if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
    // The last six members are bits 0 to 5 of flags, in the order printed. A value of 0x13 has
    // bits 0, 1 and 4 set and shows data, dma and irq_armed as 1.
    debug_server_send_fmt("%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                          "\"intc\":%llu,\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,"
                          "\"intc_seen\":%u}",
                          sep(first), (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.scheduled_cycle,
                          (unsigned long long)r.sector_cycle, (unsigned long long)r.armed_cycle,
                          (unsigned long long)r.exposed_cycle, r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u,
                          (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
    // Cleared only once a record has been printed; a test on the loop index would put a comma
    // first whenever the opening records are skipped.
    first = false;
  }
  debug_server_send_line("]}\n");
}

void handle_cdrom_timing(int id, const char *line) {
  // The reset comes before the figures are read, so a request with reset shows the state after
  // clearing, not the figures it discarded.
  if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
  char members[2048] = "";
  cdrom_timing_stats_json(members, sizeof members);
  send_members(id, members, true);
}

void handle_cd_read_log(int id, const char *line) {
  const int tail = json_get_int(line, "tail", 256);
  const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
  const int max_entries = json_get_int(line, "max_entries", 65536);
  const uint32_t total = cd_dma_log_get_total();
  // No more than the log's slots can still be held, however large the total. Starting at total - n
  // below then gives the newest n records, oldest first.
  uint32_t n = total < CD_DMA_LOG_SLOTS ? total : CD_DMA_LOG_SLOTS;
  if ((uint32_t)tail < n) n = (uint32_t)tail;  // a negative tail counts as unlimited
  // "count" is the number of records examined. It is sent before the loop, so filtered or empty
  // records make the list shorter than this number.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, (int)n);
  int printed = 0;
  for (uint32_t i = total - n; i < total; ++i) {
    int32_t lba = -1;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(i, &lba, &dest, &size);
    // An entry that still has the -1 set above, or was logged with a negative sector, is not a
    // usable read and is left out.
    if (lba < 0) continue;
    // Tested before the range filter and against printed records alone, so rejected records do not
    // use up the allowance. A max_entries of 0 or less gives an empty list.
    if (printed >= max_entries) break;
    if ((lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) continue;
    debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", sep(printed == 0), lba, dest, size);
    ++printed;
  }
  debug_server_send_line("]}\n");
}

void handle_cdrom_bursts(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 32), 1, 128);
  std::vector<CdromBurst> bursts((size_t)count);
  // n is how many bursts were filled in and can be below count; the total beside it in the reply
  // comes from a separate call.
  const int n = cdrom_get_bursts(bursts.data(), count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                        cdrom_get_burst_total(), (int)cdrom_get_instant_rate());
  for (int i = 0; i < n; ++i) {
    const CdromBurst &b = bursts[i];
    // Both end frames belong to the burst, hence the plus one: frames 100 to 104 are 5 frames. A
    // burst within a single frame counts as 1.
    debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                          "\"rate\":%u,\"divisor\":%u}",
                          sep(i == 0), b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                          (unsigned long long)(b.last_tick - b.first_tick), b.sectors, b.rate, b.divisor);
  }
  debug_server_send_line("]}\n");
}

void handle_cdrom_instant_rate(int id, const char *line) {
  const int n = json_get_int(line, "n", 0);
  // Without "n", or with 0 or a negative number, the command only reports. The reply reads the
  // rate back from the drive, so it shows the value in force, not the one requested.
  if (n > 0) cdrom_set_instant_rate(n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, (int)cdrom_get_instant_rate());
}

void handle_cd_overwrite(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,"
                        "\"frame\":%u},\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                        id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
                        g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
                        g_cd_overwrite_last_frame);
}

// ---- load acceleration ----------------------------------------------------------------------

void handle_turbo_loads(int id, const char *line) {
  const DebugHostState &h = host();
  int v = 0;
  // The pointer is tested first, so a host without this switch is left alone and the reply shows
  // it as 0. The new value is written directly into the host's variable.
  if (h.turbo_loads_enabled && switch_value(line, "n", &v)) *h.turbo_loads_enabled = v;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                        "\"turbo_frames\":%llu}\n",
                        id, host_int(h.turbo_loads_enabled), cdrom_load_in_progress(), fntrace_is_game_started(),
                        host_u64(h.turbo_loads_frames));
}

void handle_turbo_audio_sink(int id, const char *line) {
  const DebugHostState &h = host();
  int v = 0;
  // Works like turbo_loads on a different switch. "active" comes from a separate host variable, so
  // it can differ from "enabled" in the same reply.
  if (h.turbo_audio_sink_enabled && switch_value(line, "n", &v)) *h.turbo_audio_sink_enabled = v;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                        host_int(h.turbo_audio_sink_enabled), host_int(h.turbo_audio_sink_active),
                        host_u64(h.turbo_audio_sink_frames));
}

void handle_load_transitions(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 128), 1, 512);
  const DebugHostState &h = host();
  // Both callbacks must be there. If either is missing the total is 0 and the loop below does not
  // run, which is what keeps it from calling a null load_transition_get.
  const uint64_t total = h.load_transition_total && h.load_transition_get ? h.load_transition_total() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
  bool first = true;
  // Takes the newest count edges in rising order: with total 600 and count 128 these are 472 to
  // 599. A total below count starts at 0 instead of letting the subtraction wrap.
  for (uint64_t s = total > (uint64_t)count ? total - (uint64_t)count : 0; s < total; ++s) {
    DebugLoadTransition e;
    if (!h.load_transition_get(s, &e)) continue;
    debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                          "\"load_run\":%u}",
                          sep(first), (unsigned long long)s, e.frame, e.host_ms, e.read, e.load, e.turbo, e.load_run);
    first = false;
  }
  debug_server_send_line("]}\n");
}

void handle_warm_cd_route(int id, const char *line) {
  int on = 0;
  // The switch is applied before the figures are fetched, so the reply already reflects it.
  // Without a valid "enable" the command is a plain query.
  if (switch_value(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
  char members[512] = "";
  cdrom_warm_route_stats_json(members, sizeof members);
  send_members(id, members, true);
}

void handle_vsync_query_hle(int id, const char *line) {
  int on = 0;
  // Three independent switches share one variable; that works because each use comes right after a
  // switch_value that returned true. A request may set any mix of them, and missing keys leave
  // their switches as they are.
  if (switch_value(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
  if (switch_value(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
  if (switch_value(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
  char members[512] = "";
  psx_vsync_query_hle_stats_json(members, sizeof members);
  send_members(id, members, false);
}

void handle_data_shards(int id, const char *line) {
  int on = 0;
  // Follows the same pattern as warm_cd_route: set if asked, then report. The members buffer is
  // larger, and the reply has no trailing newline.
  if (switch_value(line, "enable", &on)) ds_set_enabled(on);
  char members[1024] = "";
  ds_stats_json(members, sizeof members);
  send_members(id, members, false);
}

// ---- the SPU ------------------------------------------------------------------------------

constexpr uint32_t kVoices = 0xFFFFFFu, kSpuAddr = 0xFFFFFu;

void handle_spu_status(int id, const char *) {
  SpuDebugInfo d;
  spu_debug_info(&d);
  SpuGlobalState g;
  spu_get_global_state(&g);
  // The figures come from two calls, d for the mixer and the CD input and g for the global
  // registers. Masks cut voice sets to 24 bits and addresses to 20, so they fit the six and five
  // hex digits printed.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,"
      "\"cd_l\":%d,\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,"
      "\"last_peak\":%d,\"peak\":%d,\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,"
      "\"cd_underflow_frames\":%llu,\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
      "\"irq_flag\":%u,\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\","
      "\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\","
      "\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
      id, d.ctrl & 0xFFFFu, d.active_mask & kVoices, d.main_l, d.main_r, (int16_t)d.cd_l, (int16_t)d.cd_r,
      d.key_on_count, (unsigned long long)d.render_frames, (unsigned long long)d.nonzero_frames, (int32_t)d.last_peak,
      (int32_t)d.peak, d.cd_frames, (unsigned long long)d.cd_push_frames, (unsigned long long)d.cd_overflow_frames,
      (unsigned long long)d.cd_underflow_frames, g.pmon & kVoices, g.non & kVoices, g.eon & kVoices, g.endx & kVoices,
      g.irq_flag, g.irq_addr & kSpuAddr, g.reverb_on, g.reverb_mbase & kSpuAddr, g.reverb_cur & kSpuAddr,
      g.capture_pos & 0xFFFu, g.noise_lfsr, g.sweep_l_mask & kVoices, g.sweep_r_mask & kVoices, g.sweep_main);
}

void handle_spu_voices(int id, const char *) {
  Text t;
  // One fixed buffer takes the whole reply, since the number of voices is constant at 24. A member
  // added to the voice text counts 24 times against this size.
  if (!t.alloc(16 * 1024, 8)) return alloc_failed(id);
  SpuGlobalState g;
  spu_get_global_state(&g);
  t.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
        "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"active_mask\":\"0x%06X\",\"voices\":[",
        id, g.ctrl, g.main_l, g.main_r, g.kon & kVoices, g.koff & kVoices, g.pmon & kVoices, g.non & kVoices,
        g.eon & kVoices, g.endx & kVoices, g.active_mask & kVoices);
  for (int v = 0; v < 24; ++v) {
    SpuVoiceState s;
    spu_get_voice_state(v, &s);
    // start and loop are registers in units of 8 bytes and are scaled to byte addresses: 0x0200
    // prints as 0x01000. cur_addr and repeat_addr are printed unscaled, so the four can be
    // compared.
    t.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
          "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
          "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,"
          "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
          sep(v == 0), v, (int32_t)s.active, s.vol_l, s.vol_r, s.pitch, (uint32_t)s.start * 8u, (uint32_t)s.loop * 8u,
          s.adsr_lo, s.adsr_hi, s.cur_addr & kSpuAddr, s.repeat_addr & kSpuAddr, s.flags, s.sample_idx, s.phase,
          s.env, s.env_phase, s.vol_cur_l, s.vol_cur_r);
  }
  t.close("]}");
  // Sent through "%s" so that a percent sign in the finished text could not be taken for a format.
  debug_server_send_fmt("%s", t.buf);
}

void handle_spu_ram(int id, const char *line) {
  const int addr = json_get_int(line, "addr", 0);
  const int len = clamp(json_get_int(line, "len", 16), 1, 4096);
  std::vector<uint8_t> bytes((size_t)len);
  // Sound RAM is 512 KB, so 0x7FFFF is its last byte. The cast turns a negative address into a
  // large one, and the same test rejects it; the reply then has len 0 and empty hex.
  const uint32_t n = (uint32_t)addr > 0x7FFFFu ? 0 : spu_ram_peek((uint32_t)addr, bytes.data(), (uint32_t)len);
  std::vector<char> hex(2 * (size_t)n + 1);
  hex_bytes(hex.data(), bytes.data(), n, true);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, (uint32_t)addr,
                        n, hex.data());
}

const char *spu_event_kind(uint8_t k) {
  // Indexed by the event's kind, so the order must match the numbers the SPU records. 0 and
  // anything above 5 read as "?".
  static const char *const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
  return k <= 5 ? names[k] : "?";
}

void handle_spu_events(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 256), 1, 4096);
  std::vector<SpuEvent> ev((size_t)count);
  const uint32_t n = spu_event_get(ev.data(), (uint32_t)count);
  Text t;
  // The extra 256 bytes hold the opening members, so an empty list still has room for its reply.
  if (!t.alloc(((size_t)n + 1) * 256, 8)) return alloc_failed(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (unsigned long long)spu_event_total(),
        n);
  for (uint32_t i = 0; i < n; ++i) {
    const SpuEvent &e = ev[i];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
          "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
          sep(i == 0), (unsigned long long)e.seq, e.frame, spu_event_kind(e.kind), e.v, e.pitch, e.addr & kSpuAddr,
          e.adsr_lo, e.adsr_hi, e.vol_l, e.vol_r);
  }
  t.close("]}");
  debug_server_send_fmt("%s", t.buf);
}

void handle_spu_events_reset(int id, const char *) {
  spu_event_reset();
  ack_nl(id);
}

// ---- the audio trace ----------------------------------------------------------------------

void handle_audio_stats(int id, const char *) {
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  // The position is the tap number that audio_wav takes as "tap": 0 for spu_out, 1 for cd_in, 2
  // for host.
  static const char *const names[3] = {"spu_out", "cd_in", "host"};
  char taps[3][256];
  for (int i = 0; i < 3; ++i)
    std::snprintf(taps[i], sizeof taps[i],
                  "{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                  names[i], (unsigned long long)s.frames[i], (unsigned long long)s.nonzero[i],
                  (unsigned long long)s.audible[i], s.peak[i], (uint32_t)audio_trace_tap_rate((uint32_t)i));
  // These are the answers when the host offers no audio_out_stats: inactive, "legacy-push", 44100
  // Hz and zeros. A host that has the callback gets pointers to them and may overwrite them.
  double fill_ms = 0, target_ms = 0, correction = 0;
  uint64_t underruns = 0, overflows = 0;
  int legacy = 1, host_rate = 44100;
  const DebugHostState &h = host();
  const int active = h.audio_out_stats
                         ? h.audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy,
                                             &host_rate)
                         : 0;
  // "underruns" appears twice: the outer one comes from the audio trace, the one inside "out" from
  // the host's output, and the two need not agree.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"taps\":[%s,%s,%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
      "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
      "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,"
      "\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f}}",
      id, taps[0], taps[1], taps[2], (unsigned long long)s.pump_calls, (unsigned long long)s.pump_skips,
      (unsigned long long)s.underruns, s.queue_hiwater, s.queue_lowater, (unsigned long long)s.mutes,
      (unsigned long long)s.unmutes, (unsigned long long)s.events_total, active, legacy ? "legacy-push" : "bridge-pull",
      host_rate, fill_ms, target_ms, (unsigned long long)underruns, (unsigned long long)overflows, correction);
}

void handle_audio_wav(int id, const char *line) {
  char path[512];
  if (!json_get_str(line, "path", path, sizeof path))
    return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"missing path\"}", id);
  const int tap = json_get_int(line, "tap", 0);
  char text[32];
  // Read as text because a 64-bit position may not fit an int. Base 0 accepts decimal and
  // 0x-prefixed hex, and reads a leading 0 as octal. A missing start is passed on as -1.
  const int64_t start = json_get_str(line, "start", text, sizeof text) ? (int64_t)std::strtoll(text, nullptr, 0) : -1;
  // A missing count is passed on as 0. The text buffer is shared with start, whose value has
  // already been converted by then.
  const uint64_t count = json_get_str(line, "count", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
  // The file goes only to a bare name in the working folder.
  const int64_t frames = debug_file_name_ok(path) ? audio_trace_dump_wav((uint32_t)tap, path, start, count) : -1;
  // A refused file name gives the same -1 as a failed dump, so the client gets one message for
  // both and nothing is written for a refused name.
  if (frames < 0)
    return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}", id);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                        (long long)frames, (uint32_t)audio_trace_tap_rate((uint32_t)tap),
                        (unsigned long long)audio_trace_tap_total((uint32_t)tap));
}

const char *audio_event_kind(uint16_t k) {
  // Eleven names for kinds 0 to 10; a new kind needs a name at its own index here and a higher
  // bound in the test below, or it prints as "?".
  static const char *const names[] = {"?",      "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
  return k <= 10 ? names[k] : "?";
}

void handle_audio_events(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 256), 1, 8192);
  std::vector<AudioTraceEvent> ev((size_t)count);
  const uint32_t n = audio_trace_events_get(ev.data(), (uint32_t)count);
  Text t;
  // Sized from the n events fetched, not from the count requested: 192 bytes for each and 256 for
  // the opening members.
  if (!t.alloc((size_t)n * 192 + 256, 8)) return alloc_failed(id);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
        (unsigned long long)audio_trace_events_total(), n);
  for (uint32_t i = 0; i < n; ++i) {
    const AudioTraceEvent &e = ev[i];
    // What a and b mean depends on the kind, so they are printed as plain hex and left for the
    // client to interpret.
    t.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", sep(i == 0),
          (unsigned long long)e.seq, (unsigned long long)e.smp, e.frame, audio_event_kind(e.kind), (uint32_t)e.a, e.b);
  }
  t.close("]}");
  debug_server_send_fmt("%s", t.buf);
}

}  // namespace

// Pairs of command name and handler. The null pair marks the end, as the array carries no length,
// so new commands go above it. The extern "C" also gives the const array external linkage, which
// C++ would otherwise not do at namespace scope.
extern "C" const DebugCommand g_debug_cdrom_audio_commands[] = {
    {"data_shards", handle_data_shards},
    {"vsync_query_hle", handle_vsync_query_hle},
    {"warm_cd_route", handle_warm_cd_route},
    {"cdrom_state", handle_cdrom_state},
    {"cdrom_sector_dump", handle_cdrom_sector_dump},
    {"cdrom_sector_history", handle_cdrom_sector_history},
    {"cdrom_sector_history_clear", handle_cdrom_sector_history_clear},
    {"cdrom_command_history", handle_cdrom_command_history},
    {"cdrom_command_history_clear", handle_cdrom_command_history_clear},
    {"cdrom_trace_dump", handle_cdrom_trace_dump},
    {"cdrom_trace_clear", handle_cdrom_trace_clear},
    {"spu_status", handle_spu_status},
    {"spu_voices", handle_spu_voices},
    {"spu_ram", handle_spu_ram},
    {"spu_events", handle_spu_events},
    {"spu_events_reset", handle_spu_events_reset},
    {"audio_stats", handle_audio_stats},
    {"audio_wav", handle_audio_wav},
    {"audio_events", handle_audio_events},
    {"cdrom_timing_dump", handle_cdrom_timing_dump},
    {"cd_read_log", handle_cd_read_log},
    {"cdrom_instant_rate", handle_cdrom_instant_rate},
    {"cd_overwrite", handle_cd_overwrite},
    {"cdrom_bursts", handle_cdrom_bursts},
    {"cdrom_timing", handle_cdrom_timing},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"load_transitions", handle_load_transitions},
    {nullptr, nullptr},
};
