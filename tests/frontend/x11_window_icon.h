// The icon an X11 window carries: width, height, then width x height ARGB pixels (one a long);
// empty when it has none.
#pragma once

#include <vector>

std::vector<unsigned long> x11_window_icon(void *display, unsigned long window);
