// The snapshot container: the writers (file, buffer, raw buffer), the header check, the two-phase
// loader and the boot capture.
#include "core/snapshot/boot_state.h"

#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "core/gte/gte.h"
#include "core/machine.h"
#include "core/psx_game_code.h"
#include "core/snapshot/pst_cursor.h"
#include "core/services.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kHeaderBytes = 36;
constexpr uint32_t kSectionHeaderBytes = 16;
constexpr uint64_t kMax = BOOT_STATE_MAX_BYTES;
// Every section's inflated bytes together: a real snapshot holds about 3.2 MiB, and the cap
// bounds the work a hostile file of many small zlib streams can ask for.
constexpr uint64_t kMaxInflatedTotal = BOOT_STATE_MAX_BYTES;
constexpr uint64_t kCompressMin = 256; // smaller sections are stored as is

constexpr uint32_t kCpuWords = 131; // gpr 0-31, pc, hi, lo, cop0 0-31, GTE data 0-31, control 0-31
constexpr uint32_t kCpuBytes = kCpuWords * 4;
constexpr uint32_t kCpuPcWord = 32;
constexpr uint32_t kScratchBytes = 1024;
constexpr uint32_t kVramBytes = 1024u * 512u * 2u;
constexpr uint32_t kVramRowBytes = 2048;
constexpr uint32_t kVramRows = 512;
constexpr uint32_t kMaxId = 31; // ids above are skipped and not counted
constexpr uint32_t kRequired = 0xFFFEu; // ids 1-15; 16 is optional

enum : uint32_t { kIdCpu = 1, kIdRam = 2, kIdScratch = 3, kIdVram = 8, kIdSpuRam = 10, kIdDirty = 14 };

// ---- the VRAM mirror of raw saves and the armed boot capture ----------------------------------

std::vector<uint16_t> s_vram_mirror; // 1 MiB once used
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = kVramRows;
int s_last_vram_incremental = 0;

char s_capture_path[512];
uint32_t s_capture_checksum;
uint32_t s_capture_entry_pc;

// ---- output -------------------------------------------------------------------------------------

bool bs_write(BootStateWriter *w, const void *p, uint64_t n) {
  if (n == 0)
    return true;
  if (w->file)
    return std::fwrite(p, 1, n, w->file) == n;
  if (w->len + n < w->len)
    return false;
  if (w->len + n > w->capacity) {
    uint64_t cap = w->capacity ? w->capacity * 2 : 262144;
    while (cap < w->len + n) {
      if (cap > UINT64_MAX / 2)
        return false;
      cap *= 2;
    }
    auto *nb = static_cast<uint8_t *>(std::realloc(w->buf, cap));
    if (!nb)
      return false;
    w->buf = nb;
    w->capacity = cap;
  }
  std::memcpy(w->buf + w->len, p, n);
  w->len += n;
  return true;
}

void put_u32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get_u32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get_u64(const uint8_t *p) { return (uint64_t)get_u32(p) | (uint64_t)get_u32(p + 4) << 32; }

bool write_section_header(BootStateWriter *w, uint32_t id, uint32_t flags, uint64_t length) {
  uint8_t h[kSectionHeaderBytes];
  put_u32(h, id);
  put_u32(h + 4, flags);
  put_u32(h + 8, (uint32_t)length);
  put_u32(h + 12, (uint32_t)(length >> 32));
  return bs_write(w, h, sizeof h);
}

// ---- compression --------------------------------------------------------------------------------

// Large payloads are compressed in pieces side by side and joined into one zlib stream: each
// piece is raw deflate ended on a byte boundary by a sync flush (the last by the final block),
// behind one zlib header and the Adler-32 of the whole. Any inflater reads it as one stream. The
// pieces of every section of a save are compressed together, a thread a processor core.
constexpr uint64_t kPieceMin = 128u << 10;
constexpr int kPieceMax = 16; // pieces of one section
constexpr int kWorkers = 16;  // threads compressing at most, the saving one included

struct Piece {
  const uint8_t *in = nullptr;
  uint64_t n = 0;
  bool last = false;
  std::vector<uint8_t> out;
  uLong adler = 1;
  bool ok = false;
};

