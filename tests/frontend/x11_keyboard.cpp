// Kept apart: Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
#include "tests/frontend/x11_keyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Sends focus changes and key events over the caller's display connection, syncing after each so
// the server has processed it on return. Focus comes first, as keys go to the focused window.
bool x11_focus_window(void *display, unsigned long window) {
  auto *dpy = static_cast<Display *>(display);
  if (!dpy || !window)
    return false;
  XSetInputFocus(dpy, (Window)window, RevertToPointerRoot, CurrentTime);
  XSync(dpy, False);
  return true;
}

bool x11_press_key(void *display, const char *keysym, bool down) {
  auto *dpy = static_cast<Display *>(display);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!dpy || !XTestQueryExtension(dpy, &event, &error, &major, &minor))
    return false;
  const KeySym sym = XStringToKeysym(keysym);
  // An unknown name gives NoSymbol and a keysym without a key gives code 0; both return false.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code)
    return false;
  XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
  XSync(dpy, False);
  return true;
}
