// The MDEC's snapshot section (15) and its diagnostic views: the state record, the trace ring and
// the DMA hooks.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/psx_abi.h"
#include "gpu/mdec_state.h"

namespace {

constexpr uint32_t kMaxExpected = 131070; // 2 x 65535 parameter words: the most a command takes
constexpr uint64_t kNeverAge = ~0ull;     // stored age before the first colour decode; no age reaches it
// Lies near the top of the 64-bit range, so the live cycle count stays below it and save stores
// kNeverAge. A loaded "never" therefore saves as "never" again.
constexpr uint64_t kNeverCycle = (uint64_t)-1000;
// Ceiling applied to a loaded age. A larger stored age, other than kNeverAge, is restored as this
// many cycles.
constexpr uint64_t kMaxAge = 1ull << 40;

MdecTraceEntry *s_trace; // allocated on first use; nothing appends to it
// Events appended since the last clear. It is also the next event's number, and its remainder by
// MDEC_TRACE_ENTRIES picks the ring slot.
uint64_t s_trace_seq;

// The sum is 64-bit so that it cannot wrap before mdec_snapshot_bytes checks it. Save puts 340
// fixed bytes ahead of the payload, so 3 input halfwords and 10 output bytes make 340 + 6 + 10 =
// 356.
uint64_t section_bytes() {
  return MDEC_SNAPSHOT_HEADER_BYTES + 2ull * mdec.input_count + mdec.output_size;
}

// Field order and widths here are the format, and load must mirror them exactly. Once a write
// fails, ok stays 0 and the later writes are skipped.
int save(PstCursor *c) {
  const MdecState &s = mdec;
  const uint64_t now = psx_cycle_count;
  // The age is stored instead of the absolute cycle, so a load can place it relative to its own
  // cycle count.
  const uint64_t age = now < mdec_last_color_decode_cycle ? kNeverAge : now - mdec_last_color_decode_cycle;
  int ok = pst_w_u32(c, MDEC_SNAPSHOT_VERSION);
  // The closing 0u is a reserved word; load reads it and ignores its value.
  for (uint32_t v : {s.command, s.expected_halfwords, s.last_status, s.decode_macroblocks, s.decode_blocks,
                     s.decode_stop_reason, s.decode_input_pos, s.decode_input_end, s.dma_in_words,
                     s.dma_out_words, s.dma_read_underflows, s.output_pos, s.out_base, 0u})
    ok = ok && pst_w_u32(c, v);
  for (uint8_t v : {s.output_bit15, s.output_signed, s.output_depth, s.current_block, s.busy, s.input_full,
                    s.enable_dma_in, s.enable_dma_out})
    ok = ok && pst_w_u8(c, v);
  ok = ok && pst_w_bytes(c, s.quant_luma, 64) && pst_w_bytes(c, s.quant_chroma, 64);
  for (int i = 0; i < 64 && ok; ++i)
    ok = pst_w_u16(c, (uint16_t)s.idct_table[i]);
  ok = ok && pst_w_u32(c, s.input_count) && pst_w_u32(c, s.output_size) && pst_w_u64(c, age);
  // Entries beyond the buffer are written as zero, so the payload still holds exactly input_count
  // halfwords, as the stored count promises.
  for (uint32_t i = 0; i < s.input_count && ok; ++i)
    ok = pst_w_u16(c, s.input && i < s.input_capacity ? s.input[i] : 0);
  // An empty output needs no buffer, but a non-zero size without a buffer large enough fails the
  // save.
  if (s.output_size)
    ok = ok && (s.output && s.output_size <= s.output_capacity ? pst_w_bytes(c, s.output, s.output_size) : 0);
  return ok;
}

// Reads the whole section into next (fields) and the payload pointers, checking everything.
int load(PstCursor *c, MdecState &next, const uint8_t *&halfwords, const uint8_t *&bytes, uint64_t &age) {
  uint32_t version = 0, reserved = 0;
  if (!pst_r_u32(c, &version) || version != MDEC_SNAPSHOT_VERSION)
    return 0;
  // Same order as the word list in save; a change to one needs the same change in the other and a
  // new version.
  uint32_t *words[] = {&next.command,        &next.expected_halfwords, &next.last_status,
                       &next.decode_macroblocks, &next.decode_blocks,  &next.decode_stop_reason,
                       &next.decode_input_pos,   &next.decode_input_end, &next.dma_in_words,
                       &next.dma_out_words,      &next.dma_read_underflows, &next.output_pos,
                       &next.out_base,           &reserved};
  for (uint32_t *w : words)
    if (!pst_r_u32(c, w))
      return 0;
  uint8_t *flags[] = {&next.output_bit15, &next.output_signed, &next.output_depth,   &next.current_block,
                      &next.busy,         &next.input_full,    &next.enable_dma_in, &next.enable_dma_out};
  for (uint8_t *f : flags)
    if (!pst_r_u8(c, f))
      return 0;
  if (!pst_r_bytes(c, next.quant_luma, 64) || !pst_r_bytes(c, next.quant_chroma, 64))
    return 0;
  for (int i = 0; i < 64; ++i) {
    uint16_t v;
    if (!pst_r_u16(c, &v))
      return 0;
    next.idct_table[i] = (int16_t)v;
  }
  uint32_t n = 0, l = 0;
  if (!pst_r_u32(c, &n) || !pst_r_u32(c, &l) || !pst_r_u64(c, &age))
    return 0;
  // The read position may equal the output size, meaning all of it was consumed, but may not lie
  // past it.
  if (n > MDEC_SNAPSHOT_MAX_INPUT || l > MDEC_SNAPSHOT_MAX_OUTPUT || l < next.output_pos)
    return 0;
  // A collecting command must fit what it collects, and the depth is two bits.
  if (next.expected_halfwords > kMaxExpected || (next.busy && n > next.expected_halfwords) || next.output_depth > 3)
    return 0;
  // The 64-bit sum cannot wrap. With n = 3 and l = 10, 16 bytes must remain.
  if (pst_left(c) < 2ull * n + l)
    return 0;
  // Both pointers refer into the cursor's own buffer, which must stay valid until the commit step
  // in mdec_snapshot_walk has copied from them.
  halfwords = c->cur;
  bytes = c->cur + 2ull * n;
  c->cur += 2ull * n + l;
  next.input_count = n;
  next.output_size = l;
  return 1;
}

} // namespace