void deflate_piece(Piece &p) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return;
  try {
    p.out.resize(deflateBound(&zs, (uLong)p.n) + 16);
  } catch (const std::bad_alloc &) {
    deflateEnd(&zs);
    return;
  }
  zs.next_in = const_cast<Bytef *>(p.in);
  zs.avail_in = (uInt)p.n;
  zs.next_out = p.out.data();
  zs.avail_out = (uInt)p.out.size();
  const int rc = deflate(&zs, p.last ? Z_FINISH : Z_SYNC_FLUSH);
  p.ok = (p.last ? rc == Z_STREAM_END : rc == Z_OK) && zs.avail_in == 0;
  p.out.resize(zs.total_out);
  deflateEnd(&zs);
  p.adler = adler32(1, p.in, (uInt)p.n);
}

// The pieces still to compress, taken in turn by every thread that works on them.
struct PieceQueue {
  std::vector<Piece> *pieces;
  std::atomic<size_t> next{0};
};

void take_pieces(void *arg) {
  PieceQueue &q = *static_cast<PieceQueue *>(arg);
  for (size_t i; (i = q.next.fetch_add(1)) < q.pieces->size();)
    deflate_piece((*q.pieces)[i]);
}

// A section of a save: its payload (live memory, or `own` when walked out) and, once compressed,
// its pieces (`pieces` of them from `first_piece` on; none: stored as is).
struct Section {
  uint32_t id = 0;
  const uint8_t *data = nullptr;
  uint64_t n = 0;
  std::vector<uint8_t> own;
  size_t first_piece = 0;
  int pieces = 0;
};

// Compresses at level 1 every section of 256 bytes or more into pieces (all); a section one of
// whose pieces failed is stored as is.
void compress_sections(std::vector<Section> &secs, std::vector<Piece> &all) {
  for (Section &s : secs) {
    if (s.n < kCompressMin || s.n >= (1ull << 32))
      continue;
    const int pieces = (int)std::clamp<uint64_t>(s.n / kPieceMin, 1, kPieceMax);
    const uint64_t step = s.n / (uint64_t)pieces;
    s.first_piece = all.size();
    for (int i = 0; i < pieces; ++i) {
      Piece p;
      p.in = s.data + step * (uint64_t)i;
      p.n = i + 1 < pieces ? step : s.n - step * (uint64_t)i;
      p.last = i + 1 == pieces;
      all.push_back(std::move(p));
    }
    s.pieces = pieces;
  }
  PieceQueue q{&all};
  plat_thread *worker[kWorkers] = {};
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int helpers = (int)std::min({(size_t)kWorkers, cores, all.size()}) - 1;
  for (int i = 0; i < helpers; ++i)
    worker[i] = plat_thread_start(take_pieces, &q, "snapshot-deflate");
  take_pieces(&q);
  for (int i = 0; i < helpers; ++i)
    if (worker[i])
      plat_thread_join(worker[i]);
  for (Section &s : secs)
    for (int i = 0; i < s.pieces; ++i)
      if (!all[s.first_piece + (size_t)i].ok)
        s.pieces = 0;
}

bool write_stored(BootStateWriter *w, uint32_t id, const void *payload, uint64_t n) {
  return write_section_header(w, id, 0, n) && bs_write(w, payload, n);
}

// A compressed section: the raw length, one zlib header, the pieces' deflate data, the Adler-32
// of the whole.
bool write_compressed(BootStateWriter *w, const Section &s, const std::vector<Piece> &all) {
  const Piece *piece = &all[s.first_piece];
  uLong adler = piece[0].adler;
  uint64_t zsize = 4 + 2 + 4;
  for (int i = 0; i < s.pieces; ++i) {
    if (i > 0)
      adler = adler32_combine(adler, piece[i].adler, (z_off_t)piece[i].n);
    zsize += piece[i].out.size();
  }
  uint8_t head[6], tail[4];
  put_u32(head, (uint32_t)s.n);
  head[4] = 0x78; // deflate, 32 KiB window
  head[5] = 0x01; // fastest, with the header check bits
  for (int i = 0; i < 4; ++i)
    tail[i] = (uint8_t)(adler >> (24 - 8 * i));
  if (!write_section_header(w, s.id, 1, zsize) || !bs_write(w, head, sizeof head))
    return false;
  for (int i = 0; i < s.pieces; ++i)
    if (!bs_write(w, piece[i].out.data(), piece[i].out.size()))
      return false;
  return bs_write(w, tail, sizeof tail);
}

