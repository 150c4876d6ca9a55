// The voice loops of a chunk over rows of frames: the interpolation along one block and the mix of
// one voice into the chunk's sums. A plain form (SSE2 where the build has it) and an AVX2 form,
// picked at the first call by what the processor runs.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SPU_HAVE_AVX2 1
#define SPU_AVX2 __attribute__((target("avx2")))
#endif

#include "spu/spu_internal.h"

namespace {

// (w0 s(n-3) + w1 s(n-2) + w2 s(n-1) + w3 s(n)) >> 15 at one position.
inline int16_t gauss_at(const int16_t *window, const int16_t (*weights)[4], uint32_t pos) {
  const int16_t *s = window + (pos >> 12), *w = weights[(pos >> 4) & 0xFF];
  return (int16_t)((w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15);
}

void gauss_run_plain(const int16_t *window, const int16_t (*weights)[4], uint32_t pos, uint32_t step, int frames,
                     int16_t *raw) {
  for (int t = 0; t < frames; t++, pos += step)
    raw[t] = gauss_at(window, weights, pos);
}

inline void mix_one(int t, const int16_t *raw, const int16_t *env, const int16_t *vol_l, const int16_t *vol_r,
                    bool send, const SpuMixRows &sums, int16_t *outs) {
  const int32_t o = clamp16_32((raw[t] * env[t]) >> 15);
  const int32_t l = (o * vol_l[t]) >> 15, r = (o * vol_r[t]) >> 15;
  sums.dry_l[t] += l;
  sums.dry_r[t] += r;
  if (send) {
    sums.send_l[t] += l;
    sums.send_r[t] += r;
  }
  if (outs)
    outs[t] = (int16_t)o;
}

void mix_row_plain(const int16_t *raw, const int16_t *env, const int16_t *vol_l, const int16_t *vol_r, int frames,
                   bool send, const SpuMixRows &sums, int16_t *outs) {
  int t = 0;
#if defined(__SSE2__)
  // Eight frames at a time: 16-bit products widened to 32 bits, the clamp by a saturating pack.
  auto product = [](__m128i a, __m128i b, __m128i &lo, __m128i &hi) { // 32-bit (a x b) >> 15
    const __m128i pl = _mm_mullo_epi16(a, b), ph = _mm_mulhi_epi16(a, b);
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(pl, ph), 15);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(pl, ph), 15);
  };
  auto add = [](int32_t *dst, __m128i lo, __m128i hi) {
    _mm_storeu_si128((__m128i *)dst, _mm_add_epi32(_mm_loadu_si128((const __m128i *)dst), lo));
    _mm_storeu_si128((__m128i *)(dst + 4), _mm_add_epi32(_mm_loadu_si128((const __m128i *)(dst + 4)), hi));
  };
  for (; t + 8 <= frames; t += 8) {
    __m128i lo, hi;
    product(_mm_loadu_si128((const __m128i *)(raw + t)), _mm_loadu_si128((const __m128i *)(env + t)), lo, hi);
    const __m128i o = _mm_packs_epi32(lo, hi);
    if (outs)
      _mm_storeu_si128((__m128i *)(outs + t), o);
    product(o, _mm_loadu_si128((const __m128i *)(vol_l + t)), lo, hi);
    add(sums.dry_l + t, lo, hi);
    if (send)
      add(sums.send_l + t, lo, hi);
    product(o, _mm_loadu_si128((const __m128i *)(vol_r + t)), lo, hi);
    add(sums.dry_r + t, lo, hi);
    if (send)
      add(sums.send_r + t, lo, hi);
  }
#endif
  for (; t < frames; t++)
    mix_one(t, raw, env, vol_l, vol_r, send, sums, outs);
}

#if defined(SPU_HAVE_AVX2)

