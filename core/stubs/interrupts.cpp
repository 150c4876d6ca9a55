// Stand-in for core/interrupt_delivery (the block-end safe point) until it is built: no delivery,
// never inside a handler.
#include <cstdlib>

#include "core/interrupts.h"
#include "ramcode/stubs/pending_decls.h"

extern "C" {
uint32_t psx_get_in_exception(void) { return 0; }
void psx_check_interrupts_at(CPUState *, uint32_t) {}
void psx_rfe_mark_escape(void) {}
void psx_restore_state_escape(void) {}
void psx_interrupt_delivery_reset(void) {}
void psx_interrupt_delivery_resync_after_restore(void) {}
int32_t g_rfe_escape_pending;
int32_t g_exc_escape_reason;
uint32_t g_async_rfe_resume_pc;
// No pc is ever reported as already checked, in line with the empty check above.
int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
// Ends the process instead of returning, so nothing after a call to it runs.
void psx_exception_longjmp(void) { std::abort(); }
void psx_rfe_escape_check(CPUState *) {}
// Any of the six outputs may be null and is then skipped; those given are zeroed, so the caller
// reads defined values.
void psx_get_freeze_diag(uint64_t *a, int32_t *b, uint32_t *c, uint64_t *d, uint64_t *e, uint64_t *f) {
  if (a) *a = 0;
  if (b) *b = 0;
  if (c) *c = 0;
  if (d) *d = 0;
  if (e) *e = 0;
  if (f) *f = 0;
}
}