// ---- the sections the core lays out itself ------------------------------------------------------

void cpu_words(const CPUState *cpu, uint32_t out[kCpuWords]) {
  uint32_t *o = out;
  for (uint32_t v : cpu->gpr)
    *o++ = v;
  *o++ = cpu->pc;
  *o++ = cpu->hi;
  *o++ = cpu->lo;
  for (uint32_t v : cpu->cop0)
    *o++ = v;
  for (uint32_t v : cpu->gte_data)
    *o++ = v;
  for (uint32_t v : cpu->gte_ctrl)
    *o++ = v;
}

void set_cpu_words(CPUState *cpu, const uint8_t *in) {
  const uint8_t *p = in;
  auto next = [&p] {
    const uint32_t v = get_u32(p);
    p += 4;
    return v;
  };
  for (uint32_t &v : cpu->gpr)
    v = next();
  cpu->pc = next();
  cpu->hi = next();
  cpu->lo = next();
  for (uint32_t &v : cpu->cop0)
    v = next();
  for (uint32_t &v : cpu->gte_data)
    v = next();
  for (uint32_t &v : cpu->gte_ctrl)
    v = next();
}

using Walk = int (*)(PstCursor *, int);

uint64_t walk_size(Walk walk) {
  if (!walk)
    return 0;
  PstCursor c = pst_cursor(nullptr, 0);
  walk(&c, 0);
  return c.count;
}

// VRAM for a raw save with dirty-row tracking on: the mirror brought up to date (the dirty rows
// only, when it is valid), checked against the renderer when verification is on.
const uint8_t *vram_from_mirror(Walk readback) {
  s_vram_mirror.resize(kVramBytes / 2);
  auto *mirror = reinterpret_cast<uint8_t *>(s_vram_mirror.data());
  auto read_renderer = [&](uint8_t *dst) {
    PstCursor c = pst_cursor(dst, kVramBytes);
    return readback && readback(&c, 0) && c.count == kVramBytes;
  };
  if (const uint16_t *vram = psx_services.gpu_get_vram()) {
    const uint32_t rows = psx_services.gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = rows;
    if (!s_vram_mirror_valid || rows > kVramRows - 1) {
      std::memcpy(mirror, vram, kVramBytes);
      s_vram_mirror_valid = true;
      s_last_vram_incremental = 0;
    } else {
      const uint64_t *mask = psx_services.gpu_vram_dirty_mask();
      for (uint32_t r = 0; r < kVramRows; ++r)
        if (mask && (mask[r / 64] >> (r % 64) & 1u))
          std::memcpy(mirror + r * kVramRowBytes, reinterpret_cast<const uint8_t *>(vram) + r * kVramRowBytes,
                      kVramRowBytes);
      s_last_vram_incremental = 1;
    }
    if (psx_services.gpu_vram_dirty_verify_enabled()) {
      std::vector<uint8_t> back(kVramBytes);
      if (read_renderer(back.data()) && std::memcmp(back.data(), mirror, kVramBytes) != 0) {
        std::fprintf(stderr, "ferrule: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full mirror\n",
                     s_last_vram_dirty_rows, s_last_vram_incremental);
        std::memcpy(mirror, back.data(), kVramBytes);
        s_last_vram_dirty_rows = kVramRows;
        s_last_vram_incremental = 0;
      }
    }
  } else {
    if (!read_renderer(mirror))
      return nullptr;
    s_vram_mirror_valid = true;
    s_last_vram_dirty_rows = kVramRows;
    s_last_vram_incremental = 0;
  }
  psx_services.gpu_vram_dirty_clear();
  return mirror;
}

