// The debug server's hardware commands: the interrupt controller and status register, VBlank
// counts, the time to the next device event, the root counters, the interrupt-context ring, DMA
// state and traces, the watched RAM word, the GTE registers and rings, and the parity trace,
// device-event trace and hardware event ring.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdrom/cdrom.h"
#include "core/bus/memory.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/dma/dma.h"
#include "core/gte/gte_adjust.h"
#include "core/irq/interrupts.h"
#include "core/sio/sio.h"
#include "core/timers/timers.h"
#include "debug/debug_cmd_devices.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "debug/debug_server_cmd.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/parity_trace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"

using namespace debugtext;

namespace {

// Answers debug requests about the emulated hardware: each handler gets the request id and the
// request's raw text, reads optional arguments from it, turns the asked state into JSON and sends
// one reply. The ring dumps share a scheme: a running total of records gives a range of sequence
// numbers, a number maps to its slot by remainder, and the loop stops while the buffer still has
// room to finish. The reset, arm and clear commands act on the recorders; the others report. The
// server reaches the handlers through the table at the end, which pairs command names with
// functions.
constexpr size_t kBigText = 12u * 1024 * 1024;

// ---- interrupts and timers ----------------------------------------------------------------

void handle_irq_state(int id, const char *) {
  // Without a CPU the status register is reported as 0 and the reply is still ok, so zeros in
  // cop0_sr, IEc, IM2 and BEV can also mean that no CPU is attached. The three flags are bits 0,
  // 10 and 22: 0x00400401 sets all three, 0x00000401 leaves BEV at 0.
  const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
  // pending is worked out here and holds the requests that are both raised and enabled: i_stat
  // 0x05 with i_mask 0x04 gives 0x04. Whether the CPU would take them depends on IEc and IM2 as
  // well.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                        "\"cop0_sr\":\"0x%08X\",\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                        id, i_stat, i_mask, i_stat & i_mask, sr, (int)(sr & 1u), (int)((sr >> 10) & 1u),
                        (int)((sr >> 22) & 1u), dma_get_dpcr(), dma_get_dicr());
}

void handle_vblank_rate(int id, const char *) {
  int32_t dmin = 0, dmax = 0, dcnt = 0;
  gpu_get_draw_offset_stats(&dmin, &dmax, &dcnt);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                        "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%u}",
                        id, (unsigned long long)g_vblank_raise_count, (unsigned long long)g_vblank_deliver_count,
                        (unsigned long long)g_pollhack_vblank_count, dmin, dmax, (uint32_t)dcnt);
}

void handle_cycles_to_next_event(int id, const char *) {
  // The mask is read once, so the printed i_mask and the four device figures belong to the same
  // value. cycles_to_next_event takes no mask from here.
  const uint32_t mask = i_mask;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                        "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                        id, i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
                        dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_timers_state(int id, const char *) {
  uint16_t count[3], target[3];
  uint32_t mode[3], latch[3], frac[3];
  timers_get_snapshot(count, mode, target, latch, frac);
  // An entry at full width stays under 100 characters, so 160 bytes hold it. The mode is cut to
  // its low 16 bits because %04X sets a least width, not a greatest one.
  char ch[3][160];
  for (int i = 0; i < 3; ++i)
    std::snprintf(ch[i], sizeof ch[i],
                  "{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,\"frac\":%u}", i,
                  count[i], mode[i] & 0xFFFFu, target[i], (int)latch[i], frac[i]);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"timers\":[%s,%s,%s]}", id, ch[0], ch[1], ch[2]);
}

