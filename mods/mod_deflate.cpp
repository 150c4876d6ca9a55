// The Deflate decoder (RFC 1951) the archive installer uses for ZIP entries of method 8: one whole
// stream into a buffer of exactly the size the central directory declares. Codes are decoded bit
// by bit; any deviation, output past the expected size included, is a plain failure.
#include <cstring>
#include <exception>

#include "mods/mod_packages_internal.h"

namespace FerruleV4 {
namespace {

// RFC 1951 3.2.7 and 3.2.5.
const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Indexed by symbol minus 257, together with length_extra. Symbol 266 gives index 9: base 13 and
// one extra bit, so a length of 13 or 14.
const uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself. Symbol 4 has base 5 and one extra bit, so a distance of 5
// or 6.
const uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// n bits (0 to 32), first bit of the stream lowest; bytes are taken only as the read needs them.
bool read_bits(DeflateBits &in, uint32_t n, uint32_t &out) {
  // At most 31 bits are held when another byte is added, so the 64-bit buffer cannot overflow.
  while (in.bit_count < n) {
    if (in.next == in.end)
      return false;
    in.bit_buffer |= (uint64_t)*in.next++ << in.bit_count;
    in.bit_count += 8;
  }
  // With n of 0 the mask is empty: the result is 0 and nothing is consumed, which block_data
  // relies on for symbols without extra bits.
  out = n == 32 ? (uint32_t)in.bit_buffer : (uint32_t)(in.bit_buffer & ((1ull << n) - 1));
  in.bit_buffer >>= n;
  in.bit_count -= n;
  return true;
}

// All 288 literal and 32 distance codes get a length, which makes both codes complete. The surplus
// symbols, 286 and 287 and distances 30 and 31, can therefore be decoded, and block_data refuses
// them.
bool fixed_tables(DeflateHuffman &lit, DeflateHuffman &dist) {
  std::vector<uint8_t> lengths(288);
  for (size_t i = 0; i < 288; ++i)
    lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  if (!build_huffman(lengths, lit))
    return false;
  lengths.assign(32, 5);
  return build_huffman(lengths, dist);
}

bool dynamic_tables(DeflateBits &in, DeflateHuffman &lit, DeflateHuffman &dist) {
  uint32_t hlit = 0, hdist = 0, hclen = 0;
  if (!read_bits(in, 5, hlit) || !read_bits(in, 5, hdist) || !read_bits(in, 4, hclen))
    return false;
  std::vector<uint8_t> code_lengths(19, 0);
  // hclen has 4 bits, so at most 19 lengths are read, the size of order. Lengths not sent stay 0,
  // meaning unused.
  for (uint32_t i = 0; i < hclen + 4; ++i) {
    uint32_t v = 0;
    if (!read_bits(in, 3, v))
      return false;
    code_lengths[order[i]] = (uint8_t)v;
  }
  DeflateHuffman lengths_code;
  if (!build_huffman(code_lengths, lengths_code))
    return false;
  // Literal and distance lengths are read as one list, because a repeat may run across the border
  // between them; they are split only afterwards.
  const size_t total = hlit + 257 + hdist + 1;
  std::vector<uint8_t> lengths;
  lengths.reserve(total);
  while (lengths.size() < total) {
    uint16_t sym = 0;
    if (!decode_symbol(in, lengths_code, sym))
      return false;
    if (sym < 16) {
      lengths.push_back((uint8_t)sym);
      continue;
    }
    uint32_t extra = 0, repeat = 0;
    uint8_t value = 0;
    if (sym == 16) {
      // Symbol 16 repeats the previous length, so it cannot come first. Extra bits of 2 give 5
      // copies.
      if (lengths.empty() || !read_bits(in, 2, extra))
        return false;
      value = lengths.back();
      repeat = 3 + extra;
    } else if (sym == 17) {
      if (!read_bits(in, 3, extra))
        return false;
      repeat = 3 + extra;
    } else {
      // Only symbol 18 is left, as the code has 19 symbols: a run of 11 to 138 zeros.
      if (!read_bits(in, 7, extra))
        return false;
      repeat = 11 + extra;
    }
    if (lengths.size() + repeat > total)
      return false;
    lengths.insert(lengths.end(), repeat, value);
  }
  const std::vector<uint8_t> lit_lengths(lengths.begin(), lengths.begin() + (ptrdiff_t)(hlit + 257));
  const std::vector<uint8_t> dist_lengths(lengths.begin() + (ptrdiff_t)(hlit + 257), lengths.end());
  return build_huffman(lit_lengths, lit) && build_huffman(dist_lengths, dist);
}

// Appends one compressed block to out. Since out also holds the earlier blocks, a distance may
// reach back into them.
bool block_data(DeflateBits &in, const DeflateHuffman &lit, const DeflateHuffman &dist, uint64_t expected,
                std::vector<uint8_t> &out) {
  for (;;) {
    uint16_t sym = 0;
    if (!decode_symbol(in, lit, sym))
      return false;
    if (sym < 256) {
      if (out.size() >= expected)
        return false;
      out.push_back((uint8_t)sym);
      continue;
    }
    if (sym == 256)
      return true;
    if (sym > 285)
      return false;
    uint32_t extra = 0;
    if (!read_bits(in, length_extra[sym - 257], extra))
      return false;
    const uint64_t length = length_base[sym - 257] + extra;
    uint16_t dsym = 0;
    if (!decode_symbol(in, dist, dsym) || dsym > 29)
      return false;
    if (!read_bits(in, distance_extra[dsym], extra))
      return false;
    const uint64_t distance = distance_base[dsym] + extra;
    // The source must lie within the output so far, and the whole copy must fit before its first
    // byte is written.
    if (distance == 0 || distance > out.size() || out.size() + length > expected)
      return false;
    // Byte by byte: a copy may overlap the bytes it appends.
    for (uint64_t i = 0; i < length; ++i)
      out.push_back(out[out.size() - distance]);
  }
}

}  // namespace

// Builds a canonical code without storing the codes: counts holds how many symbols have each
// length, symbols lists them by length and then by value. decode_symbol depends on exactly that
// order.
bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman &h) {
  std::memset(h.counts, 0, sizeof h.counts);
  h.symbols.clear();
  size_t used = 0;
  for (const uint8_t len : lengths) {
    if (len > 15)
      return false;
    ++h.counts[len];
    used += len != 0;
  }
  if (used == 0)
    return false;
  // left is the number of codes still free at length n. Lengths 1, 2, 2 give 1, then 0; lengths 1,
  // 1, 1 give -1 and are refused.
  int64_t left = 1;
  for (int n = 1; n <= 15; ++n) {
    left = left * 2 - h.counts[n];
    if (left < 0)
      return false;  // over-subscribed; an incomplete code is accepted
  }
  // first[n] is where the symbols of length n start. Lengths 2, 1, 2 for symbols 0 to 2 give
  // first[1] = 0 and first[2] = 1, so symbols becomes 1, 0, 2.
  uint16_t first[16] = {};
  for (int n = 2; n <= 15; ++n)
    first[n] = (uint16_t)(first[n - 1] + h.counts[n - 1]);
  h.symbols.assign(used, 0);
  for (size_t sym = 0; sym < lengths.size(); ++sym)
    if (lengths[sym])
      h.symbols[first[lengths[sym]]++] = (uint16_t)sym;
  return true;
}

