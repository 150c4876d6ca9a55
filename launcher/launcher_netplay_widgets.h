// Small drawing and text helpers shared by the Netplay view, its modals and the lobby room.
#pragma once

#include <imgui.h>

#include <cstring>

#include "launcher/launcher_imgui.h"

namespace np_ui {

inline const char *tr(const char *text) { return launcher_i18n_text(text); }

// Host texts are drawn as data: never as a format.
inline void text(const LauncherTheme &t, int colour, const char *s) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::TextUnformatted(s);
  ImGui::PopStyleColor();
}

inline void wrapped(const LauncherTheme &t, int colour, const char *s, float width = 0) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, colour));
  ImGui::PushTextWrapPos(width > 0 ? ImGui::GetCursorPosX() + width : 0.0f);
  ImGui::TextUnformatted(s);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

template <size_t N>
void copy(char (&dst)[N], const char *src) {
  const size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// A non-empty run of decimal digits of value 1 to 65535.
inline bool valid_port_text(const char *s) {
  if (!s || !s[0]) return false;
  long v = 0;
  for (const char *p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (v < 100000) v = v * 10 + (*p - '0');
  }
  return v >= 1 && v <= 65535;
}

}  // namespace np_ui
