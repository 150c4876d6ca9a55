/* Code that only a translation without symbols must find: callbacks in a table, function
 * pointers built in registers, switch statements compiled three ways (a bounded table at -O2,
 * one whose base and index live on the stack at -O0, and the masked and default-first forms in
 * discover.S), a function after a block of data and a branch in a delay slot (discover.S). */

int sw_masked(int x);       /* discover.S: ANDI-masked index */
int sw_default_first(int x); /* discover.S: the bound check branches to the table */
int after_data(int x);      /* discover.S: follows a data block */
int slot_branch(int x);     /* discover.S: a branch in a delay slot */

__attribute__((noinline)) static int cb_double(int x) { return 2 * x; }
__attribute__((noinline)) static int cb_square(int x) { return x * x; }
__attribute__((noinline)) static int cb_negate(int x) { return -x; }
__attribute__((noinline)) static int via_reg_a(int x) { return x + 100; }
__attribute__((noinline)) static int via_reg_b(int x) { return x - 100; }

int (*const callbacks[])(int) = {cb_double, cb_square, cb_negate, after_data};

__attribute__((noinline)) int sw_table(int x) {
  switch (x) {
  case 0: return 11;
  case 1: return 23;
  case 2: return 37;
  case 3: return 41;
  case 4: return 59;
  case 5: return 61;
  case 6: return 73;
  default: return -1;
  }
}

__attribute__((noinline, optimize("O0"))) int sw_spilled(int x) {
  switch (x) {
  case 0: return 5;
  case 1: return 7;
  case 2: return 9;
  case 3: return 13;
  case 4: return 17;
  case 5: return 19;
  default: return 0;
  }
}

volatile int discover_pick = 1;

int main(void) {
  int sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += callbacks[i](i + 3);
  int (*f)(int) = discover_pick ? via_reg_a : via_reg_b;
  sum += f(1);
  for (int i = 0; i < 8; ++i)
    sum += sw_table(i) + sw_spilled(i) + sw_masked(i) + sw_default_first(i);
  sum += slot_branch(1) + slot_branch(0);
  return sum;
}
