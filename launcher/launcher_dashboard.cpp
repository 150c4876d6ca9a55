// The dashboard (view 0): its one- or two-column layout of the profile's panels, the save panel
// with its memory-card slots, the identity panel, the disc verdict block and the availability
// tests of the dashboard and settings rows.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_views.h"
#include "platform/platform.h"

// Lays out and draws the dashboard for one frame, reading the model and calling launcher_model
// functions directly from the widgets. draw_dashboard finds the panels the profile lists, stacks
// them in a narrow window or places them in two columns, and calls each one's draw. g_save_fill_h
// is shared along that path: draw_dashboard raises it around the save panel, panel_save_draw
// decides it again for each card, and the slot drawing reads it to stretch the picture and the
// spacing. It has to be lowered again afterwards, or a later save panel would stretch as well.
bool g_save_fill_h = false;

namespace {

const char *tr(const char *s) { return launcher_i18n_text(s); }

const char *const kCardPatterns[3] = {"*.mcd", "*.mcr", "*.mc"};
const char *const kSramPatterns[2] = {"*.srm", "*.sav"};

// The password while it is edited.
char s_pw_buf[128];
// Lasts across frames. The edit happens in s_pw_buf, so the model's text stays as it was until
// Save.
bool s_pw_editing;

bool has_text(const char *s) { return s && s[0]; }

ImVec4 muted(const LauncherTheme &t) { return theme_colour(t, kColTextDim); }

void transparent_child_bg() { ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0)); }

// Card picture height and the width of its empty box, by the fill rule.
float card_picture_height(float avail_w, float avail_h) {
  if (!g_save_fill_h) return 108;
  // Half the width sets the height unless that leaves less than 110 below the picture; the result
  // stays within 92 to 200. A 300 by 400 area gives min(166.2, 290) = 166.2, and 300 by 190 gives
  // 80, raised to 92.
  const float m = std::min(avail_w * 0.5f * 1.1081082f, avail_h - 110);
  return m < 92 ? 92 : std::min(m, 200.0f);
}

const char *file_part(const char *path) {
  // The later separator of either kind ends the directory part, so "a\b/c.mcd" gives "c.mcd". A
  // path that ends in a separator gives an empty string, which draw_memcard_slot tests for.
  const char *slash = std::strrchr(path, '/'), *back = std::strrchr(path, '\\');
  const char *sep = slash > back ? slash : back;
  return sep ? sep + 1 : path;
}

}  // namespace

int avail_identity(const LauncherModel *m) { return m->identity_offered; }

// A memcard_slots of 2 is enough by itself, 1 also needs has_sram, and other values hide the row.
// panel_save_draw branches on the same field, so the two have to change together.
int avail_save(const LauncherModel *m) {
  if (!m->profile) return 0;
  return m->profile->memcard_slots == 2 || (m->profile->memcard_slots == 1 && m->has_sram);
}

int avail_input(const LauncherModel *m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m);
}

int avail_system(const LauncherModel *m) { return m->bios_select_offered; }

// An inspected card answers from the stored mask, and a newly created one is empty without being
// read. Otherwise the profile's callback is asked during the draw, and card_block_mask is read
// just when it reports success. The callback takes a mutable model, hence the const_cast.
uint16_t memcard_shown_mask(const LauncherModel *m, int slot) {
  if (m->card_inspected[slot]) return m->card_block_mask[slot];
  if (m->card_created[slot]) return 0;
  if (m->profile && m->profile->memcard_info_fn && m->profile->memcard_info_fn(const_cast<LauncherModel *>(m), slot))
    return m->card_block_mask[slot];
  return 0;  // a card nobody looked at shows no saves rather than made-up ones
}

