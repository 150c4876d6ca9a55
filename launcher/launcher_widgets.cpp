// Small routines every launcher view shares: the asset path rule, the theme colours by index,
// the section caption, left elision, the tick and cross, and the text of a pad binding.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_imgui.h"

namespace {

// Expects slashes already converted. "C:/roms" counts as absolute, while "C:roms" and a bare "C:"
// do not, so asset() would join them to the program's folder.
bool is_absolute(const std::string &p) {
  if (!p.empty() && p[0] == '/') return true;  // backslashes are slashes by now
  const unsigned char c = p.size() > 2 ? static_cast<unsigned char>(p[0]) : 0;
  return p.size() > 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && p[1] == ':' && p[2] == '/';
}

void slashes(std::string &s) {
  for (char &c : s)
    if (c == '\\') c = '/';
}

// The position in this table is the colour index that theme_colour takes, so the order must not
// change. A new entry at the end also needs the array size here and the upper clamp there raised
// together.
float (LauncherTheme::*const kColours[17])[4] = {
    &LauncherTheme::bg,     &LauncherTheme::bg_alt,  &LauncherTheme::panel,      &LauncherTheme::panel_alt,
    &LauncherTheme::control, &LauncherTheme::control_hover, &LauncherTheme::border, &LauncherTheme::accent,
    &LauncherTheme::accent_dim, &LauncherTheme::on_accent, &LauncherTheme::link, &LauncherTheme::text,
    &LauncherTheme::text_dim, &LauncherTheme::ok,   &LauncherTheme::warn,       &LauncherTheme::info,
    &LauncherTheme::shadow};

// The UTF-8 sequence starting at s: its length in bytes (1 for a stray byte).
size_t utf8_len(const char *s) {
  const unsigned char c = static_cast<unsigned char>(*s);
  // The lead byte's high bits give the length: 0xE2 shifted right by 4 is 14, so three bytes
  // follow the pattern of "…".
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A terminator is no continuation byte, so a sequence cut short by the end of the string counts
  // as 1 and the scan does not pass the end.
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
  return n;
}

void copy_cut(char *buf, size_t size, const char *text) {
  if (!buf || size == 0) return;
  std::snprintf(buf, size, "%s", text);
}

}  // namespace

ImVec4 theme_colour(const LauncherTheme &t, int index) {
  // An index outside 0 to 16 takes the nearest end of the table instead of reading past it.
  const float *c = t.*kColours[index < 0 ? 0 : index > 16 ? 16 : index];
  return ImVec4(c[0], c[1], c[2], c[3]);
}

ImU32 theme_u32(const LauncherTheme &t, int index, float alpha_scale) {
  ImVec4 c = theme_colour(t, index);
  // The scale multiplies the theme's own alpha: a colour at 0.8 drawn with 0.5 ends at 0.4.
  c.w *= alpha_scale;
  return ImGui::ColorConvertFloat4ToU32(c);
}

std::string asset(const char *path) {
  std::string p = path ? path : "";
  slashes(p);
  if (is_absolute(p)) return p;
  const char *base = SDL_GetBasePath();
  // Without a base path the result stays relative, so it then resolves against the working folder.
  std::string dir = base ? base : "";
  slashes(dir);
  if (!dir.empty() && !p.empty() && dir.back() != '/') dir += '/';
  return dir + p;
}

void eyebrow_tracked(const char *text) {
  const LauncherTheme &t = *g_th;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const ImU32 col = theme_u32(t, kColLink);
  dl->AddRectFilled(ImVec2(pos.x, pos.y + 0.12f * h), ImVec2(pos.x + 3, pos.y + 0.9f * h), col, 1.5f);
  float x = pos.x + 10;
  // Characters are drawn one by one to put 2.2 pixels between them. Stepping by whole UTF-8
  // sequences keeps a multi-byte character in one AddText call.
  for (const char *p = text ? text : ""; *p;) {
    const size_t n = utf8_len(p);
    dl->AddText(ImVec2(x, pos.y), col, p, p + n);
    x += ImGui::CalcTextSize(p, p + n).x + 2.2f;
    p += n;
  }
  // Draw-list calls do not move the layout cursor, so the measured width is reserved here for
  // whatever comes next.
  ImGui::Dummy(ImVec2(x - pos.x, h));
  ImGui::Spacing();
}

void elide_left(const char *text, float width, char *buf, size_t size) {
  const char *src = text ? text : "";
  if (ImGui::CalcTextSize(src).x <= width) {
    copy_cut(buf, size, src);
    return;
  }
  char work[320];
  // The whole text did not fit, so the search starts with its first character already dropped and
  // removes one more each turn. The first candidate that fits therefore keeps the most of the end,
  // which in a path is the file name.
  for (const char *p = src + utf8_len(src); *p; p += utf8_len(p)) {
    std::snprintf(work, sizeof work, "\xE2\x80\xA6%s", p);
    if (ImGui::CalcTextSize(work).x <= width) {
      copy_cut(buf, size, work);
      return;
    }
  }
  copy_cut(buf, size, "\xE2\x80\xA6");
}

