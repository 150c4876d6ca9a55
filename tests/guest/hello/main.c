/* A small guest program: sums a table and leaves the result behind a magic word. */
static const unsigned table[8] = {1, 2, 3, 5, 8, 13, 21, 34};
unsigned result[2];
unsigned scratch[64];

int main(void) {
  unsigned sum = 0;
  for (int i = 0; i < 8; ++i) {
    scratch[i] = table[i] * 3u;
    sum += scratch[i];
  }
  result[0] = 0xF00DF00Du;
  result[1] = sum;
  return 0;
}
