/* The workload's library: linked after main's file and starting on a page of its own, so that a
 * test can leave these pages to translated code while it interprets the rest. */
#include "ramwork.h"

__attribute__((noinline, aligned(4096))) u32 ramwork_crc32(const unsigned char *p, u32 n) {
  u32 c = 0xFFFFFFFFu;
  for (u32 i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

__attribute__((noinline)) void ramwork_sort(u32 *a, int n) {
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i) {
      u32 v = a[i];
      int j = i;
      for (; j >= gap && a[j - gap] > v; j -= gap) a[j] = a[j - gap];
      a[j] = v;
    }
}

__attribute__((noinline)) int ramwork_is_sorted(const u32 *a, int n) {
  for (int i = 1; i < n; ++i)
    if (a[i - 1] > a[i]) return 0;
  return 1;
}

__attribute__((noinline)) u32 ramwork_mix(u32 a, u32 b) {
  const u32 d = (b & 0xFFFFu) | 1u;
  return a * 2654435761u + a / d + (a % d) * 7u;
}

__attribute__((noinline)) u32 ramwork_mix_alt(u32 a, u32 b) {
  const int s = (int)(a ^ b);
  const int d = (int)(b >> 20) - 2048;
  return (u32)(s / (d | 1)) ^ (u32)(s % (d | 1)) ^ (u32)(((long long)s * d) >> 32);
}
