// Keys pressed on the test's X server as a user's keyboard would press them (the XTest
// extension), into a window given the keyboard focus.
#pragma once

// Gives window the keyboard focus. False when the server cannot be asked.
bool x11_focus_window(void *display, unsigned long window);
// Holds or lets go the key of the named keysym ("s", "Return"). False when the server has no
// XTest extension or no key for the keysym.
bool x11_press_key(void *display, const char *keysym, bool down);
