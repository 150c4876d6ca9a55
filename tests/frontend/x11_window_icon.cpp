// Reads a window's _NET_WM_ICON from the X server. Kept apart: Xlib's macros (None, Bool, Status)
// clash with GoogleTest's names.
#include "tests/frontend/x11_window_icon.h"

#include <X11/Xlib.h>

#include <climits>

std::vector<unsigned long> x11_window_icon(void *display, unsigned long window) {
  auto *dpy = static_cast<Display *>(display);
  if (!dpy || !window)
    return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(dpy, (Window)window, XInternAtom(dpy, "_NET_WM_ICON", False), 0, LONG_MAX / 4, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto *longs = reinterpret_cast<const unsigned long *>(data);  // 32-bit items come as longs
    values.assign(longs, longs + count);
  }
  if (data)
    XFree(data);
  return values;
}
