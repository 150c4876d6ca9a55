/* The shell of the dispatch-miss test: miss_hidden is reached only through an address computed
 * at run time (no call, no constant and no data word names it), so a translation that follows
 * what the code shows never finds it; it runs through the interpreter instead, twice. */
#include "bios.h"

/* miss_hidden's address plus one (miss_ptr.S): a misaligned word that is no pointer to code. */
extern const volatile unsigned miss_hidden_plus1;

__attribute__((noinline)) int miss_hidden(int x) {
  int r = 1;
  for (int i = 0; i < x; ++i)
    r = r * 3 + i;
  return r;
}

int main(void) {
  int (*f)(int) = (int (*)(int))(miss_hidden_plus1 - 1u);
  const int a = f(4), b = f(2);
  printf("miss: %d %d\n", a, b);
  return 0;
}
