/* A loadable module for the dynamic-library tests. */
int plat_test_answer(int x) { return x * 2 + 1; }
int plat_test_value = 7;
static int plat_test_local(int x) { return x; }
__attribute__((visibility("hidden"))) int plat_test_hidden(int x) { return plat_test_local(x) + 1; }
int plat_test_uses_hidden(int x) { return plat_test_hidden(x); }
