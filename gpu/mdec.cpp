// The MDEC: command and parameter collection, the decode commands, output reading and the
// registers. A command executes when its last parameter halfword arrives; pacing is the DMA
// controller's, through the ready tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/psx_abi.h"
#include "gpu/mdec_state.h"

// Output bytes and parameter halfwords are copied as host words.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the MDEC's data path assumes a little-endian host");

MdecState mdec;
uint64_t mdec_last_color_decode_cycle = (uint64_t)-1000;

namespace {

uint32_t s_decode_count; // decode commands since start-up; never reset

constexpr uint64_t kFrameUnit = 338688; // cycles per activity frame unit
constexpr uint16_t kPad = 0xFE00;       // padding before a DC, end of block after AC codes

// Scan position to index in the 8x8 block: zig-zag with rows and columns exchanged.
constexpr uint8_t kZigzagToLinear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

#if defined(FERRULE_MDEC_SCALAR)
constexpr bool kScalarBuild = true; // the build switch: SIMD forms are the scalar ones
#else
constexpr bool kScalarBuild = false;
#endif
bool s_scalar = kScalarBuild; // decode through the scalar rules (benchmarks compare both)

bool output_pending() { return mdec.output_pos < mdec.output_size; }
bool params_complete() { return mdec.busy && mdec.input_count >= mdec.expected_halfwords; }


template <typename T> bool grow(T *&buf, uint32_t &cap, uint32_t need, uint32_t first) {
  if (cap >= need)
    return true;
  uint64_t n = cap ? cap : first;
  while (n < need)
    n *= 2;
  void *p = std::realloc(buf, (size_t)n * sizeof(T));
  if (!p)
    return false;
  buf = static_cast<T *>(p);
  cap = (uint32_t)(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n);
  return true;
}

// Eight vector stores (the compiler makes a string instruction of a memset this size, far slower).
inline void clear_block(int16_t *blk) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  __m128i *p = reinterpret_cast<__m128i *>(blk);
  _mm_storeu_si128(p + 0, z), _mm_storeu_si128(p + 1, z), _mm_storeu_si128(p + 2, z), _mm_storeu_si128(p + 3, z);
  _mm_storeu_si128(p + 4, z), _mm_storeu_si128(p + 5, z), _mm_storeu_si128(p + 6, z), _mm_storeu_si128(p + 7, z);
#else
  std::memset(blk, 0, 64 * sizeof *blk);
#endif
}

// A quantiser table in block order (the low byte of each entry, as mdec_coefs takes them).
void quant_by_index(const uint8_t *q, uint16_t *qb) {
  for (int k = 0; k < 64; ++k)
    qb[kZigzagToLinear[k]] = q[k];
}

// Scan position to index in the block's layout at scale 0, where the codes skip the zig-zag: the
// block is held with rows and columns exchanged, as the zig-zag table gives it.
constexpr uint8_t kLinearToIndex[64] = {
    0, 8,  16, 24, 32, 40, 48, 56, 1, 9,  17, 25, 33, 41, 49, 57, 2, 10, 18, 26, 34, 42,
    50, 58, 3, 11, 19, 27, 35, 43, 51, 59, 4, 12, 20, 28, 36, 44, 52, 60, 5, 13, 21, 29,
    37, 45, 53, 61, 6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63};

