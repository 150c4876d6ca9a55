/* A byte-oriented decompressor as games carry them: runs of (count, byte) pairs for counts below
 * 0x80, literal blocks of (count - 0x80) bytes otherwise. It reads and writes single bytes only. */
typedef unsigned char u8;

volatile unsigned result;

unsigned unrle(const u8 *src, u8 *dst, unsigned out_len) {
  unsigned n = 0;
  while (n < out_len) {
    unsigned c = *src++;
    if (c < 0x80) {
      u8 b = *src++;
      while (c-- && n < out_len)
        dst[n++] = b;
    } else {
      c -= 0x80;
      while (c-- && n < out_len)
        dst[n++] = *src++;
    }
  }
  return n;
}

static const u8 sample[] = {5, 'a', 0x83, 'x', 'y', 'z', 2, 'b'};
static u8 out[16];

int main(void) {
  result = unrle(sample, out, 10);
  return 0;
}