// Places the checkbox, name and count at absolute positions right of the picture, then returns to
// the left edge for the squares and buttons. The slot is pushed as an ID because both cards use
// the same widget labels.
void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int slot) {
  ImGui::PushID(slot);
  const uint16_t mask = memcard_shown_mask(m, slot);
  int used = 0;
  // Bits 0 to 14 stand for the 15 blocks and bit 15 is ignored. A mask of 0x0005 counts 2 and
  // lights the first and third squares.
  for (int i = 0; i < 15; ++i) used += (mask >> i) & 1;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float ph = card_picture_height(avail.x, avail.y);
  const bool tex = g_memcard.id != 0 && g_memcard.width > 0 && g_memcard.height > 0;
  // Without a texture an empty box of fixed proportions holds the place, about 97 wide at height
  // 108, so the text beside it still has its column.
  const float pw = tex ? ph * g_memcard.width / g_memcard.height : ph * 0.902439f;
  if (tex)
    ImGui::Image(ImTextureRef(static_cast<ImTextureID>(g_memcard.id)), ImVec2(pw, ph));
  else
    ImGui::Dummy(ImVec2(pw, ph));
  const bool enabled = m->settings.memcard_enabled[slot] != 0;
  const float tx = top.x + pw + 14;
  ImGui::SetCursorScreenPos(ImVec2(tx, top.y));
  // The checkbox changes a local copy and the model does the toggling. This frame goes on with the
  // old value of enabled, so the colours follow on the next one.
  bool on = enabled;
  if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
  ImGui::SetCursorScreenPos(ImVec2(tx, top.y + ImGui::GetFrameHeight() + 10));
  const char *path = m->settings.memcard_path[slot];
  char name[40];
  // With no path, or one without a file name, the card is named by its number counted from 1.
  if (!path[0] || !file_part(path)[0])
    std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), slot + 1);
  else
    std::snprintf(name, sizeof name, "%s", file_part(path));
  ImGui::TextColored(enabled ? theme_colour(t, kColAccent) : muted(t), "%s", name);
  ImGui::SetCursorScreenPos(ImVec2(tx, top.y + ImGui::GetFrameHeight() + 10 + ImGui::GetTextLineHeight() + 6));
  ImGui::TextColored(muted(t), tr("%d / 15"), used);

  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + ph + 14));
  // Dims the squares and buttons of a disabled card. Only the alpha changes, so Browse and New
  // still work on it.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  // 56 is the 14 gaps of 4 between 15 squares. A width of 272 gives squares of 14.4; from 326 up
  // they stay at 18.
  const float a = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
  const ImVec2 b0 = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 15; ++i) {
    const ImVec2 p(b0.x + i * (a + 4), b0.y), q(p.x + a, p.y + a);
    ImVec4 fill = theme_colour(t, (mask >> i) & 1 ? kColAccent : kColControl);
    dl->AddRectFilled(p, q, ImGui::GetColorU32(fill), 3);
    dl->AddRect(p, q, ImGui::GetColorU32(theme_colour(t, kColBorder)), 3, ImDrawFlags_None, 1);
  }
  // Draw list calls do not move the cursor, so this item reserves the space of the squares. In a
  // very narrow card a can be negative, and the height is then held at 0.
  ImGui::Dummy(ImVec2(15 * a + 56, a > 0 ? a : 0));
  // When filling, the spacer takes the height left over except 32 for the buttons, which pushes
  // them to the bottom of the card.
  ImGui::Dummy(ImVec2(0, g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16));
  const float s = t.metrics[1];
  const float bw = (ImGui::GetContentRegionAvail().x - s) / 2;
  char picked[512];
  // The file dialog opens just on a click, and the model gets a path only when the picker reports
  // one.
  if (ImGui::Button(tr("Browse"), ImVec2(bw, 32)) &&
      launcher_pick_file(tr("Select memory card image"), kCardPatterns, 3, tr("PS1 memory card (.mcd .mcr .mc)"), picked,
                         sizeof picked))
    launcher_model_set_memcard_path(m, slot, picked);
  ImGui::SameLine(0, s);
  if (ImGui::Button(tr("New"), ImVec2(bw, 32)) &&
      launcher_pick_save_file(tr("Create new memory card"), kCardPatterns, 3, tr("PS1 memory card (.mcd)"), picked,
                              sizeof picked))
    launcher_model_new_memcard(m, slot, picked);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// Writes text to buf, cut at the end with an ellipsis when it is wider than width. Null counts as
