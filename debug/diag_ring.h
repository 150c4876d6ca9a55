// The one read of the diagnostic rings: a fixed array whose slot is the record number masked to
// its power-of-two size, and a count of records ever made. C++ only.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the last min(total, Size, count) records, oldest first; returns how many.
template <typename T, size_t Size>
uint32_t diag_ring_copy_last(T *out, uint32_t count, const T (&ring)[Size], uint64_t total) {
  static_assert((Size & (Size - 1)) == 0, "ring sizes are powers of two");
  if (!out || count == 0) return 0;
  uint64_t n = total < Size ? total : Size;
  if (n > count) n = count;
  const uint64_t first = total - n;
  for (uint64_t i = 0; i < n; ++i) out[i] = ring[(first + i) & (Size - 1)];
  return (uint32_t)n;
}