extern "C" {

// Returns 0 when the size does not fit in 32 bits, which mdec_snapshot_write takes as nothing to
// write.
uint32_t mdec_snapshot_bytes(void) {
  const uint64_t n = section_bytes();
  return n > 0xFFFFFFFFu ? 0 : (uint32_t)n;
}

// The buffer must hold mdec_snapshot_bytes() bytes, with the MDEC state unchanged since that size
// was taken.
void mdec_snapshot_write(uint8_t *dst) {
  const uint32_t n = mdec_snapshot_bytes();
  if (!dst || !n)
    return;
  PstCursor c = pst_cursor(dst, n);
  save(&c);
}

int mdec_snapshot_walk(PstCursor *c, int loading) {
  const uint8_t *halfwords = nullptr, *bytes = nullptr;
  uint64_t age = 0;
  // A save writes the live record (save reads it itself); a load reads into the copy.
  auto walk = [&](PstCursor *cur, int ld, MdecState &s) {
    return ld ? load(cur, s, halfwords, bytes, age) : save(cur);
  };
  return pst_walk_all_or_nothing(c, loading, mdec, walk, [&](MdecState &next) {
    // The buffers grow before anything is assigned; growing alone changes no state the guest sees.
    uint32_t need_in = next.input_count;
    // A command still collecting needs room for all its expected halfwords, not just those already
    // received.
    if (next.expected_halfwords > need_in)
      need_in = next.expected_halfwords;
    if (!mdec_grow_input(need_in ? need_in : 1) || !mdec_grow_output(next.output_size ? next.output_size : 1))
      return 0;
    // Taken from the live record after growing, so that assigning next below keeps the current
    // buffers and capacities.
    next.input = mdec.input;
    next.input_capacity = mdec.input_capacity;
    next.output = mdec.output;
    next.output_capacity = mdec.output_capacity;
    // Built byte by byte, so neither host byte order nor alignment matters: bytes 0x34, 0x12 give
    // 0x1234.
    for (uint32_t i = 0; i < next.input_count; ++i)
      next.input[i] = (uint16_t)(halfwords[2 * i] | halfwords[2 * i + 1] << 8);
    if (next.output_size)
      std::memcpy(next.output, bytes, next.output_size);
    mdec = next;
    // Must follow the assignment, so that decoding resumes from the loaded record.
    mdec_resume_decode();
    // "Never" stays never, so that a loaded MDEC saves as the one that was saved.
    const uint64_t a = age < kMaxAge ? age : kMaxAge;
    // At cycle 5000 an age of 1200 gives 3800, while an age of 9000 would go below zero and gives
    // 0.
    mdec_last_color_decode_cycle = age == kNeverAge ? kNeverCycle : a < psx_cycle_count ? psx_cycle_count - a : 0;
    return 1;
  });
}

int mdec_snapshot_read(const uint8_t *src, uint32_t size) {
  if (!src || size < MDEC_SNAPSHOT_HEADER_BYTES)
    return 0;
  PstCursor c = pst_cursor(const_cast<uint8_t *>(src), size);
  return mdec_snapshot_walk(&c, 1);
}

void mdec_debug_get_state(MdecDebugState *out) {
  if (!out)
    return;
  const MdecState &s = mdec;
  *out = MdecDebugState{s.command,         s.expected_halfwords, s.input_count,        s.output_size,
                        s.output_pos,      s.output_depth,       s.output_signed,      s.output_bit15,
                        s.busy,            s.input_full,         s.enable_dma_in,      s.enable_dma_out,
                        s.last_status,     s.decode_macroblocks, s.decode_blocks,      s.decode_stop_reason,
                        s.decode_input_pos, s.decode_input_end,  s.dma_in_words,       s.dma_out_words,
                        s.dma_read_underflows};
}

uint64_t mdec_debug_get_event_total(void) { return s_trace_seq; }

// Copies events numbered from first up to but not including end, oldest first, and returns how
// many. Overwritten events are skipped, so the first one copied may be later than asked for; its
// seq tells.
uint32_t mdec_debug_copy_events(uint64_t first, uint64_t end, MdecTraceEntry *out, uint32_t max) {
  if (!out || !max || !s_trace)
    return 0;
  const uint64_t total = s_trace_seq;
  // With a ring of 8 and 20 events appended, the oldest kept is 12, so a request for 5 to 15
  // yields 12, 13 and 14.
  const uint64_t oldest = total >= MDEC_TRACE_ENTRIES ? total - MDEC_TRACE_ENTRIES : 0;
  const uint64_t lo = first > oldest ? first : oldest, hi = end < total ? end : total;
  uint32_t n = 0;
  for (uint64_t s = lo; s < hi && n < max; ++s)
    out[n++] = s_trace[s % MDEC_TRACE_ENTRIES];
  return n;
}

void mdec_debug_test_append(const MdecTraceEntry *e) {
  if (!e)
    return;
  // If the allocation fails, the event is dropped and the sequence number does not advance; the
  // next append tries again.
  if (!s_trace)
    s_trace = (MdecTraceEntry *)std::calloc(MDEC_TRACE_ENTRIES, sizeof(MdecTraceEntry));
  if (!s_trace)
    return;
  MdecTraceEntry &d = s_trace[s_trace_seq % MDEC_TRACE_ENTRIES];
  d = *e;
  // Replaces the caller's seq, keeping numbers consecutive and in step with the slots.
  d.seq = s_trace_seq++;
}

// Keeps the ring allocated and restarts numbering at 0.
void mdec_debug_clear(void) {
  if (s_trace)
    std::memset(s_trace, 0, sizeof(MdecTraceEntry) * MDEC_TRACE_ENTRIES);
  s_trace_seq = 0;
}

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
// The only one of the four hooks with an effect; its running total is part of the snapshot.
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { mdec.dma_in_words += words; }
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

} // extern "C"