// The common writer. use_mirror: a raw save for the self-check may take VRAM from the mirror; the
// loader's own copy of the running machine never does (it must not move the mirror on).
bool save_impl(BootStateWriter *w, CPUState *cpu, uint32_t checksum, uint32_t entry_pc, bool use_mirror) {
  if (!w || !cpu)
    return false;
  // Charges still pending belong in the counter, and the devices are caught up to it, before any
  // state is taken: a load takes the devices to be at the loaded counter.
  psx_cyc_batch_flush();
  psx_devices_service_to_now();

  // The CPU, RAM and scratchpad, the board's sections, then the dirty-code bitmap
  // (BOOT_STATE_SECTION_COUNT on the product's board).
  uint32_t count = 0;
  const PsxSnapshotSection *list = psx_machine_snapshot_sections(&count);
  uint8_t h[kHeaderBytes];
  const uint32_t fields[9] = {BOOT_STATE_MAGIC,           BOOT_STATE_VERSION,       checksum,
                              entry_pc,                   psx_game_codegen_hash(),  (uint32_t)BOOT_STATE_ABI_TAG,
                              BOOT_STATE_CODEGEN_VERSION, 4 + count,                  0};
  for (int i = 0; i < 9; ++i)
    put_u32(h + 4 * i, fields[i]);
  if (!bs_write(w, h, sizeof h))
    return false;

  // A raw writer stores each section as it comes; a compressing one takes them all first, so
  // that their pieces are compressed together, then writes them in the same order.
  std::vector<Section> later;
  try {
    later.reserve(count + 4); // so that taking a section never allocates
  } catch (const std::bad_alloc &) {
    return false;
  }
  auto put = [&](uint32_t id, const uint8_t *data, uint64_t n, std::vector<uint8_t> *own) {
    if (w->raw)
      return write_stored(w, id, data, n);
    Section sec;
    sec.id = id;
    sec.n = n;
    if (own) {
      sec.own = std::move(*own); // the bytes stay where they are
      sec.data = sec.own.data();
    } else {
      sec.data = data;
    }
    later.push_back(std::move(sec));
    return true;
  };

  uint32_t words[kCpuWords];
  cpu_words(cpu, words);
  uint8_t cpu_bytes[kCpuBytes];
  for (uint32_t i = 0; i < kCpuWords; ++i)
    put_u32(cpu_bytes + 4 * i, words[i]);
  if (!put(kIdCpu, cpu_bytes, kCpuBytes, nullptr) || !put(kIdRam, memory_get_ram_ptr(), PSX_RAM_SIZE, nullptr) ||
      !put(kIdScratch, memory_get_scratchpad_ptr(), kScratchBytes, nullptr))
    return false;

  std::vector<uint8_t> payload;
  for (uint32_t i = 0; i < count; ++i) {
    const Walk walk = psx_machine_section_walk(&list[i]);
    if (list[i].id == kIdVram && w->raw && use_mirror && psx_services.gpu_vram_dirty_tracking()) {
      const uint8_t *mirror = vram_from_mirror(walk);
      if (!mirror || !write_stored(w, kIdVram, mirror, kVramBytes))
        return false;
      continue;
    }
    const uint64_t n = walk_size(walk);
    if (n > kMax)
      return false;
    try {
      payload.assign(n ? n : 1, 0);
    } catch (const std::bad_alloc &) {
      return false;
    }
    PstCursor c = pst_cursor(payload.data(), n);
    if ((walk && !walk(&c, 0)) || c.count != n)
      return false;
    if (list[i].id == kIdVram) {
      s_last_vram_dirty_rows = kVramRows;
      s_last_vram_incremental = 0;
    }
    if (!put(list[i].id, payload.data(), n, &payload))
      return false;
  }

  const uint32_t nwords = dirty_ram_get_bitmap_word_count();
  std::vector<uint8_t> dirty(nwords * 4u);
  PstCursor c = pst_cursor(dirty.data(), dirty.size());
  for (uint32_t i = 0; i < nwords; ++i)
    pst_w_u32(&c, dirty_ram_get_bitmap_word(i));
  if (!put(kIdDirty, dirty.data(), dirty.size(), &dirty))
    return false;
  if (w->raw)
    return true;
  std::vector<Piece> pieces;
  try {
    compress_sections(later, pieces);
  } catch (const std::bad_alloc &) { // no room to plan the pieces: every section is stored
    for (Section &sec : later)
      sec.pieces = 0;
  }
  for (const Section &sec : later)
    if (!(sec.pieces ? write_compressed(w, sec, pieces) : write_stored(w, sec.id, sec.data, sec.n)))
      return false;
  return true;
}