// Sends the newest records of the interrupt-context ring, oldest first. The window is chosen
// before the frame bounds are applied, so a frame filter thins out the window and does not reach
// further back: total 1000 with count 128 looks at records 872 to 999, whatever the bounds. A
// negative bound switches that side off.
void handle_irqctx_ring(int id, const char *line) {
  const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 128), 1, (int)IRQCTX_RING_SIZE);
  const uint64_t total = g_irqctx_seq;
  // n is held to total because a young ring has fewer records than were asked for; total - n is
  // unsigned and would wrap round to a huge start.
  uint64_t n = count < total ? count : total;
  if (n > IRQCTX_RING_SIZE) n = IRQCTX_RING_SIZE;
  Text t;
  if (!t.alloc((size_t)n * 410 + 512, 0)) return debug_server_send_error(id, "oom");
  // The loop plans for 410 bytes a record. The 512 bytes allocated beyond this limit take the
  // entry that starts just under it and the closing text.
  const size_t limit = (size_t)n * 410;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int emitted = 0;
  for (uint64_t s = total - n; s < total && t.len < limit; ++s) {
    const IrqCtxRecord &r = g_irqctx_ring[s % IRQCTX_RING_SIZE];
    // Dropped records do not raise emitted, so the first record that is kept gets no comma even
    // when others were skipped before it.
    if ((frame_lo >= 0 && (int32_t)r.frame < frame_lo) || (frame_hi >= 0 && (int32_t)r.frame > frame_hi)) continue;
    // Several reply keys differ from the field names: d44 is probe, cdrom_active is cdrom_dma,
    // take_pc is latched_pc, redirects is restores and pump_site is resume_site. The values are
    // matched to the keys by position alone, so a new key needs its value at the same place in the
    // list.
    if (!t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
               "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
               "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
               "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
               "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
               "\"pump_site\":%u}",
               sep(emitted == 0), (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, r.vblank_pending,
               r.probe, r.cdrom_dma, (int32_t)r.dma_depth, r.sr, r.i_stat, r.i_mask, r.latched_pc, r.epc, r.exit_pc,
               r.exit_reason, r.same_thread, r.restored, r.v0_exit, r.v0_entry, r.v1_exit, r.v1_entry, r.ra_exit,
               r.ra_entry, r.restores, r.sp_entry, r.resume_site))
      break;
    ++emitted;
  }
  send_emitted(t, emitted);
}

// ---- DMA ----------------------------------------------------------------------------------

void handle_dma_state(int id, const char *) {
  DmaDebugState s{};
  dma_debug_get_state(&s);
  char buf[2048];
  int len = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[",
                          id, s.dpcr, s.dicr);
  for (int ch = 0; ch < 7; ++ch) {
    const DmaDebugChannel &c = s.ch[ch];
    len += std::snprintf(buf + len, sizeof buf - (size_t)len,
                         "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                         "\"remaining_words\":%u,\"cycles_accum\":%u}",
                         sep(ch == 0), ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum);
    // snprintf returns the length it wanted, so len has to stay below the buffer size or the next
    // size - len would wrap. Going on at 1855 or less leaves at least 193 bytes, and a full-width
    // entry takes 143.
    if (len > 1855) break;
  }
  std::snprintf(buf + len, sizeof buf - (size_t)len, "]}");
  debug_server_send_line(buf);
}

// The record keeps its kind as a character code in a number; a code other than the three, zero
// included, reads as unknown.
const char *dma_kind(uint32_t k) { return k == 'S' ? "start" : k == 'W' ? "write" : k == 'C' ? "complete" : "unknown"; }

