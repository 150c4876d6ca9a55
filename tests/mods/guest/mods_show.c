/* The program of the mod runtime's end-to-end runs: prints a value of its own and a word of its
 * own file as the drive read it from the disc, puts the value's stock bytes back, waits half a
 * second of VBlanks and prints the value again. Built with HOLD it also waits, after the first
 * line, while mods_stage is 1, until the test (through the debug server) has taken a snapshot
 * there and set it to 2. */
#include "bios.h"

/* Changed in RAM by a plan's executable write at the entry. */
volatile unsigned mods_value = 0x11223344u;
/* Changed on the disc by a plan's user-data write, in the sector that holds it. */
volatile unsigned mods_disc_word = 0x0D15C0DEu;
volatile unsigned vsync_count;
volatile unsigned mods_stage;

static void on_vblank(void) { vsync_count = vsync_count + 1u; }

int main(void) {
  const unsigned ev = OpenEvent(EV_VBLANK_CLASS, EV_VBLANK_SPEC, EV_MODE_CALL, on_vblank);
  EnableEvent(ev);
  printf("mods: value %x disc %x\n", mods_value, mods_disc_word);
  mods_value = 0x11223344u;
#ifdef HOLD
  mods_stage = 1u;
  while (mods_stage == 1u) {
  }
#endif
  const unsigned until = vsync_count + 30u;
  while (vsync_count != until) {
  }
  printf("mods: again %x\n", mods_value);
  CloseEvent(ev);
  return 0;
}
