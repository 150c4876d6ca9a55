// A small MDEC encoder for tests and benchmarks: forward DCT, quantisation and run lengths, and
// the command words that load the tables and start a decode.
#pragma once

#include <cstdint>
#include <vector>

namespace mdecstream {

constexpr uint16_t kEnd = 0xFE00; // end of block / padding

// The usual cosine table (row f, column p), 64 signed halfwords as 32 parameter words.
std::vector<uint32_t> idct_table_command();
// Quantisation tables (luminance, then chrominance when given).
std::vector<uint32_t> quant_command(const uint8_t *luma, const uint8_t *chroma);
// A decode command for the halfwords (padded with FE00h to whole words); depth 0-3.
std::vector<uint32_t> decode_command(const std::vector<uint16_t> &halfwords, uint32_t depth, bool is_signed = false,
                                     bool bit15 = false);

// One block of 64 samples (-128..127, raster order) as DC word, AC codes and end code.
void encode_block(const int *samples, const uint8_t *q, uint32_t scale, std::vector<uint16_t> &out);
// One 16x16 macroblock of RGB (0..255, raster order, 3 bytes a pixel) as Cr, Cb, Y1-Y4.
void encode_macroblock(const uint8_t *rgb, const uint8_t *q_luma, const uint8_t *q_chroma, uint32_t scale,
                       std::vector<uint16_t> &out);
// A width x height picture (multiples of 16) in the decoder's macroblock order (columns first).
std::vector<uint16_t> encode_picture(const std::vector<uint8_t> &rgb, int width, int height, const uint8_t *q_luma,
                                     const uint8_t *q_chroma, uint32_t scale);

}  // namespace mdecstream
