/* The event functions of the B0 vector, with results that do not depend on whether the BIOS or
 * the kernel-call tier performs them. */
#include "bios.h"

#define CLASS 0xF0000011u
#define SPEC  0x0004u
#define BAD_HANDLE (0xF1000000u | 40u)

/* on_event changes this from within event delivery, so main must load it afresh for each line it
   prints. */
static volatile unsigned calls;

static void on_event(void) { ++calls; }

static void line(const char *what, unsigned v) { printf("events: %s %x\n", what, v); }

int main(void) {
  const unsigned mark = OpenEvent(CLASS, SPEC, EV_MODE_MARK, 0);
  const unsigned call = OpenEvent(CLASS, SPEC, EV_MODE_CALL, on_event);
  line("open mark", mark);
  line("open call", call);
  line("test before enable", TestEvent(mark));
  line("enable", EnableEvent(mark));
  EnableEvent(call);
  line("deliver", DeliverEvent(CLASS, SPEC));
  line("calls", calls);
  line("test", TestEvent(mark));
  /* The test before this one consumed the mark, so a repeat without a new delivery finds the event
     not ready. */
  line("test again", TestEvent(mark));
  /* Spec 5 matches neither event, both opened with spec 4, so calls stays at 1. */
  DeliverEvent(CLASS, SPEC + 1u);
  line("other spec: test", TestEvent(mark));
  line("calls", calls);
  line("disable", DisableEvent(mark));
  /* Only mark is disabled; call is still enabled, so this delivery takes calls from 1 to 2. */
  DeliverEvent(CLASS, SPEC);
  line("disabled: test", TestEvent(mark));
  line("calls", calls);
  line("close", CloseEvent(call));
  line("enable closed", EnableEvent(call));
  DeliverEvent(CLASS, SPEC);
  line("closed: calls", calls);
  line("bad handle: test", TestEvent(BAD_HANDLE));
  line("bad handle: enable", EnableEvent(BAD_HANDLE));
  line("bad handle: close", CloseEvent(BAD_HANDLE));

  unsigned opened = 0, last = 0;
  unsigned handles[32];
  for (;;) {
    last = OpenEvent(CLASS, SPEC + 2u, EV_MODE_MARK, 0);
    if (last == 0xFFFFFFFFu || opened == 32)
      break;
    handles[opened++] = last;
  }
  line("filled", opened);
  line("full", last);
  /* Gives the slots back, since the VBlank event opened next needs a free one. */
  for (unsigned i = 0; i < opened; ++i)
    CloseEvent(handles[i]);

  const unsigned vbl = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_MARK, 0);
  /* Waiting on an event that is not enabled returns 0 at once instead of blocking. */
  line("wait disabled", WaitEvent(vbl));
  EnableEvent(vbl);
  unsigned waits = 0;
  for (unsigned i = 0; i < 3; ++i)
    waits += WaitEvent(vbl);
  line("vblank waits", waits);
  CloseEvent(vbl);
  CloseEvent(mark);
  return 0;
}
