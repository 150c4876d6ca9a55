// SHA-256 and SHA-1 blocks on the x86 SHA extensions. The state is kept in the instructions'
// lane order (ABEF/CDGH for SHA-256, ABCD with E in the top lane for SHA-1) between blocks.
#include "launcher/sha_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace launcher_sha {

namespace {

// Runs SHA-256 and SHA-1 over whole 64-byte blocks with the x86 SHA instructions, once a CPUID
// test has shown that they exist. Both block functions reorder the state into the lanes the
// instructions expect, loop over the blocks with a ring of four vectors as the message schedule,
// and restore the word order at the end. On other processors the test answers false and the block
// functions do nothing, so callers must ask sha_ni_available first.
bool detect() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d))
    return false;
  // Taken now because the leaf 7 query below overwrites c.
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return false;
  return ssse3 && sse41 && (b & (1u << 29));
}

// Four SHA-1 rounds of function group f (0..3, a constant of the instruction).
__attribute__((target("sha,sse4.1"))) inline __m128i sha1_rounds(__m128i abcd, __m128i e, int f) {
  switch (f) {
  case 0:
    return _mm_sha1rnds4_epu32(abcd, e, 0);
  case 1:
    return _mm_sha1rnds4_epu32(abcd, e, 1);
  case 2:
    return _mm_sha1rnds4_epu32(abcd, e, 2);
  default:
    return _mm_sha1rnds4_epu32(abcd, e, 3);
  }
}

}  // namespace

bool sha_ni_available() {
  // A local static is initialised once, on the first call, even with several threads.
  static const bool available = detect();
  return available;
}

__attribute__((target("sha,sse4.1"))) void sha256_blocks_ni(uint32_t st[8], const uint8_t *p, size_t blocks) {
  // Reverses the bytes within each word, as the message is big-endian: bytes 00 01 02 03 become
  // 0x00010203.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(st)), 0xB1);      // CDAB
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(st + 4)), 0x1B);   // EFGH
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);                                                            // ABEF
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);                                                                 // CDGH
  for (; blocks; --blocks, p += 64) {
    const __m128i save0 = s0, save1 = s1;
    __m128i w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), swap);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g >= 4) {
        // Words 4g..4g+3 from the four groups before them.
        const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]),
                                        _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
      }
      // The aligned load relies on the table's alignas(16); 4 * g words is a step of 16 bytes.
      __m128i msg = _mm_add_epi32(w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i *>(kSha256K + 4 * g)));
      // Two rounds use the low two words of msg and return the new ABEF, while the old ABEF serves
      // as the next CDGH. The second pair swaps the roles, so after four rounds s0 is ABEF again.
      s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
    }
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
  }
  tmp = _mm_shuffle_epi32(s0, 0x1B);          // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);           // DCHG
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);        // DCBA
  s1 = _mm_alignr_epi8(s1, tmp, 8);           // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i *>(st), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(st + 4), s1);
}

__attribute__((target("sha,sse4.1"))) void sha1_blocks_ni(uint32_t st[5], const uint8_t *p, size_t blocks) {
  // Reverses all 16 bytes, which puts the first message word in the top lane.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(st)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(st[4]), 0, 0, 0);
  for (; blocks; --blocks, p += 64) {
    const __m128i abcd_save = abcd, e_save = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i)), swap);
    __m128i e1 = abcd;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      // Group g takes words 4g..4g+3; the schedule finishes group g+1's words meanwhile.
      __m128i &e = (g & 1) ? e1 : e0;
      __m128i &next = (g & 1) ? e0 : e1;
      // Later groups get E by rotating the A saved before the previous four rounds; group 0
      // already has E in the top lane and only adds.
      e = g == 0 ? _mm_add_epi32(e0, m[0]) : _mm_sha1nexte_epu32(e, m[g & 3]);
      next = abcd;
      if (g >= 3 && g <= 18)
        m[(g + 1) & 3] = _mm_sha1msg2_epu32(m[(g + 1) & 3], m[g & 3]);
      // g / 5 picks the round function: groups 0 to 4 use 0, and groups 15 to 19 use 3.
      abcd = sha1_rounds(abcd, e, g / 5);
      if (g >= 1 && g <= 16)
        m[(g - 1) & 3] = _mm_sha1msg1_epu32(m[(g - 1) & 3], m[g & 3]);
      if (g >= 2 && g <= 17)
        m[(g - 2) & 3] = _mm_xor_si128(m[(g - 2) & 3], m[g & 3]);
    }
    // e0 holds the state from before the last four rounds, so the same rotation yields the final
    // E.
    e0 = _mm_sha1nexte_epu32(e0, e_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(st), _mm_shuffle_epi32(abcd, 0x1B));
  st[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace launcher_sha

#else

namespace launcher_sha {
bool sha_ni_available() { return false; }
void sha256_blocks_ni(uint32_t *, const uint8_t *, size_t) {}
void sha1_blocks_ni(uint32_t *, const uint8_t *, size_t) {}
}  // namespace launcher_sha

#endif