void handle_dma_trace_dump(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 256), 1, (int)DMA_TRACE_SLOTS);
  const DmaTraceRecord *ring = nullptr;
  const uint64_t total = dma_debug_get_trace(&ring);
  const uint64_t oldest = total > DMA_TRACE_SLOTS ? total - DMA_TRACE_SLOTS : 0;
  uint64_t start = 0;
  // Since count is held to the slot number, the start does not fall before the oldest record still
  // in the ring. Total 1000 with count 256 starts at 744; total 100 with count 256 starts at 0.
  if (count < total) start = total - count > oldest ? total - count : oldest;
  Text t;
  if (!t.alloc((size_t)count * 512 + 256, 0)) return debug_server_send_error(id, "oom");
  // The limit lies 512 bytes below the allocation, so an entry that starts just under it has that
  // much room. For count 1 these are 256 and 768 bytes.
  const size_t limit = (size_t)count * 512 - 256;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  int emitted = 0;
  // A null ring gives a valid reply with no entries.
  for (uint64_t s = start; ring && s < total && t.len < limit; ++s) {
    // The mask stands in for a remainder, which works only while DMA_TRACE_SLOTS is a power of
    // two. The number stored in the record is then compared with s, so a slot holding some other
    // record is skipped and not reported as this one.
    const DmaTraceRecord &r = ring[s & (DMA_TRACE_SLOTS - 1)];
    if (r.seq != s) continue;
    if (!t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
               "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
               "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\",\"func\":\"0x%08X\","
               "\"pc\":\"0x%08X\"}",
               sep(emitted == 0), (unsigned long long)r.seq, r.frame, dma_kind(r.kind), r.channel, r.words, r.madr,
               r.bcr, r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.i_stat_before, r.i_stat_after, r.func, r.pc))
      break;
    ++emitted;
  }
  send_emitted(t, emitted);
}

void handle_dma_trace_clear(int id, const char *) {
  dma_debug_clear_trace();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Scans in one of two ways. Without newest it starts at the oldest record held and stops after
// count matches, so a frame filter can search the ring from its beginning. With newest it starts
// count records before the end and the filter thins out that window: total 1000 with count 100
// looks at records 900 to 999.
void handle_dma_cdrom_history(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 256), 1, (int)DMA_CDHIST_SLOTS);
  const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  const DmaCdromHistoryRecord *ring = nullptr;
  const uint64_t total = dma_debug_get_cdrom_history(&ring);
  const uint64_t oldest = total > DMA_CDHIST_SLOTS ? total - DMA_CDHIST_SLOTS : 0;
  uint64_t start = oldest;
  if (newest) start = count >= total ? 0 : (total - count > oldest ? total - count : oldest);
  // 1152 bytes are planned for a record, and the limit lies the same distance below the size, so
  // an entry begun just under it can still grow by that much. For count 1 the size is 1408 and the
  // limit 256.
  const size_t size = (size_t)count * 1152 + 256, limit = (size_t)count * 1152 - 896;
  std::vector<char> buf(size);
  size_t len = (size_t)std::snprintf(buf.data(), size, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[",
                                     id, (unsigned long long)total, (unsigned long long)oldest);
  uint64_t emitted = 0;
  for (uint64_t s = start; ring && s < total && len < limit && emitted < count; ++s) {
    const DmaCdromHistoryRecord &r = ring[s & (DMA_CDHIST_SLOTS - 1)];
    if (r.seq != s) continue;
    if ((frame_lo >= 0 && (int32_t)r.frame_start < frame_lo) || (frame_hi >= 0 && (int32_t)r.frame_start > frame_hi))
      continue;
    // The entry is written in pieces because it holds two lists. This piece ends on the key
    // first_words, append_word_array adds the list and moves len on through its pointer, and the
    // last piece closes the brace. Changing their order breaks the JSON.
    len += (size_t)std::snprintf(
        buf.data() + len, size - len,
        "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
        "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
        "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
        "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,"
        "\"completed\":%u,\"first_words\":",
        sep(emitted == 0), (unsigned long long)r.seq, r.frame_start, r.frame_end, r.start_addr, r.final_addr,
        r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end, r.i_stat_start,
        r.i_stat_end, r.func, r.pc, r.lba, r.sector_size, r.sector_read_pos_start, r.sector_read_pos_end, r.mode,
        r.sector_available_start, r.sector_available_end, r.completed);
    // The stored count is held to DMA_CDHIST_WORDS before it serves as a length, so a larger one
    // cannot carry the read past that many words.
    append_word_array(buf.data(), size, &len, r.first_words, r.first_count < DMA_CDHIST_WORDS ? r.first_count : DMA_CDHIST_WORDS);
    len += (size_t)std::snprintf(buf.data() + len, size - len, ",\"last_words\":");
    append_word_array(buf.data(), size, &len, r.last_words, r.last_count < DMA_CDHIST_WORDS ? r.last_count : DMA_CDHIST_WORDS);
    len += (size_t)std::snprintf(buf.data() + len, size - len, "}");
    ++emitted;
  }
  std::snprintf(buf.data() + len, size - len, "],\"emitted\":%d}", (int)emitted);
  debug_server_send_line(buf.data());
}

