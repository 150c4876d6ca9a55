// Presentation set-up's rules that tests read on their own: the window size from the usable
// bounds, the sync-to-host-refresh decision and the cadence line.
#pragma once

#include <string>

struct WindowSize {
  int w = 0, h = 0;
};

// The window for a configured width (0 or less: none) at the display aspect num:den, within the
// primary display's usable bounds uw x uh when they are known.
WindowSize presentation_window_size(int configured_w, int num, int den, bool bounds_known, int uw, int uh);

// A display refreshing at hz (0 or less: unknown) sets g_host_refresh_hz and, within 2% of the
// guest rate, moves g_frame_period_ms to the panel's period. Returns the stdout line (empty for
// an unknown refresh).
std::string presentation_follow_host_refresh(double hz);

// The one line that says how frames are paced, from the cadence settings as they stand.
std::string presentation_cadence_line();
