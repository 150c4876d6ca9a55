/* The game side: the interpreter interface has nothing to run, so nothing happens. The text
 * queries come from the translated game, or from setup/game_text.c without one. */
#include "ferrule/game_side.h"

int interp_init(void) { return 0; }
int interp_step(void) { return 0; }
int interp_run(uint32_t max_steps) {
  (void)max_steps;
  return 0;
}
int interp_hit_breakpoint(void) { return 0; }
int interp_break_add(uint32_t address) {
  (void)address;
  return -1;
}
int interp_break_remove(uint32_t address) {
  (void)address;
  return 0;
}
int interp_break_clear_all(void) { return 0; }
int interp_trace_enable(int on) {
  (void)on;
  return 0;
}
uint32_t interp_trace_count(void) { return 0; }
uint32_t interp_trace_get(uint32_t index) {
  (void)index;
  return 0;
}