// empty, and a width too small for even one character leaves the ellipsis alone.
void elide_right(const char *text, float width, char *buf, size_t size) {
  const char *src = text ? text : "";
  if (ImGui::CalcTextSize(src).x <= width) {
    std::snprintf(buf, size, "%s", src);
    return;
  }
  // Measures again after each character dropped, so the first fit found is the longest one.
  for (int n = static_cast<int>(std::strlen(src)); n > 0; --n) {
    if ((static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) continue;  // not inside a character
    std::snprintf(buf, size, "%.*s\xE2\x80\xA6", n, src);
    if (ImGui::CalcTextSize(buf).x <= width) return;
  }
  std::snprintf(buf, size, "\xE2\x80\xA6");
}

// Draws the password line when the model has a path for it, then the save file line. A game with a
// password but no SRAM stops after the first; with no password path the save line is drawn
// whatever has_sram says.
void draw_save_row(LauncherModel *m, const LauncherTheme &t) {
  const float s = t.metrics[1];
  if (has_text(m->password_path) || has_text(m->password_save_path)) {
    const char *label = has_text(m->password_save_label) ? m->password_save_label
                        : has_text(m->password_label)    ? m->password_label
                                                         : tr("Password");
    // Taken before any item is drawn, because the available width shrinks once the cursor moves
    // along the line. The right-aligned button is placed from these two values.
    const float x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(muted(t), "%s", label);
    ImGui::SameLine(0, t.metrics[3]);
    if (!s_pw_editing) {
      if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
      else
        ImGui::TextColored(muted(t), "%s", tr("(Not set)"));
      ImGui::SameLine();
      ImGui::SetCursorPosX(x0 + avail - 84);
      if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
        s_pw_editing = true;
      }
    } else {
      // 168 is the two 84-wide buttons and 2 * s the gaps before them; the field keeps at least
      // 80.
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * s));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      ImGui::SameLine(0, s);
      if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
        // Editing ends whether or not the text is accepted, since the commit returns nothing. For
        // a record password, text that is not twelve digits from 1 to 8 leaves the stored one
        // unchanged.
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      ImGui::SameLine(0, s);
      if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    }
    if (!m->has_sram) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  const float x0 = ImGui::GetCursorPosX(), avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(muted(t), "%s", tr("Save"));
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + 76);
  // The file is looked up again on each draw, so an import or a clear shows on the next frame. An
  // empty file still counts as a save, because a length of 0 passes the test.
  FILE *f = has_text(m->sram_path) ? plat_fopen_regular(m->sram_path) : nullptr;
  const bool present = f && std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
  if (f) std::fclose(f);
  if (!present) {
    ImGui::TextColored(muted(t), "%s", tr("no save yet"));
  } else {
    // Room for the name once both buttons, the gap between them and a margin are taken off. With
    // none left the name is written uncut.
    const float d = ImGui::GetContentRegionAvail().x - (s + 168) - t.metrics[2];
    char shown[320];
    if (d > 0)
      elide_right(file_part(m->sram_path), d, shown, sizeof shown);
    else
      std::snprintf(shown, sizeof shown, "%s", file_part(m->sram_path));
    ImGui::TextUnformatted(shown);
  }
  ImGui::SameLine();
  ImGui::SetCursorPosX(x0 + avail - 168 - s);
  char picked[512];
  if (ImGui::Button(tr("Import"), ImVec2(84, 30)) &&
      launcher_pick_file(tr("Import SRAM save"), kSramPatterns, 2, tr("Battery save (.srm .sav)"), picked, sizeof picked))
    launcher_model_import_sram(m, picked);
  ImGui::SameLine(0, s);
  ImGui::BeginDisabled(!present);
  if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

