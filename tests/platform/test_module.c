/* A loadable module for the dynamic-library tests. */
int plat_test_answer(int x) { return x * 2 + 1; }