void handle_d44_ring(int id, const char *) {
  const uint64_t total = g_d44_seq, n = total < WORD_WATCH_SIZE ? total : WORD_WATCH_SIZE;
  char buf[8192];
  size_t len = (size_t)std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id,
                                     (unsigned long long)total);
  // Entries run from oldest to newest, so if the text fills up it is the newest ones that are left
  // out. Going on at 7935 or less leaves at least 257 bytes, and a full-width entry takes about
  // 200.
  for (uint64_t s = total - n; s < total && len <= 7935; ++s) {
    const WordWatchEntry &e = g_d44_ring[s % WORD_WATCH_SIZE];
    // No record is skipped in this loop, so the first entry can be told by its number, s == total
    // - n. The loops that filter have to test their emitted count for the comma.
    len += (size_t)std::snprintf(buf + len, sizeof buf - len,
                                 "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                                 "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                                 sep(s == total - n), (unsigned long long)e.seq, e.frame, e.old_value, e.new_value,
                                 e.store_pc, e.dma_depth, e.dma_channel, e.dma_madr, e.dma_bcr);
  }
  std::snprintf(buf + len, sizeof buf - len, "]}");
  debug_server_send_line(buf);
}

// ---- the GTE ----------------------------------------------------------------------------------

void handle_gte_state(int id, const char *) {
  if (!debug_cpu_ptr) return debug_server_send_error(id, "no cpu");
  // The 64 registers take 13 characters each, 832 together, so the reply fits without a length
  // check. Adding further arrays means working this out again.
  char buf[2048];
  size_t len = (size_t)std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id,
                                     (unsigned long long)gte_get_exec_count());
  for (int i = 0; i < 32; ++i)
    len += (size_t)std::snprintf(buf + len, sizeof buf - len, "%s\"0x%08X\"", sep(i == 0), debug_cpu_ptr->gte_ctrl[i]);
  len += (size_t)std::snprintf(buf + len, sizeof buf - len, "],\"gte_data\":[");
  for (int i = 0; i < 32; ++i)
    len += (size_t)std::snprintf(buf + len, sizeof buf - len, "%s\"0x%08X\"", sep(i == 0), debug_cpu_ptr->gte_data[i]);
  std::snprintf(buf + len, sizeof buf - len, "]}");
  debug_server_send_line(buf);
}

// A GTE dump: the entries text (entry_bytes) from fill, which returns how many it wrote, then
// the reply (reply_bytes) from the format with the id, total, that number and the text (the
// total left out where the format has none). Both buffers are taken before anything is written.
template <typename Fill>
void gte_dump(int id, size_t entry_bytes, size_t reply_bytes, Fill fill, const char *fmt, unsigned long long total,
              int offset = -1) {
  // calloc zeroes both buffers, so entries is an ended, empty string even when fill writes
  // nothing. Both outcomes run into the two frees at the end, and free accepts null, so one failed
  // allocation does not leak the other.
  char *entries = (char *)std::calloc(1, entry_bytes), *reply = (char *)std::calloc(1, reply_bytes);
  if (entries && reply) {
    const int n = fill(entries, entry_bytes);
    // The branch decides which values follow the format: id, total, n, offset, text; or id, total,
    // n, text; or id, n, text. The caller's format must have the matching places, because it
    // arrives as a run-time string and a mismatch would read the wrong arguments. A total of ~0ull
    // means that the format has no place for one.
    if (offset >= 0) std::snprintf(reply, reply_bytes, fmt, id, total, n, offset, entries);
    else if (total != ~0ull) std::snprintf(reply, reply_bytes, fmt, id, total, n, entries);
    else std::snprintf(reply, reply_bytes, fmt, id, n, entries);
    debug_server_send_line(reply);
  } else {
    debug_server_send_error(id, "oom");
  }
  std::free(entries);
  std::free(reply);
}