bool save_to_new_buffer(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, uint8_t **out, uint64_t *out_len,
                        bool raw, bool use_mirror) {
  if (!out || !out_len)
    return false;
  *out = nullptr;
  *out_len = 0;
  BootStateWriter w{};
  w.raw = raw ? 1 : 0;
  w.capacity = raw ? 5u << 20 : 2u << 20;
  w.buf = static_cast<uint8_t *>(std::malloc(w.capacity));
  if (!w.buf)
    return false;
  if (!save_impl(&w, cpu, checksum, entry_pc, use_mirror)) {
    std::free(w.buf);
    return false;
  }
  *out = w.buf;
  *out_len = w.len;
  return true;
}

// ---- reading ------------------------------------------------------------------------------------

void append_reason(char *buf, uint64_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void append_reason(char *buf, uint64_t size, const char *fmt, ...) {
  if (!buf || size == 0)
    return;
  size_t used = std::strlen(buf);
  if (used && used + 1 < size) {
    buf[used++] = ',';
    buf[used] = '\0';
  }
  if (used + 1 >= size)
    return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf + used, size - used, fmt, ap);
  va_end(ap);
}

// One section's bytes after the first phase: in place in the snapshot, or inflated into own.
struct Staged {
  bool present = false;
  const uint8_t *p = nullptr;
  uint64_t n = 0;
  std::vector<uint8_t> own;
};

struct Stage {
  Staged by_id[kMaxId + 1];
  uint32_t seen = 0; // bit per id up to 31
  uint64_t inflated = 0;
};

bool inflate_exact(const uint8_t *src, uint64_t srclen, uint8_t *dst, uint64_t raw) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK)
    return false;
  zs.next_in = const_cast<Bytef *>(src);
  zs.avail_in = (uInt)srclen;
  zs.next_out = dst;
  zs.avail_out = (uInt)raw;
  const int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.total_out == raw;
  inflateEnd(&zs);
  return ok;
}

// The largest payload a known section may carry. A device's section can be larger than the
// running device's own (the MDEC's holds the parameters and output of the command it was given):
// its walk judges it, within the container's cap.
uint64_t max_bytes(uint32_t id) {
  switch (id) {
  case kIdCpu:
    return kCpuBytes;
  case kIdRam:
    return PSX_RAM_SIZE;
  case kIdScratch:
    return kScratchBytes;
  default:
    return kMax;
  }
}

bool known(uint32_t id) {
  if (id == kIdCpu || id == kIdRam || id == kIdScratch || id == kIdDirty)
    return true;
  uint32_t count = 0;
  const PsxSnapshotSection *list = psx_machine_snapshot_sections(&count);
  for (uint32_t i = 0; i < count; ++i)
    if (list[i].id == id)
      return true;
  return false;
}