// Run-length decoding and dequantisation of one block from read position pos, then its IDCT;
// returns the position after the block. The run lengths are followed first, the codes put in
// place, then the whole block dequantised (a position without a code holds 0, which stays 0).
// The DC takes Q[0] without the scale; a DC word of scale 0 puts the block in the mode where every
// value is v x 2 and the codes go to their scan positions without the zig-zag.
uint32_t decode_block(const MdecForms &f, int16_t *blk, const uint16_t *qb, uint32_t pos, uint32_t n) {
  clear_block(blk);
  ++mdec.decode_blocks;
  const uint16_t *in = mdec.input;
  while (pos + 1 < n && in[pos] == kPad)
    ++pos;
  if (pos >= n) // cannot happen: callers only start a block below n
    return pos;
  const uint16_t dc = in[pos++];
  const int32_t scale = dc >> 10;
  const int32_t v = mdec_sign10(dc);
  const int32_t q0 = qb[0] & 0xFF;
  alignas(16) uint16_t hs[64], ks[64]; // at most 63 AC codes; vector steps take whole eights
  const int m = f.walk(in, pos, n, hs, ks);
  if (m) {
    uint16_t *codes = reinterpret_cast<uint16_t *>(blk);
    const uint8_t *place = scale ? kZigzagToLinear : kLinearToIndex;
#pragma GCC unroll 4
    for (int i = 0; i < m; ++i)
      codes[place[ks[i]]] = hs[i];
    f.coefs(codes, qb, scale, 64, blk);
  }
  const int16_t dcq = (int16_t)mdec_clamp_coef(scale ? v * q0 : v * 2);
#if defined(__SSE2__)
  // Stored with its row: a halfword store under the IDCT's wide loads would stall them.
  __m128i *row0 = reinterpret_cast<__m128i *>(blk);
  _mm_storeu_si128(row0, _mm_insert_epi16(_mm_loadu_si128(row0), dcq, 0));
#else
  blk[0] = dcq;
#endif
  f.idct(blk, mdec.idct_table);
  return pos;
}

uint8_t out_byte(int v) { return (uint8_t)(mdec.output_signed ? v : v + 128); }

// Room for `bytes` more output; null when the buffer could not grow (the unit is dropped).
uint8_t *output_room(uint32_t bytes) {
  if ((uint64_t)mdec.output_size + bytes > 0xFFFFFFFFu || !mdec_grow_output(mdec.output_size + bytes))
    return nullptr;
  uint8_t *p = mdec.output + mdec.output_size;
  mdec.output_size += bytes;
  return p;
}

// Bytes of one output unit: an 8 x 8 block, of luminance (mono) or colour pixels.
uint32_t unit_bytes() {
  static constexpr uint32_t kBytes[4] = {32, 64, 192, 128};
  return kBytes[mdec.output_depth & 3];
}

// Where the block starting at pos ends, when the first n halfwords hold all of it (the padding
// before it, its DC and its codes up to the one that passes position 63); 0 when they do not.
uint32_t block_end(const uint16_t *in, uint32_t pos, uint32_t n) {
  while (pos < n && in[pos] == kPad)
    ++pos;
  if (pos++ >= n)
    return 0;
  for (uint32_t k = 0; pos < n;) {
    k += (in[pos++] >> 10) + 1u;
    if (k > 63)
      return pos;
  }
  return 0;
}

// The decode command's start: its output is 8 x 8 blocks from the first, a block as soon as the
// input holds it whole (Cr, Cb, then each of Y1-Y4 with its quarter of them in colour).
void decode_start() {
  mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = mdec.decode_input_pos = 0;
  mdec.output_size = mdec.output_pos = 0; // any unread output of an earlier command is dropped
  mdec.out_base = 0;
  mdec.decode_input_end = 0;
  mdec.dma_out_words = mdec.dma_read_underflows = 0;
  mdec.decoding = 1;
  mdec.decode_block = 0;
  mdec.decode_pos = 0;
  quant_by_index(mdec.quant_luma, mdec.quant_index[0]);
  quant_by_index(mdec.quant_chroma, mdec.quant_index[1]);
}