// Returns the untranslated text, which draw_verdict_block passes through tr. The missing disc is
// tested first, so an old verdict is not shown without one. A colour of -1 is no theme index: the
// caller paints its own red for it.
const char *verdict_headline(const LauncherModel *m, int *colour, const LauncherTexture **icon) {
  static const LauncherTexture *none = &g_verdict_none;
  if (!m->rom_set) {
    *colour = kColTextDim, *icon = none;
    return "No disc selected";
  }
  switch (m->disc_verdict.verdict) {
    case 1: *colour = kColOk, *icon = &g_verdict_ok; return "Disc verified";
    case 2: *colour = kColWarn, *icon = &g_verdict_warn; return "Disc verified (warnings)";
    case 3: *colour = -1, *icon = &g_verdict_bad; return "Disc verification failed";
    default: *colour = kColWarn, *icon = none; return "Disc not recognized";
  }
}

// A serial that was read still gets the bad mark when the whole disc failed with verdict 3.
bool verdict_serial_ok(const LatticeLauncherCDiscVerify &v) {
  return v.serial[0] != 0 && v.verdict != 3;
}

// Chooses card width and columns for count cards, where count must be at least 1 for the clamps to
// hold.
void memcard_layout(float w, float s, int count, float *card_w, int *cols) {
  // n cards have n - 1 gaps, so one s is added to the width before dividing. With s = 12 and two
  // cards, 700 gives 712 / 312, so 2 fit and each is 344 wide; 500 gives 1 column of 300.
  const int fit = std::clamp(static_cast<int>((w + s) / (300 + s)), 1, count);
  if (fit == 1) {
    *card_w = std::min(w, 300.0f);
    *cols = std::clamp(static_cast<int>((w + s) / (s + *card_w)), 1, count);
  } else {
    // Two cards share the row to its end, as the panels above them do.
    *card_w = std::max(300.0f, (w - s) / 2);
    *cols = 2;
  }
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  if (!m->profile || m->profile->memcard_slots != 2) {
    ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(tr("SAVES"));
    draw_save_row(m, t);
    ImGui::EndChild();
    return;
  }
  // Any other count is taken as 2, which keeps slot within 0 and 1.
  const int count = m->profile->memcard_count == 1 || m->profile->memcard_count == 2 ? m->profile->memcard_count : 2;
  const float s = t.metrics[1];
  float card_w = 300;
  int cols = 2;
  memcard_layout(ImGui::GetContentRegionAvail().x, s, count, &card_w, &cols);
  // Kept aside because the loop overwrites the global for each card.
  const bool fill = g_save_fill_h;
  for (int slot = 0; slot < count; ++slot) {
    if (slot > 0) {
      if (cols >= 2)
        ImGui::SameLine(0, s);
      else
        ImGui::Dummy(ImVec2(0, s));
    }
    const float avail_h = ImGui::GetContentRegionAvail().y;
    // Stretching needs more than 180 of height. When cards are stacked, a tall first card uses up
    // the height and the second falls back to its content size.
    const bool tall = fill && avail_h > 180;
    g_save_fill_h = tall;
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", slot);
    std::snprintf(inner, sizeof inner, "mcp%d", slot);
    transparent_child_bg();
    const ImGuiWindowFlags still = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (tall) {
      ImGui::BeginChild(outer, ImVec2(card_w, avail_h), ImGuiChildFlags_None, still);
      // The colour is needed just while the outer child begins. Popping it here gives the inner,
      // bordered child its normal background.
      ImGui::PopStyleColor();
      ImGui::BeginChild(inner, ImVec2(card_w, 0), ImGuiChildFlags_Borders, still);
    } else {
      ImGui::BeginChild(outer, ImVec2(card_w, 0), ImGuiChildFlags_AutoResizeY);
      ImGui::PopStyleColor();
      ImGui::BeginChild(inner, ImVec2(card_w, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    }
    draw_memcard_slot(m, t, slot);
    // ImGui requires an EndChild for each BeginChild, even when the child is clipped and its
    // return value is false.
    ImGui::EndChild();
    ImGui::EndChild();
  }
  g_save_fill_h = false;
}

void panel_identity_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  ImGui::BeginChild("identity", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked(tr("ONLINE"));
  ImGui::TextUnformatted(tr("Player name"));
  ImGui::SetNextItemWidth(-1);
  // Edits the settings buffer in place, so there is no separate step to save the name.
  ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.identity_name,
                           sizeof m->settings.identity_name);
  ImGui::SetItemTooltip("%s", tr("The name other players see online (the console nickname). Leave empty for the default."));
  // identity_data is an untyped pointer read here as a zero-terminated string; null or empty
  // leaves the line out.
  const char *data = static_cast<const char *>(m->identity_data);
  if (data && data[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, muted(t));
    ImGui::TextWrapped("%s", data);
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

// Draws the centred headline, a disc list when there is more than one disc, the checklist and the
// netplay message, within the given width.
void draw_verdict_block(LauncherModel *m, const LauncherTheme &t, float width) {
  const LatticeLauncherCDiscVerify &v = m->disc_verdict;
  int colour = kColTextDim;
  const LauncherTexture *icon = &g_verdict_none;
  const char *text = tr(verdict_headline(m, &colour, &icon));
  const ImVec4 ink = colour < 0 ? ImVec4(0.945f, 0.322f, 0.322f, 1.0f) : theme_colour(t, colour);
  const float ih = ImGui::GetTextLineHeight() * 1.35f;
  const bool have_icon = icon->id != 0 && icon->width > 0 && icon->height > 0;
  const float iw = have_icon ? ih * icon->width / icon->height : ih;
  const float total = iw + 6 + ImGui::CalcTextSize(text).x;
  const float x0 = ImGui::GetCursorPosX();
  // A headline wider than the block starts at its left edge instead of being centred to the left
  // of it.
  ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - total) / 2));
  if (have_icon) {
    ImGui::Image(ImTextureRef(static_cast<ImTextureID>(icon->id)), ImVec2(iw, ih));
  } else if (m->rom_set) {
    // Without a usable icon texture a loaded disc gets a drawn mark, and no disc gets an empty
    // item of the icon's size.
    state_mark(v.verdict == 1, t);
  } else {
    ImGui::Dummy(ImVec2(iw, ih));
  }
  ImGui::SameLine(0, 6);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (ih - ImGui::GetTextLineHeight()) / 2));
  ImGui::TextColored(ink, "%s", text);
  ImGui::Dummy(ImVec2(0, 8));

  const int discs = launcher_model_disc_count(m);
  if (discs > 1) {
    ImGui::TextColored(muted(t), "%s", tr("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    const int sel = launcher_model_disc_selected(m);
    // An index outside the list shows an empty preview rather than asking the model for a label it
    // does not have.
    const char *preview = sel >= 0 && sel < discs ? launcher_model_disc_label(m, sel) : "";
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
      for (int i = 0; i < discs; ++i) {
        const char *label = launcher_model_disc_label(m, i);
        // Two discs may have equal or empty labels, so the index makes the IDs distinct.
        ImGui::PushID(i);
        if (ImGui::Selectable(label ? label : "", i == sel)) launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }

  // Read after the combo, and v is a reference, so the table shows what the model holds after a
  // disc was chosen in this frame.
  const bool file = m->rom_set;
  const char *dash = "\xE2\x80\x94";
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    // The label is translated here but the value is drawn as given, so callers translate it
    // themselves. Without a disc the mark column stays blank.
    auto row = [&](const char *label, const char *value, bool ok) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextColored(muted(t), "%s", tr(label));
      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(value);
      ImGui::TableSetColumnIndex(2);
      if (file) state_mark(ok, t);
    };
    row("Serial", file && v.serial[0] ? v.serial : dash, verdict_serial_ok(v));
    row("Region", file && v.region[0] ? v.region : dash, v.region[0] != 0);
    row("ISO header", !file ? dash : v.identified ? tr("OK") : tr("Mismatch"), v.identified != 0);
    // The mark follows netplay_ok, not the count. With a message but no count the row still
    // appears, with a dash.
    if (m->netplay_available && file && (v.track_count > 0 || v.netplay_message[0])) {
      char tracks[16];
      std::snprintf(tracks, sizeof tracks, "%d", static_cast<int>(v.track_count));
      row("Tracks", v.track_count > 0 ? tracks : dash, v.netplay_ok != 0);
    }
    ImGui::EndTable();
  }
  if (m->netplay_available && file && v.netplay_message[0] && !v.netplay_ok) {
    ImGui::Dummy(ImVec2(0, 4));
    // The wrap position is measured from the window's edge, not from the cursor, so the cursor's x
    // is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(theme_colour(t, kColWarn), "%s", v.netplay_message);
    ImGui::PopTextWrapPos();
  }
}

