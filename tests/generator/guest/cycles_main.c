/* The cycle test functions are called by the test itself; the program only needs an entry. */
int main(void) { return 0; }
