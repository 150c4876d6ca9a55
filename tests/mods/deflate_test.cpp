// The Deflate decoder against zlib's raw Deflate at every level and strategy, and hand-made streams
// for the rules zlib never exercises: stored-block checks, sizes, overlapping copies, distances,
// block type 3, code building, and streams cut short.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mods/mod_packages_internal.h"

using namespace FerruleV4;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes zlib_raw(const Bytes &in, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, (uLong)in.size()) + 16);
  z.next_in = const_cast<Bytef *>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

bool inflate(const Bytes &stream, uint64_t expected, Bytes &out) {
  out.clear();
  return inflate_deflate(stream.data(), stream.size(), expected, out);
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &x : b)
    x = (uint8_t)rng();
  return b;
}

Bytes text_bytes(size_t n) {
  static const char *const words[] = {"memory ", "card ", "the ", "sector ", "of ", "a ", "disc ", "reads\n",
                                      "overlay ", "patch ", "mod ", "version "};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n)
    s += words[rng() % 12];
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes runs_bytes(size_t n) {
  Bytes b;
  std::mt19937 rng(3);
  while (b.size() < n)
    b.insert(b.end(), 1 + rng() % 2000, (uint8_t)rng());
  b.resize(n);
  return b;
}

// Bits into bytes, first bit lowest; Huffman codes go most significant bit first.
struct BitWriter {
  Bytes bytes;
  uint32_t used = 0;  // bits in the last byte
  void bit(uint32_t b) {
    if (used == 0)
      bytes.push_back(0);
    bytes.back() |= (uint8_t)((b & 1u) << used);
    used = (used + 1) & 7u;
  }
  void bits(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
      bit(value >> i);
  }
  void code(uint32_t c, uint32_t len) {
    for (uint32_t i = len; i-- > 0;)
      bit(c >> i);
  }
};

// Fixed-code symbols (RFC 1951 3.2.6).
void fixed_literal(BitWriter &w, uint32_t sym) {
  if (sym < 144)
    w.code(0x30 + sym, 8);
  else if (sym < 256)
    w.code(0x190 + (sym - 144), 9);
  else if (sym < 280)
    w.code(sym - 256, 7);
  else
    w.code(0xC0 + (sym - 280), 8);
}

TEST(Deflate, ZlibStreamsAtEveryLevelAndStrategyDecodeExactly) {
  const std::vector<std::pair<const char *, Bytes>> inputs = {
      {"empty", {}}, {"one byte", {42}}, {"random", random_bytes(70000, 1)}, {"text", text_bytes(200000)},
      {"long runs", runs_bytes(150000)}, {"zeros", Bytes(100000, 0)}};
  for (const auto &[name, input] : inputs)
    for (int level = 0; level <= 9; ++level)
      for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        const Bytes stream = zlib_raw(input, level, strategy);
        Bytes out;
        ASSERT_TRUE(inflate(stream, input.size(), out)) << name << " level " << level << " strategy " << strategy;
        ASSERT_EQ(out, input) << name << " level " << level << " strategy " << strategy;
      }
}

TEST(Deflate, SizesMustMatchAndTrailingInputIsIgnored) {
  const Bytes input = text_bytes(5000);
  const Bytes stream = zlib_raw(input, 6, Z_DEFAULT_STRATEGY);
  Bytes out;
  EXPECT_FALSE(inflate(stream, input.size() - 1, out));  // would produce one byte more
  EXPECT_FALSE(inflate(stream, input.size() + 1, out));  // one byte short
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  EXPECT_TRUE(inflate(trailing, input.size(), out));
  EXPECT_EQ(out, input);
  EXPECT_FALSE(inflate(stream, UINT64_MAX, out));  // a size nothing can reserve fails, never throws
}

