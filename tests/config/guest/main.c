/* A guest program with initialised data and a BSS area, as a real input for the PS-X EXE reader. */
static const unsigned primes[6] = {2, 3, 5, 7, 11, 13};
unsigned counters[1024]; /* 4 KiB of BSS */

int main(void) {
  for (int i = 0; i < 1024; ++i) counters[i] = primes[i % 6] * (unsigned)i;
  return 0;
}