void handle_gte_ring_dump(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 64), 1, 512);
  (void)json_get_int(line, "newest", 1);
  (void)json_get_int(line, "frame", -1);
  // The writer gets 720 bytes a record, and the reply gets 256 more than the entries for the text
  // around them: count 64 gives 46336 and 46592 bytes.
  gte_dump(id, (size_t)count * 720 + 256, (size_t)count * 720 + 512,
           [&](char *buf, size_t size) { return gte_rtp_ring_dump_json(buf, size, count); },
           "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", gte_rtp_ring_total());
}

void handle_gte_intpl_dump(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 64), 1, 512);
  (void)json_get_int(line, "newest", 1);
  (void)json_get_int(line, "frame", -1);
  const int offset = json_get_int(line, "offset", 0);
  // gte_dump takes a negative offset to mean that the format has none, so a negative request value
  // is raised to 0 here. Passed on as it is, it would select a shorter argument list than this
  // format needs.
  gte_dump(id, (size_t)count * 420 + 256, (size_t)count * 420 + 512,
           [&](char *buf, size_t size) { return gte_intpl_ring_dump_json(buf, size, count); },
           "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}",
           gte_intpl_ring_total(), offset < 0 ? 0 : offset);
}

void handle_gte_frame_stats(int id, const char *line) {
  const int frames = clamp(json_get_int(line, "frames", 120), 1, 512);
  // frames reaches the writer only as buffer space: 120 frames make 11776 bytes for the entries.
  // The ~0ull picks the argument list without a total, to suit the format.
  gte_dump(id, (size_t)frames * 96 + 256, (size_t)frames * 96 + 384,
           [](char *buf, size_t size) { return gte_fstat_dump_json(buf, size); },
           "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", ~0ull);
}

void handle_gte_latch_dump(int id, const char *line) {
  // The greatest count is 256, half that of the other GTE dumps, which keeps the entries buffer at
  // 184576 bytes or less.
  const int count = clamp(json_get_int(line, "count", 64), 1, 256);
  gte_dump(id, (size_t)count * 720 + 256, (size_t)count * 720 + 384,
           [&](char *buf, size_t size) { return gte_latch_dump_json(buf, size, count); },
           "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", gte_latch_total());
}

// ---- parity and device traces -----------------------------------------------------------------