// Decodes every block the input now holds whole from decode_pos on (emitting their output unless
// `emit` is off); once the command's last halfword is in, also a last block the input cuts
// short, and the decode ends.
void decode_progress(bool emit) {
  const uint32_t n = mdec.input_count;
  const bool last = n >= mdec.expected_halfwords;
  const MdecForms &f = s_scalar ? mdec_scalar_forms : mdec_simd_forms();
  const uint16_t *in = mdec.input;
  uint32_t pos = mdec.decode_pos;
  const bool colour = mdec.output_depth >= 2;
  alignas(16) int16_t blk[64];
  while (pos < n && (last || block_end(in, pos, n))) {
    const uint32_t b = mdec.decode_block;
    if (!colour) {
      pos = decode_block(f, blk, mdec.quant_index[0], pos, n);
      if (!emit) {
      } else if (mdec.output_depth == 1) {
        if (uint8_t *dst = output_room(64))
          for (int i = 0; i < 64; ++i)
            dst[i] = out_byte(mdec_clamp8(blk[i]));
      } else if (uint8_t *dst = output_room(32)) { // 4-bit: the top nibbles, the left pixel low
        for (int i = 0; i < 64; i += 2)
          dst[i / 2] = (uint8_t)(out_byte(mdec_clamp8(blk[i])) >> 4 | (out_byte(mdec_clamp8(blk[i + 1])) & 0xF0));
      }
      ++mdec.decode_macroblocks;
      continue;
    }
    if (b < 2) {
      pos = decode_block(f, mdec.chroma[b], mdec.quant_index[1], pos, n);
    } else {
      pos = decode_block(f, blk, mdec.quant_index[0], pos, n);
      if (emit)
        if (uint8_t *dst = output_room(unit_bytes()))
          f.colour_block(mdec.chroma[0], mdec.chroma[1], blk, (int)b - 2, mdec.output_depth, mdec.output_signed,
                         mdec.output_bit15, dst);
    }
    mdec.decode_block = (uint8_t)(b == 5 ? 0 : b + 1);
    if (b == 5)
      ++mdec.decode_macroblocks;
  }
  mdec.decode_pos = mdec.decode_input_pos = pos;
  if (colour && emit)
    mdec_last_color_decode_cycle = psx_cycle_count;
  if (!last)
    return;
  // The input ended at a block boundary (1) or inside a macroblock, after Cr, Cb, Y1, Y2 or Y3
  // (3-7); the blocks of an unfinished macroblock that were decoded have given their output.
  mdec.decode_stop_reason = colour && mdec.decode_block ? 2u + mdec.decode_block : 1u;
  mdec.decode_input_end = n;
  mdec.decoding = 0;
  ++s_decode_count; // a decode counts once it has ended
}

void execute() {
  const uint32_t op = mdec.command >> 29;
  const uint16_t *in = mdec.input;
  auto byte = [in](uint32_t i) { return (uint8_t)(in[i >> 1] >> ((i & 1) * 8)); };
  if (op == 2) {
    for (uint32_t i = 0; i < 64; ++i)
      mdec.quant_luma[i] = byte(i);
    for (uint32_t i = 0; i < 64; ++i)
      mdec.quant_chroma[i] = (mdec.command & 1) ? byte(64 + i) : mdec.quant_luma[i];
  } else if (op == 3) {
    for (uint32_t i = 0; i < 64; ++i)
      mdec.idct_table[(i % 8) * 8 + i / 8] = (int16_t)((int16_t)in[i] >> 3);
  }
  mdec.expected_halfwords = mdec.input_count = 0;
  mdec.busy = mdec.input_full = 0;
}

// New parameter halfwords are in: a decode takes the blocks they complete; the command's last
// one ends it.
void params_arrived() {
  if (mdec.command >> 29 == 1)
    decode_progress(true);
  if (mdec.input_count >= mdec.expected_halfwords)
    execute();
}

void abandon() {
  mdec.expected_halfwords = mdec.input_count = 0;
  mdec.busy = 0;
  mdec.decoding = 0;
}

void command_word(uint32_t w) {
  mdec.command = w;
  mdec.busy = 1;
  mdec.input_count = 0;
  mdec.decoding = 0;
  mdec.output_bit15 = (w >> 25) & 1;
  mdec.output_signed = (w >> 26) & 1;
  mdec.output_depth = (w >> 27) & 3;
  switch (w >> 29) {
  case 1: mdec.expected_halfwords = 2 * (w & 0xFFFF); break;
  case 2: mdec.expected_halfwords = (w & 1) ? 64 : 32; break;
  case 3: mdec.expected_halfwords = 64; break;
  default: mdec.expected_halfwords = 0; break;
  }
  if (mdec.expected_halfwords == 0 || !mdec_grow_input(mdec.expected_halfwords)) {
    abandon();
    return;
  }
  if (w >> 29 == 1)
    decode_start();
}