// first is the lowest code of the current length and index the number of symbols with shorter
// codes. With the lengths 2, 1, 2, bits 1 and 1 miss at length 1, then code 3 against first 2
// gives position 1 + (3 - 2) = 2, symbol 2.
bool decode_symbol(DeflateBits &in, const DeflateHuffman &h, uint16_t &symbol) {
  uint32_t code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    uint32_t bit = 0;
    if (!read_bits(in, 1, bit))
      return false;
    code |= bit;
    const uint32_t count = h.counts[len];
    if (code < first + count) {
      const size_t at = index + (code - first);
      if (at >= h.symbols.size())
        return false;
      symbol = h.symbols[at];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  // Fifteen bits without a match can happen only with an incomplete code.
  return false;
}

// out must be empty on entry, because distances and the expected size are measured against its
// whole length. After a failure it may hold part of the output.
bool inflate_deflate(const uint8_t *data, size_t size, uint64_t expected, std::vector<uint8_t> &out) {
  DeflateBits in{data, data + size, 0, 0};
  try {
    // A declared size too large to allocate throws here and becomes an ordinary failure.
    out.reserve((size_t)expected);
  } catch (const std::exception &) {
    return false;
  }
  DeflateHuffman lit, dist;
  for (;;) {
    uint32_t final_block = 0, type = 0;
    if (!read_bits(in, 1, final_block) || !read_bits(in, 2, type))
      return false;
    if (type == 3)
      return false;
    if (type == 0) {
      // Align to the byte: the buffer holds at most 7 bits of the last byte taken.
      in.bit_buffer = 0;
      in.bit_count = 0;
      uint32_t len = 0, nlen = 0;
      // These 32 bits start on a byte border, so the bit buffer is empty afterwards and in.next
      // points at the first stored byte.
      if (!read_bits(in, 16, len) || !read_bits(in, 16, nlen))
        return false;
      // nlen must be the complement of len: 0x0005 pairs with 0xFFFA.
      if ((len ^ 0xFFFFu) != nlen || out.size() + len > expected)
        return false;
      if ((size_t)(in.end - in.next) < len)
        return false;  // the input must hold the whole stored block
      out.insert(out.end(), in.next, in.next + len);
      in.next += len;
    } else {
      if (!(type == 1 ? fixed_tables(lit, dist) : dynamic_tables(in, lit, dist)))
        return false;
      if (!block_data(in, lit, dist, expected, out))
        return false;
    }
    if (final_block)
      return out.size() == expected;
  }
}

}  // namespace FerruleV4
