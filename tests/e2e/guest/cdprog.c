/* The program on the test disc: the CD shell loads it from the disc and calls it. It checks that
 * its data arrived whole (a table across the text's sectors) and its bss is zero, prints the
 * table's sum and returns 7. */
int printf(const char *fmt, ...);

/* Big enough that the text spans several sectors. */
static const unsigned table[1536] = {[0] = 3, [511] = 5, [1024] = 7, [1535] = 11};
unsigned zeroed[256];

int main(void) {
  unsigned sum = 0;
  for (int i = 0; i < 1536; i++)
    sum += table[i] * (unsigned)(i + 1);
  for (int i = 0; i < 256; i++)
    if (zeroed[i])
      return 99;
  printf("cdprog: sum %u\n", sum);
  return 7;
}
