// Stand-in for app/presentation_setup (the window, its renderer, controllers and the audio device) until it is built: no window.
#include "app/startup.h"

int presentation_set_up(Startup &) { return 0; }
void presentation_tear_down() {}