void handle_parity_ctl(int id, const char *line) {
  // The reset comes before the arming, so a request with both starts recording into a fresh trace.
  // An arm value other than 0 or 1, or none, leaves the switch alone, which makes a request
  // without arguments a plain status query.
  if (json_get_int(line, "reset", 0) != 0) parity_trace_reset();
  const int arm = json_get_int(line, "arm", -1);
  if (arm == 0 || arm == 1) parity_trace_arm(arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                        parity_trace_is_armed(), parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
}

// Tells whether b merely repeats a. Both must be dispatch records with the same epc, state and w
// words; differences in frame, cycle, pc, ra, sp or the other fields do not end a run, so those
// details of the earlier records are lost when runs are merged.
bool same_run(const ParityRecord &a, const ParityRecord &b) {
  return a.kind == PARITY_DISPATCH && b.kind == a.kind && b.epc == a.epc && b.state == a.state &&
         std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

void handle_parity_dump(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", (int)PARITY_TRACE_SIZE), 1, (int)PARITY_TRACE_SIZE);
  const bool transitions = json_get_int(line, "transitions", 0) != 0;
  ParityRecord *recs = (ParityRecord *)std::malloc(sizeof(ParityRecord) * count);
  Text t;
  // The large buffer is tried only once recs exists, and free accepts null, so this one exit
  // serves either failure.
  if (!recs || !t.alloc(kBigText, 32)) {
    std::free(recs);
    return debug_server_send_error(id, "oom");
  }
  const uint32_t n = parity_trace_get(recs, count);
  // count is the number of records copied out of the trace. The emitted number at the end is lower
  // when runs were merged or the text filled up.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
        (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), n);
  uint32_t emitted = 0;
  // 0xBFF800 is kBigText less 2048 bytes, the room kept for one more entry, so the two must change
  // together. The header has no step because the body moves i past a whole run.
  for (uint32_t i = 0; i < n && t.len <= 0xBFF800u;) {
    // With transitions set, last moves on while neighbours match. If records 4, 5 and 6 are alike,
    // the entry shows record 6 with reps 3 and the loop goes on at 7. Without it, last stays at i
    // and reps is 1.
    uint32_t last = i;
    if (transitions)
      while (last + 1 < n && same_run(recs[last], recs[last + 1])) ++last;
    const ParityRecord &r = recs[last];
    if (!t.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
               "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
               "\"target\":\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
               "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
               "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
               "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
               sep(emitted == 0), (unsigned long long)r.seq, r.frame, (unsigned long long)r.cycle, last - i + 1,
               parity_kind_str(r.kind), r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target, r.w[0], r.w[1], r.w[2],
               r.w[3], r.w[4], r.w[5], r.wwpc[0], r.wwpc[1], r.wwpc[2], r.wwpc[3], r.wwpc[4], r.wwpc[5],
               (unsigned long long)r.wwcy[0], (unsigned long long)r.wwcy[1], (unsigned long long)r.wwcy[2],
               (unsigned long long)r.wwcy[3], (unsigned long long)r.wwcy[4], (unsigned long long)r.wwcy[5], r.wwf[0],
               r.wwf[1], r.wwf[2], r.wwf[3], r.wwf[4], r.wwf[5], r.wwt[0], r.wwt[1], r.wwt[2], r.wwt[3], r.wwt[4],
               r.wwt[5]))
      break;
    ++emitted;
    i = last + 1;
  }
  std::free(recs);
  char close[48];
  std::snprintf(close, sizeof close, "],\"emitted\":%u}\n", emitted);
  t.close(close);
  debug_server_send_line(t.buf);
}

void handle_devtrace_ctl(int id, const char *line) {
  // As with the parity trace, resetting first lets one request clear the recorder and arm it, and
  // values other than 0 and 1 change nothing.
  if (json_get_int(line, "reset", 0) != 0) device_trace_reset();
  const int arm = json_get_int(line, "arm", -1);
  if (arm == 0 || arm == 1) device_trace_arm(arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, device_trace_is_armed(),
                        (unsigned long long)device_trace_total());
}

void handle_devtrace_dump(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", 65536), 1, (int)DEVICE_TRACE_SIZE);
  unsigned long long cyc_lo = 0, cyc_hi = ~0ull;
  get_number_text(line, "cyc_lo", &cyc_lo);
  get_number_text(line, "cyc_hi", &cyc_hi);
  const int src = json_get_int(line, "src", -1);
  DeviceTraceEvent *ev = (DeviceTraceEvent *)std::malloc(sizeof(DeviceTraceEvent) * count);
  Text t;
  if (!ev || !t.alloc(kBigText, 32)) {
    std::free(ev);
    return debug_server_send_error(id, "oom");
  }
  // The filters below see just the events copied here, so a narrow cycle window does not bring in
  // others. count in the reply is this number before filtering, emitted the number after it.
  const uint32_t n = device_trace_get(ev, count);
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
        (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
  uint32_t emitted = 0;
  // The stop lies 256 bytes below kBigText, closer than in the parity dump because these entries
  // are much shorter.
  for (uint32_t i = 0; i < n && t.len <= 0xBFFF00u; ++i) {
    const DeviceTraceEvent &e = ev[i];
    // The cycle window includes its low end and excludes its high end: 1000 to 2000 keeps 1000 and
    // 1999 but drops 2000, so adjoining windows do not report an event twice. A negative src
    // accepts every source.
    if (e.cycle < cyc_lo || e.cycle >= cyc_hi || (src >= 0 && e.source != (uint32_t)src)) continue;
    if (!t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}",
               sep(emitted == 0), (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.source,
               device_source_str(e.source), e.value))
      break;
    ++emitted;
  }
  std::free(ev);
  char close[48];
  std::snprintf(close, sizeof close, "],\"emitted\":%u}\n", emitted);
  t.close(close);
  debug_server_send_line(t.buf);
}