// Stores a parameter word's halfwords (a high half beyond the count is dropped).
inline void param_word(uint32_t w) {
  mdec.input[mdec.input_count++] = (uint16_t)w;
  if (mdec.input_count < mdec.expected_halfwords)
    mdec.input[mdec.input_count++] = (uint16_t)(w >> 16);
}

// n parameter words, none past the one that completes the count.
inline void param_words(const uint32_t *w, uint32_t n) {
  if (n == 0)
    return;
  const uint32_t whole = mdec.input_count + 2 * n <= mdec.expected_halfwords ? n : n - 1;
  std::memcpy(mdec.input + mdec.input_count, w, (size_t)whole * 4);
  mdec.input_count += 2 * whole;
  if (whole < n)
    param_word(w[whole]);
}

void data_word(uint32_t w) {
  if (mdec.busy && mdec.input_count < mdec.expected_halfwords) {
    param_word(w);
    params_arrived();
    return;
  }
  command_word(w);
}

// Status bits 16-18: the block being read out while output waits (Y1-Y4 0-3, mono 4), else the
// block being received (Cr 4, Cb 5, Y1-Y4 0-3; mono 4).
uint32_t current_block() {
  if (output_pending())
    return mdec.output_depth < 2 ? 4u : ((mdec.out_base + mdec.output_pos) / unit_bytes()) & 3u;
  if (mdec.decoding && mdec.output_depth >= 2)
    return mdec.decode_block < 2 ? 4u + mdec.decode_block : mdec.decode_block - 2u;
  return 4;
}

uint32_t status() {
  const bool pending = output_pending();
  uint32_t s = 0;
  if (!pending)
    s |= 1u << 31;
  if (pending || params_complete())
    s |= 1u << 30;
  if (mdec.busy)
    s |= 1u << 29;
  if (mdec.enable_dma_in && mdec_dma_write_ready())
    s |= 1u << 28;
  if (mdec.enable_dma_out && pending)
    s |= 1u << 27;
  s |= (uint32_t)(mdec.output_depth & 3) << 25;
  s |= (uint32_t)(mdec.output_signed & 1) << 24;
  s |= (uint32_t)(mdec.output_bit15 & 1) << 23;
  mdec.current_block = (uint8_t)current_block();
  s |= (uint32_t)mdec.current_block << 16;
  if (mdec.busy && mdec.input_count < mdec.expected_halfwords)
    s |= (((mdec.expected_halfwords + 1 - mdec.input_count) >> 1) - 1) & 0xFFFF;
  else
    s |= 0xFFFF;
  return s;
}

void control(uint32_t v) {
  if (v & 0x80000000u) {
    MdecState keep = mdec;
    mdec = MdecState{};
    mdec.input = keep.input;
    mdec.input_capacity = keep.input_capacity;
    mdec.output = keep.output;
    mdec.output_capacity = keep.output_capacity;
    std::memcpy(mdec.quant_luma, keep.quant_luma, 64);
    std::memcpy(mdec.quant_chroma, keep.quant_chroma, 64);
    std::memcpy(mdec.idct_table, keep.idct_table, sizeof mdec.idct_table);
    mdec.output_depth = 3;
    mdec.current_block = 4;
  }
  mdec.enable_dma_in = (v >> 30) & 1;
  mdec.enable_dma_out = (v >> 29) & 1;
}

// The output has been read to its end: the storage is kept, the next unit goes to its start.
void drained() {
  mdec.out_base += mdec.output_size;
  mdec.output_pos = mdec.output_size = 0;
}

// One output word without counting it.
uint32_t take_word() {
  const uint32_t left = mdec.output_size - mdec.output_pos;
  uint32_t w = 0;
  const uint32_t n = left < 4 ? left : 4;
  for (uint32_t i = 0; i < n; ++i)
    w |= (uint32_t)mdec.output[mdec.output_pos + i] << (8 * i);
  mdec.output_pos += n;
  if (mdec.output_pos >= mdec.output_size)
    drained();
  return w;
}