void state_mark(bool ok, const LauncherTheme &theme) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float s = ImGui::GetTextLineHeight(), cy = p.y + 0.5f * s;
  if (ok) {
    const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * s, cy), ImVec2(p.x + 0.4f * s, cy + 0.26f * s),
                           ImVec2(p.x + 0.84f * s, cy - 0.26f * s)};
    dl->AddPolyline(pts, 3, theme_u32(theme, kColOk), ImDrawFlags_None, 2.0f);
  } else {
    const ImU32 c = theme_u32(theme, kColWarn);
    dl->AddLine(ImVec2(p.x + 0.22f * s, cy - 0.24f * s), ImVec2(p.x + 0.78f * s, cy + 0.24f * s), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.78f * s, cy - 0.24f * s), ImVec2(p.x + 0.22f * s, cy + 0.24f * s), c, 2.0f);
  }
  // Reserves a square of one line height, so text put on the same line starts clear of the mark.
  ImGui::Dummy(ImVec2(s, s));
}

void image_fit_centered(const LauncherTexture &tex, float box_w, float box_h, float avail_w) {
  const bool usable = tex.id != 0 && tex.width > 0;
  float drawn = box_w;
  // The smaller ratio keeps the proportions: a 200 by 100 texture in a 100 by 100 box scales by
  // 0.5 and is drawn 100 by 50, and 300 pixels available leave a margin of 100.
  if (usable && tex.height >= 1)
    drawn = std::min(box_w / tex.width, box_h / tex.height) * tex.width;
  const float margin = (avail_w - drawn) / 2;
  if (!usable && margin <= 0) {
    ImGui::Dummy(ImVec2(box_w, box_h));
    return;
  }
  // An image wider than the available width stays at the left edge, since a negative margin is not
  // applied.
  if (margin > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
  if (usable && tex.height > 0) {
    const float s = std::min(box_w / tex.width, box_h / tex.height);
    ImGui::Image(ImTextureRef(static_cast<ImTextureID>(tex.id)), ImVec2(tex.width * s, tex.height * s), ImVec2(0, 0),
                 ImVec2(1, 1));
  } else {
    ImGui::Dummy(ImVec2(box_w, box_h));
  }
}

void stepper(const char *id, int value, const char *suffix, int *change) {
  ImGui::PushID(id);
  // The change is written only on a press, so the caller must set it to 0 beforehand and apply any
  // limits to the value itself.
  if (ImGui::Button("-", ImVec2(32, 30)) && change) *change = -5;
  ImGui::SameLine(0, 6);
  const float slot_x = ImGui::GetCursorPosX();
  char text[48];
  std::snprintf(text, sizeof text, "%d%s", value, suffix ? suffix : "");
  const float tw = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(slot_x + std::max(0.0f, (58 - tw) / 2));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  // The plus button sits at a fixed offset from the slot, not after the text, so it does not move
  // when the value gains a digit.
  ImGui::SetCursorPosX(slot_x + 58 + 6);
  if (ImGui::Button("+", ImVec2(32, 30)) && change) *change = 5;
  ImGui::PopID();
}

const char *settings_pad_button_label(int button) {
  const char *name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
  if (!name || !name[0]) return "button";
  static const char *const kShort[][2] = {{"back", "select"},        {"leftstick", "l3"}, {"rightstick", "r3"},
                                          {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  for (const auto &s : kShort)
    if (std::strcmp(name, s[0]) == 0) return s[1];
  return name;
}

void settings_pad_label(int value, char *buf) {
  char work[96] = "(unbound)";
  // The value's range tells the kind of binding: 1 to 99 is a button plus one, 100 to 999 an axis
  // with its direction, 1000 and up a button mask. For axes 100 is axis 0 "-", 101 is axis 0 "+"
  // and 102 is axis 1 "-".
  if (value >= 1 && value <= 99) {
    std::snprintf(work, sizeof work, "%s", settings_pad_button_label(value - 1));
  } else if (value >= 100 && value <= 999) {
    const char *axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(value / 2 - 50));
    std::snprintf(work, sizeof work, "%s%s", axis && axis[0] ? axis : "axis", value % 2 ? "+" : "-");
  } else if (value >= 1000) {
    // 1005 leaves mask 5, so bits 0 and 2 are joined with " + ". A value of exactly 1000 has no
    // bits and reads "(unbound)".
    const unsigned mask = static_cast<unsigned>(value - 1000);
    size_t len = 0;
    for (int bit = 0; bit < 32; ++bit) {
      if (!(mask >> bit & 1u)) continue;
      const int n = std::snprintf(work + len, sizeof work - len, "%s%s", len ? " + " : "", settings_pad_button_label(bit));
      // snprintf returns the length it wanted, not what it wrote, so the sum is capped at 95 to
      // keep the next write inside the buffer.
      len = n < 0 ? len : std::min(sizeof work - 1, len + static_cast<size_t>(n));
    }
    if (len == 0) std::snprintf(work, sizeof work, "(unbound)");
  }
  // The size is fixed here, so the caller's buffer must hold at least 48 bytes.
  copy_cut(buf, 48, work);
}
