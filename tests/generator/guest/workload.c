/* A compiled workload for the translated-code tests: loops, calls and recursion, a switch that
 * compiles to a jump table, calls through function pointers (one of them also called directly),
 * multiply and divide, signed and unsigned byte and half-word accesses and unaligned words. main
 * fills results[] and returns. */
typedef unsigned int u32;
typedef int s32;

u32 results[32];

static const u32 table[8] = {1, 2, 3, 5, 8, 13, 21, 34};
static signed char bytes[6] = {-1, 2, -3, 4, -128, 127};
static short halves[4] = {-5, 6, -32768, 32767};

struct __attribute__((packed)) Packed {
  unsigned char tag;
  u32 word;
  unsigned short half;
};
static struct Packed packed = {7, 0x11223344u, 0xBEEF};

__attribute__((noinline)) static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) u32 classify(u32 x, u32 y) {
  switch (x) {
  case 0: return y + 1;
  case 1: return y * 3;
  case 2: return y ^ 0x5A5A;
  case 3: return y << 4;
  case 4: return (u32)fib((int)(y & 7));
  case 5: return y - 100;
  case 6: return ~y;
  case 7: return y | 0x80000000u;
  default: return 0xFFFF;
  }
}

__attribute__((noinline)) static u32 op_add(u32 v) { return v + 1000; }
__attribute__((noinline)) static u32 op_mul(u32 v) { return v * 7; }
__attribute__((noinline)) static u32 op_neg(u32 v) { return 0u - v; }
static u32 (*const ops[3])(u32) = {op_add, op_mul, op_neg};

__attribute__((noinline)) u32 mulhi_u(u32 a, u32 b) { return (u32)(((unsigned long long)a * b) >> 32); }
__attribute__((noinline)) s32 mulhi_s(s32 a, s32 b) { return (s32)(((long long)a * b) >> 32); }
__attribute__((noinline)) u32 divmod(u32 a, u32 b) { return (a / b) * 1000 + a % b; }
__attribute__((noinline)) s32 sdivmod(s32 a, s32 b) { return (a / b) * 1000 + a % b; }

__attribute__((noinline)) static void write_packed(struct Packed *p, u32 w) { p->word = w; }

int main(void) {
  u32 sum = 0;
  for (int i = 0; i < 8; ++i)
    sum += table[i] * 3u;
  results[0] = sum;
  results[1] = (u32)fib(15);
  u32 c = 0;
  for (u32 x = 0; x < 10; ++x)
    c = c * 31 + classify(x, 1000 + x);
  results[2] = c;
  u32 v = 5;
  for (int i = 0; i < 6; ++i)
    v = ops[i % 3](v);
  results[3] = v;
  results[13] = op_add(v); /* the same callee by a direct call */
  results[4] = mulhi_u(0xFFFFFFF0u, 0x12345678u);
  results[5] = (u32)mulhi_s(-123456789, 987654);
  results[6] = divmod(1000003u, 97u);
  results[7] = (u32)sdivmod(-1000003, 97);
  s32 bs = 0;
  for (int i = 0; i < 6; ++i)
    bs = bs * 3 + bytes[i];
  results[8] = (u32)bs;
  s32 hs = 0;
  for (int i = 0; i < 4; ++i)
    hs = hs * 5 + halves[i];
  results[9] = (u32)hs;
  results[10] = packed.word + packed.half + packed.tag;
  write_packed(&packed, 0xCAFEF00Du);
  results[11] = packed.word;
  bytes[1] = (signed char)0x9C;
  halves[1] = (short)0xABCD;
  results[12] = (u32)(s32)bytes[1] + (u32)(unsigned short)halves[1];
  results[31] = 0x600DF00Du;
  return 7;
}