#define REJECT(...)                                                                                                    \
  do {                                                                                                                 \
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 " __VA_ARGS__);                                          \
    return false;                                                                                                      \
  } while (0)

// Phase one: every section found, inflated and size-checked; nothing of the machine touched.
bool stage_sections(const uint8_t *data, uint64_t size, Stage &st) {
  const uint32_t nsec = get_u32(data + 28);
  uint64_t off = kHeaderBytes;
  std::vector<uint8_t> discard;
  for (uint32_t i = 0; i < nsec; ++i) {
    if (size - off < kSectionHeaderBytes)
      REJECT("section %u of %u: truncated header at offset %llu\n", i + 1, nsec, (unsigned long long)off);
    const uint32_t id = get_u32(data + off), flags = get_u32(data + off + 4);
    const uint64_t stored = get_u64(data + off + 8);
    off += kSectionHeaderBytes;
    if (stored > kMax || stored > size - off)
      REJECT("section %u: stored length %llu exceeds the file\n", id, (unsigned long long)stored);
    if (flags > 1)
      REJECT("section %u: flags %u\n", id, flags);
    const uint8_t *body = data + off;
    off += stored;
    const bool keep = id <= kMaxId && known(id);
    const uint64_t limit = keep ? max_bytes(id) : kMax;
    uint64_t raw = stored;
    if (flags == 1) {
      if (stored < 4)
        REJECT("section %u: compressed section of %llu bytes\n", id, (unsigned long long)stored);
      raw = get_u32(body);
      if (raw == 0 || raw > kMax)
        REJECT("section %u: raw length %llu\n", id, (unsigned long long)raw);
    }
    if (keep && raw > limit)
      REJECT("section %u: %llu bytes, at most %llu expected\n", id, (unsigned long long)raw,
             (unsigned long long)limit);
    if (id <= kMaxId)
      st.seen |= 1u << id;
    if (flags == 1) {
      st.inflated += raw;
      if (st.inflated > kMaxInflatedTotal)
        REJECT("sections inflate to more than %llu bytes\n", (unsigned long long)kMaxInflatedTotal);
      std::vector<uint8_t> &dst = keep ? st.by_id[id].own : discard;
      try {
        dst.resize(raw);
      } catch (const std::bad_alloc &) {
        REJECT("section %u: no memory for %llu bytes\n", id, (unsigned long long)raw);
      }
      if (!inflate_exact(body + 4, stored - 4, dst.data(), raw))
        REJECT("section %u: zlib data does not inflate to %llu bytes\n", id, (unsigned long long)raw);
      if (keep) {
        st.by_id[id].p = dst.data();
        st.by_id[id].n = raw;
      }
    } else if (keep) {
      st.by_id[id].own.clear();
      st.by_id[id].p = body;
      st.by_id[id].n = stored;
    }
    if (keep)
      st.by_id[id].present = true;
  }
  if ((st.seen & kRequired) != kRequired) {
    for (uint32_t id = 1; id <= 15; ++id)
      if (!(st.seen >> id & 1u))
        REJECT("section %u missing\n", id);
  }
  const Staged &cpu = st.by_id[kIdCpu];
  if (cpu.n != kCpuBytes)
    REJECT("section 1: %llu bytes, want %u\n", (unsigned long long)cpu.n, kCpuBytes);
  if (st.by_id[kIdRam].n != PSX_RAM_SIZE)
    REJECT("section 2: %llu bytes, want %u\n", (unsigned long long)st.by_id[kIdRam].n, PSX_RAM_SIZE);
  if (st.by_id[kIdScratch].n != kScratchBytes)
    REJECT("section 3: %llu bytes, want %u\n", (unsigned long long)st.by_id[kIdScratch].n, kScratchBytes);
  if (st.by_id[kIdDirty].n % 4 != 0)
    REJECT("section 14: %llu bytes, not whole words\n", (unsigned long long)st.by_id[kIdDirty].n);
  return true;
}

struct Timing {
  double ram = 0, vram = 0, spuram = 0, other = 0;
};

double ms_since(uint64_t t0) { return (double)(plat_time_ns() - t0) / 1e6; }

// Phase two: the staged sections applied in the container's order. Returns 0, or the id of the
// section a walk refused.
uint32_t apply_stage(const Stage &st, CPUState *cpu, Timing &t) {
  uint64_t t0 = plat_time_ns();
  set_cpu_words(cpu, st.by_id[kIdCpu].p);
  gte_canonicalize_cpu_state(cpu);
  std::memcpy(memory_get_scratchpad_ptr(), st.by_id[kIdScratch].p, kScratchBytes);
  t.other += ms_since(t0);
  t0 = plat_time_ns();
  std::memcpy(memory_get_ram_ptr(), st.by_id[kIdRam].p, PSX_RAM_SIZE);
  psx_kernel_bless_note_range(0, PSX_RAM_SIZE);
  t.ram += ms_since(t0);

  uint32_t count = 0;
  const PsxSnapshotSection *list = psx_machine_snapshot_sections(&count);
  for (uint32_t i = 0; i < count; ++i) {
    const Staged &s = st.by_id[list[i].id];
    if (!s.present)
      continue; // only the optional section 16 can be absent here
    t0 = plat_time_ns();
    const Walk walk = psx_machine_section_walk(&list[i]);
    PstCursor c = pst_cursor(const_cast<uint8_t *>(s.p), s.n); // read steps never write through it
    if (walk ? (!walk(&c, 1) || pst_left(&c) != 0) : s.n != 0)
      return list[i].id;
    if (list[i].id == kIdVram) {
      if (psx_services.gpu_vram_dirty_tracking()) {
        s_vram_mirror.resize(kVramBytes / 2);
        std::memcpy(s_vram_mirror.data(), s.p, kVramBytes);
        s_vram_mirror_valid = true;
        psx_services.gpu_vram_dirty_clear();
      } else {
        s_vram_mirror_valid = false;
      }
      t.vram += ms_since(t0);
    } else if (list[i].id == kIdSpuRam) {
      t.spuram += ms_since(t0);
    } else {
      t.other += ms_since(t0);
    }
  }

  t0 = plat_time_ns();
  const Staged &d = st.by_id[kIdDirty];
  std::vector<uint32_t> words(d.n / 4);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = get_u32(d.p + 4 * i);
  dirty_ram_set_bitmap_words(words.data(), (uint32_t)words.size());
  t.other += ms_since(t0);
  return 0;
}

int load_impl(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, CPUState *cpu,
              BootStatePcTest accept_pc, uint32_t *pc_out) {
  const uint64_t t_begin = plat_time_ns();
  char reason[256] = "";
  if (!boot_state_check_buffer(data, size, checksum, entry_pc, reason, sizeof reason)) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
    return 0;
  }
  if (!cpu)
    return 0;
  Stage st;
  if (!stage_sections(data, size, st))
    return 0;
  const double inflate_ms = ms_since(t_begin);
  const uint32_t pc = get_u32(st.by_id[kIdCpu].p + 4 * kCpuPcWord);
  if (pc_out)
    *pc_out = pc;
  if (accept_pc && !accept_pc(pc))
    return BOOT_STATE_PC_REFUSED;

  // The running machine, put back should a device refuse its section.
  uint8_t *undo = nullptr;
  uint64_t undo_len = 0;
  if (!save_to_new_buffer(cpu, checksum, entry_pc, &undo, &undo_len, true, false)) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 cannot keep a copy of the running machine\n");
    return 0;
  }
  Timing t;
  const uint32_t refused = apply_stage(st, cpu, t);
  if (refused) {
    Stage back;
    Timing ignored;
    const bool restored = stage_sections(undo, undo_len, back) && apply_stage(back, cpu, ignored) == 0;
    std::free(undo);
    overlay_watch_invalidate_after_ram_restore();
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 section %u refused by its device; %s\n", refused,
                 restored ? "the running machine is unchanged" : "the running machine could not be put back");
    return 0;
  }
  std::free(undo);
  overlay_watch_invalidate_after_ram_restore();
  std::fprintf(stderr,
               "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
               "apply_other=%.1f total=%.1f ms (file=%zu)\n",
               inflate_ms, t.ram, t.vram, t.spuram, t.other, ms_since(t_begin), (size_t)size);
  return 1;
}