namespace {

// The game panel in the 400-wide left column, fitted to its content or filling the height.
void left_column(const LauncherPanel *game, LauncherModel *m, const LauncherTheme &t, bool fit) {
  if (!game) return;
  g_game_fill_h = !fit;
  transparent_child_bg();
  // A height of 0 means the content's height with the auto-resize flag and the rest of the window
  // without it.
  ImGui::BeginChild("dash_l", ImVec2(400, 0), fit ? ImGuiChildFlags_AutoResizeY : ImGuiChildFlags_None);
  ImGui::PopStyleColor();
  game->draw(m, &t);
  ImGui::EndChild();
}

// A panel below the previous one after an empty item of height gap, when it is there.
void after_gap(const LauncherPanel *row, LauncherModel *m, const LauncherTheme &t, float gap) {
  if (!row) return;
  ImGui::Dummy(ImVec2(0, gap));
  row->draw(m, &t);
}

}  // namespace

// Panels that find_composed does not return are skipped along with their gaps. Below a width of
// 820 they are stacked; otherwise the game goes left and the controller right, with identity and
// save under the controller.
void draw_dashboard(LauncherModel *m, const LauncherTheme &t, int width) {
  const char *const *list = m->profile ? m->profile->dashboard_panels : nullptr;
  if (!list) return;
  const LauncherPanel *game = find_composed(list, "game", m), *ctrl = find_composed(list, "controller", m),
                      *save = find_composed(list, "save", m), *tpak = find_composed(list, "tpak", m),
                      *identity = find_composed(list, "identity", m);
  const float gap = t.metrics[2];
  if (width < 820) {
    g_game_fill_h = false;
    if (game) game->draw(m, &t);
    if (ctrl) {
      if (game) ImGui::Spacing();
      ctrl->draw(m, &t);
    }
    for (const LauncherPanel *p : {identity, save, tpak})
      if (p) {
        ImGui::Spacing();
        p->draw(m, &t);
      }
    return;
  }
  // With a save or tpak panel the game column fits its content, since more may follow below it.
  // Without either, both columns run to the bottom.
  if (save || tpak) {
    const float H = ImGui::GetContentRegionAvail().y;
    const int players = launcher_model_visible_player_count(m);
    left_column(game, m, t, true);
    if (ctrl) {
      if (game) ImGui::SameLine(0, gap);
      transparent_child_bg();
      // From three players on, the right column gets a fixed height and the controller panel
      // scrolls inside it, which keeps room for the save panel.
      if (save && players >= 3) {
        ImGui::BeginChild("dash_r", ImVec2(0, std::max(H, 80.0f)), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
        // Leaves 300 and a gap for what follows: a column of 700 with a gap of 16 gives the
        // controllers 384, and never less than 100.
        ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)));
        ImGui::PopStyleColor();
        ctrl->draw(m, &t);
        ImGui::EndChild();
        after_gap(identity, m, t, gap);
        g_save_fill_h = true;
        after_gap(save, m, t, gap);
        g_save_fill_h = false;
      } else {
        ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
        ImGui::PopStyleColor();
        ctrl->draw(m, &t);
        after_gap(identity, m, t, gap);
        after_gap(save, m, t, gap);
      }
      // Closes dash_r for both branches; dash_ctrl was closed inside its own.
      ImGui::EndChild();
    }
    // Comes after the right column has ended, so it lies below both columns and not inside one.
    after_gap(tpak, m, t, gap);
    return;
  }
  g_game_fill_h = true;
  left_column(game, m, t, false);
  if (ctrl) {
    if (game) ImGui::SameLine(0, gap);
    transparent_child_bg();
    ImGui::BeginChild("dash_r", ImVec2(0, 0));
    ImGui::PopStyleColor();
    ctrl->draw(m, &t);
    after_gap(identity, m, t, gap);
    ImGui::EndChild();
  }
}
