/* A CPU-bound workload for the RAM-code tests and benchmark: pseudo-random data, a bitwise
 * CRC-32, a shell sort, a sortedness check, multiply and divide mixing, byte, half-word and
 * unaligned accesses, calls through a function pointer and recursion. `rounds` sets the amount of
 * work; main fills results[] and returns the number of rounds whose data came out sorted. */
#include "ramwork.h"

volatile u32 rounds = 3;
u32 results[16];
u32 data[256];

struct __attribute__((packed)) Packed {
  unsigned char tag;
  u32 word;
  unsigned short half;
};
static struct Packed packed = {9, 0x01020304u, 0x0506};

static u32 seed = 12345u;
static u32 rnd(void) {
  seed = seed * 1103515245u + 12345u;
  return seed >> 8;
}

__attribute__((noinline)) static u32 depth(u32 n) { return n == 0 ? 1 : depth(n - 1) * 3 + n; }

static u32 (*const mixers[2])(u32, u32) = {ramwork_mix, ramwork_mix_alt};

int main(void) {
  int sorted = 0;
  u32 acc = 0;
  for (u32 r = 0; r < rounds; ++r) {
    for (int i = 0; i < 256; ++i) data[i] = rnd();
    acc ^= ramwork_crc32((const unsigned char *)data, sizeof data);
    ramwork_sort(data, 256);
    sorted += ramwork_is_sorted(data, 256);
    acc = mixers[r & 1](acc, data[r & 255]);
    packed.word += acc;
    packed.half = (unsigned short)(packed.half + (acc >> 16));
    acc += (u32)(signed char)packed.tag + packed.word;
  }
  results[0] = acc;
  results[1] = ramwork_crc32((const unsigned char *)data, sizeof data);
  results[2] = data[0];
  results[3] = data[255];
  results[4] = depth(10);
  results[5] = packed.word;
  results[6] = packed.half;
  results[15] = 0x600DF00Du;
  return sorted;
}