int load_file_impl(const char *path, uint32_t checksum, uint32_t entry_pc, CPUState *cpu, BootStatePcTest accept_pc,
                   uint32_t *pc_out) {
  plat_file_stat st{};
  if (path && plat_stat(path, &st) == 0 && st.is_dir) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s is a folder\n", path);
    return 0;
  }
  FILE *f = path ? plat_fopen_regular(path) : nullptr;
  if (!f) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path ? path : "(null)");
    return 0;
  }
  long len = -1;
  if (std::fseek(f, 0, SEEK_END) == 0)
    len = std::ftell(f);
  if (len < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return 0;
  }
  if (len < (long)kHeaderBytes || (uint64_t)len > kMax) {
    std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 bad size %ld for %s\n", len, path);
    std::fclose(f);
    return 0;
  }
  auto *buf = static_cast<uint8_t *>(std::malloc((size_t)len));
  const bool ok = buf && std::fread(buf, 1, (size_t)len, f) == (size_t)len;
  std::fclose(f);
  int rc = 0;
  if (ok)
    rc = load_impl(buf, (uint64_t)len, checksum, entry_pc, cpu, accept_pc, pc_out);
  std::free(buf);
  return rc;
}

} // namespace

extern "C" {

int boot_state_save_to(BootStateWriter *w, CPUState *cpu, uint32_t checksum, uint32_t entry_pc) {
  return save_impl(w, cpu, checksum, entry_pc, w && w->raw) ? 1 : 0;
}

int boot_state_save_buffer(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, uint8_t **out, uint64_t *out_len) {
  return save_to_new_buffer(cpu, checksum, entry_pc, out, out_len, false, false) ? 1 : 0;
}

int boot_state_save_buffer_raw(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, uint8_t **out,
                               uint64_t *out_len) {
  return save_to_new_buffer(cpu, checksum, entry_pc, out, out_len, true, true) ? 1 : 0;
}

int boot_state_save(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, const char *path) {
  if (!path || !*path)
    return 0;
  uint8_t *buf = nullptr;
  uint64_t len = 0;
  if (!boot_state_save_buffer(cpu, checksum, entry_pc, &buf, &len))
    return 0;
  const int err = plat_write_file_atomic(path, buf, (size_t)len);
  std::free(buf);
  if (err) {
    std::fprintf(stderr, "boot_state: cannot write %s: %s\n", path, std::strerror(err));
    return 0;
  }
  return 1;
}

int boot_state_check_buffer(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, char *reason,
                            uint64_t reason_size) {
  if (reason && reason_size)
    reason[0] = '\0';
  if (!data || size < kHeaderBytes) {
    append_reason(reason, reason_size, "missing_or_truncated");
    return 0;
  }
  if (size > kMax) {
    append_reason(reason, reason_size, "too_large");
    return 0;
  }
  int ok = 1;
  const uint32_t magic = get_u32(data), version = get_u32(data + 4), bios = get_u32(data + 8),
                 entry = get_u32(data + 12), hash = get_u32(data + 16), abi = get_u32(data + 20),
                 cgver = get_u32(data + 24);
  if (magic != BOOT_STATE_MAGIC) {
    append_reason(reason, reason_size, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
    ok = 0;
  }
  if (version != BOOT_STATE_VERSION) {
    append_reason(reason, reason_size, "version=%u(want %u..%u)", version, BOOT_STATE_VERSION, BOOT_STATE_VERSION);
    ok = 0;
  }
  if (bios != checksum) {
    append_reason(reason, reason_size, "bios=%08X(want %08X)", bios, checksum);
    ok = 0;
  }
  if (entry != entry_pc) {
    append_reason(reason, reason_size, "entry=%08X(want %08X)", entry, entry_pc);
    ok = 0;
  }
  const uint32_t built_in = psx_game_codegen_hash();
  if (hash != built_in) {
    append_reason(reason, reason_size, "codegen_hash=%08X(want %08X)", hash, built_in);
    ok = 0;
  }
  if (abi != (uint32_t)BOOT_STATE_ABI_TAG) {
    append_reason(reason, reason_size, "abi_tag=%d(want %d)", (int)abi, BOOT_STATE_ABI_TAG);
    ok = 0;
  }
  if (cgver != BOOT_STATE_CODEGEN_VERSION) {
    append_reason(reason, reason_size, "codegen_ver=%u(want %u)", cgver, BOOT_STATE_CODEGEN_VERSION);
    ok = 0;
  }
  return ok;
}

int boot_state_load_buffer(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, CPUState *cpu) {
  return load_impl(data, size, checksum, entry_pc, cpu, nullptr, nullptr) == 1 ? 1 : 0;
}

int boot_state_load_buffer_ex(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, CPUState *cpu,
                              BootStatePcTest accept_pc, uint32_t *pc_out) {
  return load_impl(data, size, checksum, entry_pc, cpu, accept_pc, pc_out);
}

int boot_state_load(const char *path, uint32_t checksum, uint32_t entry_pc, CPUState *cpu) {
  return load_file_impl(path, checksum, entry_pc, cpu, nullptr, nullptr) == 1 ? 1 : 0;
}

int boot_state_load_ex(const char *path, uint32_t checksum, uint32_t entry_pc, CPUState *cpu, BootStatePcTest accept_pc,
                       uint32_t *pc_out) {
  return load_file_impl(path, checksum, entry_pc, cpu, accept_pc, pc_out);
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }

void boot_state_vram_mirror_reset(void) {
  s_vram_mirror_valid = false;
  s_last_vram_dirty_rows = kVramRows;
  s_last_vram_incremental = 0;
}

void boot_state_set_capture(const char *path, uint32_t checksum, uint32_t entry_pc) {
  s_capture_path[0] = '\0';
  if (path)
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path);
  s_capture_checksum = checksum;
  s_capture_entry_pc = entry_pc;
}

void boot_state_trigger_capture(CPUState *cpu) {
  if (!s_capture_path[0])
    return;
  if (!boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, s_capture_path))
    std::fprintf(stderr, "boot_state: boot capture to %s failed\n", s_capture_path);
  s_capture_path[0] = '\0';
}

} // extern "C"