TEST(Deflate, StoredBlocks) {
  Bytes out;
  EXPECT_TRUE(inflate({0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(inflate({0x01, 0x00, 0x00, 0xFE, 0xFF}, 0, out));  // wrong complement
  EXPECT_TRUE(inflate({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 3, out));
  EXPECT_EQ(out, (Bytes{'a', 'b', 'c'}));
  EXPECT_FALSE(inflate({0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, 5, out));  // length past the input
  EXPECT_FALSE(inflate({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 2, out));  // past the expected size
  // A non-final stored block, then a final one; the header bits before alignment are dropped.
  EXPECT_TRUE(inflate({0x00, 0x01, 0x00, 0xFE, 0xFF, 'x', 0x01, 0x01, 0x00, 0xFE, 0xFF, 'y'}, 2, out));
  EXPECT_EQ(out, (Bytes{'x', 'y'}));
  EXPECT_FALSE(inflate({0x07}, 0, out));  // block type 3
  EXPECT_FALSE(inflate({}, 0, out));
}

TEST(Deflate, FixedBlockCopiesAndDistances) {
  Bytes out;
  {
    // One literal, then length 258 (symbol 285) at distance 1: 259 equal bytes.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, 'a');
    fixed_literal(w, 285);
    w.code(0, 5);
    fixed_literal(w, 256);
    EXPECT_TRUE(inflate(w.bytes, 259, out));
    EXPECT_EQ(out, Bytes(259, 'a'));
    EXPECT_FALSE(inflate(w.bytes, 258, out));  // the copy would pass the expected size
  }
  {
    // Distance 2 after one literal: farther back than the output.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, 'a');
    fixed_literal(w, 257);
    w.code(1, 5);
    fixed_literal(w, 256);
    EXPECT_FALSE(inflate(w.bytes, 4, out));
  }
  for (const uint32_t bad : {286u, 287u}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, bad);
    EXPECT_FALSE(inflate(w.bytes, 10, out)) << bad;
  }
  {
    // Distance symbols 30 and 31 exist in the fixed code but are refused.
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    fixed_literal(w, 'a');
    fixed_literal(w, 257);
    w.code(30, 5);
    EXPECT_FALSE(inflate(w.bytes, 4, out));
  }
}

// A dynamic block holding the literal 'a' and the end code (each a 1-bit code), with the
// distance lengths given and, optionally, a third literal code of length 1.
Bytes dynamic_block(const std::vector<uint8_t> &dist_lengths, bool oversubscribe) {
  BitWriter w;
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(0, 5);                                     // HLIT: 257 literal/length codes
  w.bits((uint32_t)dist_lengths.size() - 1, 5);     // HDIST
  w.bits(14, 4);                                    // HCLEN: 18 code-length code lengths
  // Code-length code: 0, 1, 17 and 18 with 2-bit codes 00, 01, 10, 11, in the order 16, 17, 18, 0,
  // 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1.
  const uint8_t cl[18] = {0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  for (const uint8_t l : cl)
    w.bits(l, 3);
  auto zeros = [&](uint32_t n) {  // n from 11 to 138
    w.code(3, 2);
    w.bits(n - 11, 7);
  };
  auto length = [&](uint32_t l) { w.code(l == 0 ? 0 : 1, 2); };  // lengths 0 and 1 only
  if (oversubscribe) {
    length(1);   // symbol 0
    zeros(96);   // 1 .. 96
  } else {
    zeros(97);   // 0 .. 96
  }
  length(1);     // 97 'a'
  zeros(138);    // 98 .. 235
  zeros(20);     // 236 .. 255
  length(1);     // 256
  for (const uint8_t l : dist_lengths)
    length(l);
  w.code(0, 1);  // 'a' (the lower symbol takes code 0)
  w.code(1, 1);  // end
  return w.bytes;
}

TEST(Deflate, DynamicBlockCodes) {
  Bytes out;
  EXPECT_TRUE(inflate(dynamic_block({1}, false), 1, out));  // one distance code of length 1
  EXPECT_EQ(out, Bytes{'a'});
  EXPECT_FALSE(inflate(dynamic_block({0}, false), 1, out));     // no distance codes at all
  EXPECT_FALSE(inflate(dynamic_block({0, 0}, false), 1, out));
  EXPECT_FALSE(inflate(dynamic_block({1}, true), 1, out));      // three 1-bit codes

  DeflateHuffman h;
  struct Case {
    std::vector<uint8_t> lengths;
    bool ok;
  } cases[] = {{{1, 1}, true},        {{1, 1, 1}, false}, {{2}, true},     {{0, 0, 0}, false},
               {{}, false},           {{16}, false},      {{2, 2, 2, 2}, true}, {{1, 2, 2}, true},
               {{1, 2, 2, 3}, false}, {{15, 15}, true}};
  for (const Case &c : cases)
    EXPECT_EQ(build_huffman(c.lengths, h), c.ok) << ::testing::PrintToString(c.lengths);
  // Symbols by length, then by value: lengths {3, 1, 3, 2} give codes 1:0, 3:10, 0:110, 2:111.
  ASSERT_TRUE(build_huffman({3, 1, 3, 2}, h));
  EXPECT_EQ(h.symbols, (std::vector<uint16_t>{1, 3, 0, 2}));
  BitWriter w;
  w.code(0b111, 3);
  w.code(0b0, 1);
  w.code(0b110, 3);
  w.code(0b10, 2);
  DeflateBits in{w.bytes.data(), w.bytes.data() + w.bytes.size(), 0, 0};
  uint16_t s = 0;
  for (const uint16_t want : {2, 1, 0, 3}) {
    ASSERT_TRUE(decode_symbol(in, h, s));
    EXPECT_EQ(s, want);
  }
  // An incomplete code: the unused code matches nothing.
  ASSERT_TRUE(build_huffman({2}, h));
  const Bytes ones = {0xFF, 0xFF};
  DeflateBits in2{ones.data(), ones.data() + ones.size(), 0, 0};
  EXPECT_FALSE(decode_symbol(in2, h, s));
}

TEST(Deflate, AStreamCutAnywhereFails) {
  Bytes input = text_bytes(3000);
  const Bytes r = random_bytes(500, 9);
  input.insert(input.end(), r.begin(), r.end());
  for (const int level : {0, 1, 9}) {
    const Bytes stream = zlib_raw(input, level, Z_DEFAULT_STRATEGY);
    Bytes out;
    for (size_t cut = 0; cut < stream.size(); ++cut) {
      out.clear();
      ASSERT_FALSE(inflate_deflate(stream.data(), cut, input.size(), out)) << "level " << level << " cut " << cut;
    }
  }
}

}  // namespace
