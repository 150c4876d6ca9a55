// The MDEC's device record and its data path, shared by the decoder, its snapshot section and the
// tests; the rest of the system goes through gpu/mdec.h.
#pragma once

#include <cstdint>

#include "gpu/mdec.h"

struct MdecState {
  uint32_t command;            // the last command word
  uint32_t expected_halfwords; // parameter halfwords the current command takes; 0 when none collects
  uint32_t input_count;        // parameter halfwords collected so far
  uint16_t *input;             // parameter buffer, input_capacity halfwords
  uint32_t input_capacity;
  uint8_t *output; // decoded output, output_capacity bytes
  uint32_t output_size;
  uint32_t output_pos; // bytes already read
  uint32_t output_capacity;
  uint8_t quant_luma[64];   // by zig-zag scan position
  uint8_t quant_chroma[64]; // same indexing
  int16_t idct_table[64];   // transposed: entry p*8+f is uploaded entry f*8+p, shifted right by 3
  uint8_t output_bit15;     // command bit 25
  uint8_t output_signed;    // command bit 26
  uint8_t output_depth;     // command bits 27-28: 0/1 8-bit mono, 2 24-bit, 3 15-bit
  uint8_t current_block;    // status bits 16-18 as last reported (0-3 Y1-Y4, 4 Cr or mono, 5 Cb)
  uint8_t busy;             // a command collects parameters
  uint8_t input_full;       // diagnostics only
  uint8_t enable_dma_in;    // control bit 30
  uint8_t enable_dma_out;   // control bit 29
  uint32_t last_status;     // the status word last read
  uint32_t decode_macroblocks;
  uint32_t decode_blocks;
  uint32_t decode_stop_reason; // 1 whole input, 3-7 input ended inside a macroblock
  uint32_t decode_input_pos;
  uint32_t decode_input_end;
  uint32_t dma_in_words;
  uint32_t dma_out_words;
  uint32_t dma_read_underflows;
  // The running decode: blocks are decoded as soon as the input holds them whole.
  uint8_t decoding;          // a decode command is under way (its blocks not all decoded)
  uint8_t decode_block;      // the next block of the macroblock: 0 Cr, 1 Cb, 2-5 Y1-Y4 (mono: 0)
  uint32_t decode_pos;       // input halfwords the decoder has taken
  uint32_t out_base;         // bytes of this decode's output before output[0] (whole units)
  alignas(16) int16_t chroma[2][64]; // the macroblock's Cr and Cb, once decoded
  uint16_t quant_index[2][64];       // the luminance and chrominance tables in block order
};

extern MdecState mdec;
extern uint64_t mdec_last_color_decode_cycle; // -1000 as signed: never

// Grows a buffer by doubling from its capacity (or `first` when 0) until it holds `need` elements;
// false when the allocation fails (the buffer is then unchanged).
bool mdec_grow_input(uint32_t need);
bool mdec_grow_output(uint32_t need);

// Decodes through the scalar rules instead of the SIMD forms (always so in a scalar build).
void mdec_use_scalar(bool scalar);
// After a snapshot load: the running decode's place (its position, block and chroma blocks) from
// the parameters it has collected, decoded again without output.
void mdec_resume_decode();

// The coefficient rules: a halfword's 10-bit signed value, the clamp of a dequantised value to
// signed 11 bits.
inline int32_t mdec_sign10(uint16_t h) { return (int32_t)((uint32_t)h << 22) >> 22; }
inline int32_t mdec_clamp_coef(int32_t v) { return v < -1024 ? -1024 : (v > 1023 ? 1023 : v); }
// The 8-bit saturation of a pixel value.
inline int mdec_clamp8(int v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }

// The data path's rules. The m AC codes h of a block (run length above a 10-bit value), each with
// its quantiser entry in the low byte of qz (the high byte is free), dequantised by the block's
// scale, (v x q x scale + 4) >> 3, or v x 2 at scale 0, and clamped to -1024..1023 into out. The
// arrays hold m rounded up to a multiple of 8.
void mdec_coefs_scalar(const uint16_t *h, const uint16_t *qz, int32_t scale, int m, int16_t *out);
// The run lengths of a block's AC codes from in[pos] on (n halfwords in all): stops at the first
// code whose position passes 63 (read, dropped), the FE00h end code among them (a run of 63), or
// where the input ends. Returns the codes kept (at most 63) with the codes in h and their scan
// positions in k; pos moves past what was read. The arrays hold 64 entries (vector steps write
// whole eights).
int mdec_walk_scalar(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k);
int mdec_walk_simd(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k);
// Blocks are 64 coefficients (-1024..1023) in, 64 values of the 9-bit output (-256..255) out, in
// place; each pass rounds to whole numbers, (sum + FFFh) >> 13.
void mdec_idct_scalar(int16_t *block, const int16_t *table);
// Eight pixels of 24-bit output: y[8], cr[4], cb[4] (9-bit values, each chroma value repeated over
// two pixels), 24 bytes out.
void mdec_rgb24_row_scalar(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, uint8_t *out);
// The same eight pixels as 15-bit halfwords.
void mdec_rgb15_row_scalar(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, int bit15,
                           uint16_t *out);
// The 8 x 8 pixels of Y block q (0-3: top left, top right, bottom left, bottom right of the
// macroblock) by those rows, raster order: Cr and Cb the macroblock's (8 x 8, each value over 2 x 2
// pixels, the block taking its quarter); 192 bytes out at depth 2, 128 bytes of 15-bit halfwords
// otherwise.
void mdec_colour_block_scalar(const int16_t *cr, const int16_t *cb, const int16_t *y, int q, int depth,
                              int out_signed, int bit15, uint8_t *out);

// One way of running the data path: the scalar rules, or a vector form (SSE2, AVX2) that gives
// their results bit for bit, as the start-up self-test and the tests check.
struct MdecForms {
  const char *name;
  int (*walk)(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k);
  void (*coefs)(const uint16_t *h, const uint16_t *qz, int32_t scale, int m, int16_t *out);
  void (*idct)(int16_t *block, const int16_t *table);
  void (*rgb24_row)(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, uint8_t *out);
  void (*rgb15_row)(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, int bit15,
                    uint16_t *out);
  void (*colour_block)(const int16_t *cr, const int16_t *cb, const int16_t *y, int q, int depth, int out_signed,
                       int bit15, uint8_t *out);
};
extern const MdecForms mdec_scalar_forms;
// The vector forms this build and processor run, narrowest first; in a scalar build, the scalar
// rules alone. At most kMdecForms.
constexpr int kMdecForms = 2;
int mdec_vector_forms(const MdecForms **forms);
// The widest of them, the one decoding uses.
const MdecForms &mdec_simd_forms();