// ---- the hardware event ring ----------------------------------------------------------------

void handle_event_ring_dump(int id, const char *line) {
  char path[256] = "event_ring.json";
  json_get_str(line, "path", path, sizeof path);
  // The file goes only to a bare name in the working folder.
  const uint32_t n = debug_file_name_ok(path) ? event_ring_dump_file(path) : (uint32_t)-1;
  // The same value marks a refused name and a failed write, so the client gets one error text for
  // both.
  if (n == (uint32_t)-1) return debug_server_send_error(id, "event_ring file open failed");
  char file[1024];
  json_escape_string(file, path);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, file, (int)n);
}

void handle_event_ring_tail(int id, const char *line) {
  const int n = clamp(json_get_int(line, "n", 64), 1, 4000);
  // Allows 256 bytes an event and two events' worth more for the surrounding text: n 64 gives
  // 16896 bytes.
  const size_t size = ((size_t)n + 2) * 256;
  char *buf = (char *)std::malloc(size);
  if (!buf) return debug_server_send_error(id, "alloc failed");
  int len = std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"ring\":", id);
  // Two bytes are held back from the writer for the closing brace and the terminator. Its return
  // value is added to len, so it decides where the brace goes.
  len += event_ring_dump_json(buf + len, (int)(size - (size_t)len - 2), n);
  std::snprintf(buf + len, size - (size_t)len, "}");
  debug_server_send_line(buf);
  std::free(buf);
}

void handle_event_ring_clear(int id, const char *) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

}  // namespace

// The pair of nulls ends the table, so new commands go above it. The extern in this form gives the
// const array external linkage; a plain const array would be visible in this source alone.
extern "C" const DebugCommand g_debug_hw_commands[] = {
    {"irq_state", handle_irq_state},
    {"vblank_rate", handle_vblank_rate},
    {"cycles_to_next_event", handle_cycles_to_next_event},
    {"timers_state", handle_timers_state},
    {"irqctx_ring", handle_irqctx_ring},
    {"dma_state", handle_dma_state},
    {"dma_trace_dump", handle_dma_trace_dump},
    {"dma_trace_clear", handle_dma_trace_clear},
    {"dma_cdrom_history", handle_dma_cdrom_history},
    {"d44_ring", handle_d44_ring},
    {"gte_state", handle_gte_state},
    {"gte_ring_dump", handle_gte_ring_dump},
    {"gte_intpl_dump", handle_gte_intpl_dump},
    {"gte_frame_stats", handle_gte_frame_stats},
    {"gte_latch_dump", handle_gte_latch_dump},
    {"parity_ctl", handle_parity_ctl},
    {"parity_dump", handle_parity_dump},
    {"devtrace_ctl", handle_devtrace_ctl},
    {"devtrace_dump", handle_devtrace_dump},
    {"event_ring_dump", handle_event_ring_dump},
    {"event_ring_tail", handle_event_ring_tail},
    {"event_ring_clear", handle_event_ring_clear},
    {nullptr, nullptr},
};