// The self-test's generator.
inline uint32_t lcg(uint32_t &x) { return x = x * 1664525u + 1013904223u; }

void self_test() {
  for (int i = 0; i < 64; ++i)
    mdec.idct_table[i] = (int16_t)(((i % 9) - 4) * 256);
  const MdecForms *forms[kMdecForms];
  const int nforms = mdec_vector_forms(forms);
  uint32_t x = 0xC0FFEE;
  for (int blkno = 0; blkno < 512; ++blkno) {
    alignas(16) int16_t a[64], b[64];
    std::memset(a, 0, sizeof a);
    if (blkno < 8)
      a[0] = (int16_t)(100 * blkno);
    else
      for (int i = 0; i < 64; ++i)
        a[i] = (int16_t)((int32_t)(lcg(x) >> 21) - 1024); // the dequantised range
    if (blkno < 8) // every block advances the generator by 64
      for (int i = 0; i < 64; ++i)
        lcg(x);
    int16_t in[64];
    std::memcpy(in, a, sizeof a);
    mdec_idct_scalar(a, mdec.idct_table);
    for (int f = 0; f < nforms; ++f) {
      std::memcpy(b, in, sizeof b);
      forms[f]->idct(b, mdec.idct_table);
      for (int i = 0; i < 64; ++i)
        if ((uint8_t)a[i] != (uint8_t)b[i]) {
          std::fprintf(stderr, "ferrule: MDEC IDCT self-test failed at block %d (%s)\n", blkno, forms[f]->name);
          std::abort();
        }
    }
  }
  std::memset(mdec.idct_table, 0, sizeof mdec.idct_table);
  x = 0xBADC0DEE;
  for (int row = 0; row < 320; ++row) {
    int16_t y[8], cr[4], cb[4];
    for (int i = 0; i < 8; ++i) // the IDCT's 9-bit range
      y[i] = (int16_t)((int32_t)(lcg(x) % 512) - 256);
    for (int i = 0; i < 4; ++i)
      cr[i] = (int16_t)((int32_t)(lcg(x) % 512) - 256);
    for (int i = 0; i < 4; ++i)
      cb[i] = (int16_t)((int32_t)(lcg(x) % 512) - 256);
    uint8_t a[24], b[24];
    uint16_t a15[8], b15[8];
    const int sgn = row >= 256;
    mdec_rgb24_row_scalar(y, cr, cb, sgn, a);
    mdec_rgb15_row_scalar(y, cr, cb, sgn, row & 1, a15);
    for (int f = 0; f < nforms; ++f) {
      forms[f]->rgb24_row(y, cr, cb, sgn, b);
      forms[f]->rgb15_row(y, cr, cb, sgn, row & 1, b15);
      if (std::memcmp(a, b, sizeof a) != 0 || std::memcmp(a15, b15, sizeof a15) != 0) {
        std::fprintf(stderr, "ferrule: MDEC colour self-test failed at row %d (%s)\n", row, forms[f]->name);
        std::abort();
      }
    }
  }
}

} // namespace

void mdec_use_scalar(bool scalar) { s_scalar = scalar || kScalarBuild; }

void mdec_resume_decode() {
  mdec.decoding = mdec.decode_block = 0;
  mdec.decode_pos = 0;
  if (!mdec.busy || mdec.command >> 29 != 1 || mdec.input_count >= mdec.expected_halfwords)
    return;
  const MdecState counted = mdec;
  mdec.decoding = 1;
  quant_by_index(mdec.quant_luma, mdec.quant_index[0]);
  quant_by_index(mdec.quant_chroma, mdec.quant_index[1]);
  decode_progress(false);
  mdec.decode_macroblocks = counted.decode_macroblocks;
  mdec.decode_blocks = counted.decode_blocks;
  mdec.decode_input_pos = counted.decode_input_pos;
}