// Eight positions at a time: the four samples and the four weights of each gathered as one 64-bit
// element, multiplied and summed in pairs.
SPU_AVX2 void gauss_run_avx2(const int16_t *window, const int16_t (*weights)[4], uint32_t pos, uint32_t step,
                             int frames, int16_t *raw) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i p = _mm256_add_epi32(_mm256_set1_epi32((int)pos), _mm256_mullo_epi32(lanes, _mm256_set1_epi32((int)step)));
  const __m256i next = _mm256_set1_epi32((int)(8 * step));
  const __m256i last = _mm256_set1_epi32(27), phase = _mm256_set1_epi32(0xFF);
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const long long *win = (const long long *)(const void *)window;
  const long long *wt = (const long long *)(const void *)weights;
  int t = 0;
  for (; t < frames; t += 8) {
    // Lanes past the last frame keep inside the window.
    const __m256i idx = _mm256_min_epu32(_mm256_srli_epi32(p, 12), last);
    const __m256i ph = _mm256_and_si256(_mm256_srli_epi32(p, 4), phase);
    const __m256i s0 = _mm256_i32gather_epi64(win, _mm256_castsi256_si128(idx), 2);
    const __m256i s1 = _mm256_i32gather_epi64(win, _mm256_extracti128_si256(idx, 1), 2);
    const __m256i w0 = _mm256_i32gather_epi64(wt, _mm256_castsi256_si128(ph), 8);
    const __m256i w1 = _mm256_i32gather_epi64(wt, _mm256_extracti128_si256(ph, 1), 8);
    // Pairs of products: [0a 0b 1a 1b | 2a 2b 3a 3b], summed to [0 1 4 5 | 2 3 6 7].
    const __m256i sum = _mm256_hadd_epi32(_mm256_madd_epi16(s0, w0), _mm256_madd_epi16(s1, w1));
    const __m256i out = _mm256_srai_epi32(_mm256_permutevar8x32_epi32(sum, order), 15);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(out), _mm256_extracti128_si256(out, 1));
    _mm_storeu_si128((__m128i *)(raw + t), packed); // up to 7 past the last frame
    p = _mm256_add_epi32(p, next);
  }
}

SPU_AVX2 inline void add_avx2(int32_t *dst, __m256i v) {
  _mm256_storeu_si256((__m256i *)dst, _mm256_add_epi32(_mm256_loadu_si256((const __m256i *)dst), v));
}

SPU_AVX2 void mix_row_avx2(const int16_t *raw, const int16_t *env, const int16_t *vol_l, const int16_t *vol_r,
                           int frames, bool send, const SpuMixRows &sums, int16_t *outs) {
  int t = 0;
  for (; t + 8 <= frames; t += 8) {
    const __m256i r = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(raw + t)));
    const __m256i e = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(env + t)));
    const __m256i p = _mm256_srai_epi32(_mm256_mullo_epi32(r, e), 15);
    // The clamp to 16 bits: a saturating pack, back in frame order, widened again.
    const __m128i o16 = _mm_packs_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
    if (outs)
      _mm_storeu_si128((__m128i *)(outs + t), o16);
    const __m256i o = _mm256_cvtepi16_epi32(o16);
    const __m256i l = _mm256_srai_epi32(
        _mm256_mullo_epi32(o, _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(vol_l + t)))), 15);
    const __m256i rr = _mm256_srai_epi32(
        _mm256_mullo_epi32(o, _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)(vol_r + t)))), 15);
    add_avx2(sums.dry_l + t, l);
    add_avx2(sums.dry_r + t, rr);
    if (send) {
      add_avx2(sums.send_l + t, l);
      add_avx2(sums.send_r + t, rr);
    }
  }
  for (; t < frames; t++)
    mix_one(t, raw, env, vol_l, vol_r, send, sums, outs);
}

#endif

constexpr SpuVoiceKernels kPlain{gauss_run_plain, mix_row_plain,
#if defined(__SSE2__)
                                 "sse2"
#else
                                 "scalar"
#endif
};

bool have_avx2() {
#if defined(SPU_HAVE_AVX2)
  __builtin_cpu_init(); // in case this runs before the constructor that sets it up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

SpuVoiceKernels s_use{};

} // namespace

int spu_voice_kernel_forms(SpuVoiceKernels *out) {
  int n = 0;
  out[n++] = kPlain;
#if defined(SPU_HAVE_AVX2)
  if (have_avx2())
    out[n++] = SpuVoiceKernels{gauss_run_avx2, mix_row_avx2, "avx2"};
#endif
  return n;
}

const SpuVoiceKernels &spu_voice_kernels() {
  if (!s_use.gauss_run)
    spu_voice_kernels_use(-1);
  return s_use;
}

void spu_voice_kernels_use(int form) {
  SpuVoiceKernels forms[2];
  const int n = spu_voice_kernel_forms(forms);
  s_use = forms[form < 0 || form >= n ? n - 1 : form];
}