bool mdec_grow_input(uint32_t need) { return grow(mdec.input, mdec.input_capacity, need, 256); }
bool mdec_grow_output(uint32_t need) { return grow(mdec.output, mdec.output_capacity, need, 4096); }

extern "C" {

void mdec_init(void) {
  std::free(mdec.input);
  std::free(mdec.output);
  mdec = MdecState{};
  mdec_debug_clear();
  mdec.output_depth = 3;
  mdec.current_block = 4;
  std::memset(mdec.quant_luma, 1, 64);
  std::memset(mdec.quant_chroma, 1, 64);
  mdec_last_color_decode_cycle = (uint64_t)-1000;
  self_test();
  mdec.output_signed = 0;
  mdec.output_depth = 3;
}

// Parameters are taken while a command collects them, whatever output waits (a decode's output
// grows as its blocks come in); a new command word only once the output has been read.
int mdec_dma_write_ready(void) {
  return mdec.busy ? mdec.input_count < mdec.expected_halfwords : !output_pending();
}

void mdec_dma_write_word(uint32_t word) { data_word(word); }

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    if (!mdec.busy) {
      if (output_pending())
        break;
      data_word(words[i++]);
      continue;
    }
    if (mdec.input_count >= mdec.expected_halfwords)
      break;
    uint32_t n = (mdec.expected_halfwords + 1 - mdec.input_count) >> 1;
    if (n > count - i)
      n = count - i;
    param_words(words + i, n);
    i += n;
    params_arrived();
  }
  return i;
}

int mdec_dma_read_ready(void) { return output_pending(); }

// Channel 1 lays colour blocks out as 16 x 16 macroblocks: the four 8 x 8 blocks the data port
// gives one after the other go to the top left, top right, bottom left and bottom right, row by
// row. The next word's place from the address the transfer would give it, in words.
int32_t mdec_dma_read_offset(void) {
  if (mdec.output_depth < 2 || !output_pending())
    return 0;
  const uint32_t row = mdec.output_depth == 2 ? 6u : 4u; // words of a block row
  const uint32_t y = ((mdec.out_base + mdec.output_pos) / 4u / row) & 15u; // block row, bit 3: Y2 or Y4
  return (int32_t)((y & 7u) * row) - ((y & 8u) ? 7 * (int32_t)row : 0);
}

uint32_t mdec_dma_read_word(void) {
  ++mdec.dma_out_words;
  if (!output_pending()) {
    ++mdec.dma_read_underflows;
    drained();
    return 0;
  }
  return take_word();
}

uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count) {
  uint32_t i = (mdec.output_size - mdec.output_pos) / 4; // whole words, copied as they stand
  if (i > count)
    i = count;
  if (i) {
    std::memcpy(dst, mdec.output + mdec.output_pos, (size_t)i * 4);
    mdec.output_pos += 4 * i;
    mdec.dma_out_words += i;
    if (mdec.output_pos >= mdec.output_size)
      drained();
  }
  for (; i < count && output_pending(); ++i) {
    ++mdec.dma_out_words;
    dst[i] = take_word();
  }
  return i;
}

uint32_t mdec_read(uint32_t address) {
  if ((address & 7u) == 0)
    return mdec_dma_read_word();
  return mdec.last_status = status();
}

void mdec_write(uint32_t address, uint32_t value) {
  if ((address & 7u) == 0)
    data_word(value);
  else
    control(value);
}

uint32_t mdec_get_decode_count(void) { return s_decode_count; }

int mdec_recently_active(uint32_t frames) {
  const uint64_t now = psx_cycle_count;
  return now >= mdec_last_color_decode_cycle &&
         now - mdec_last_color_decode_cycle <= (uint64_t)frames * kFrameUnit + kFrameUnit / 2;
}

uint64_t mdec_color_age_cycles(void) {
  const uint64_t now = psx_cycle_count;
  if (mdec_last_color_decode_cycle == (uint64_t)-1000 || mdec_last_color_decode_cycle > now)
    return ~(uint64_t)0;
  return now - mdec_last_color_decode_cycle;
}

} // extern "C"
