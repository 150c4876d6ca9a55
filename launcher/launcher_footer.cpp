// The footer of every launcher view: the rule, the view's own control on the left, NETPLAY and the
// hand-drawn PLAY on the right (the lobby actions in the netplay view); what PLAY does and why it
// is disabled; the setup progress modal.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/launcher_views.h"

namespace {

const char *tr(const char *s) { return launcher_i18n_text(s); }

// A null source gives an empty string, and a long one is cut with its terminator kept.
void copy_text(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

const char *noun(const LauncherModel *m) { return m->media_noun ? m->media_noun : "ROM"; }

// Opens the host dialog only after the disc and the player name have passed, in that order. A
// failed test leaves through its own message or prompt and does not connect.
void host_lobby(LauncherModel *m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    const char *note = m->disc_verdict.netplay_message;
    copy_text(m->np_status, sizeof m->np_status, note[0] ? note : tr("Mount the supported .cue dump before hosting."));
    return;
  }
  // This only asks for the name; the host dialog is not opened from here afterwards, so the action
  // has to be chosen again.
  if (!m->settings.player_name[0]) {
    m->np_name_prompt_open = true;
    return;
  }
  np_connect_and_list(m);
  m->np_lan_only = false;
  np_refresh_host_ip(m);
  // A lobby name that is already filled in is kept. Otherwise player "Ann" gets "Ann's Lobby"; the
  // translated text is the format, so it must keep exactly one %s.
  if (!m->np_lobby_name[0])
    std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, tr("%s's Lobby"), m->settings.player_name);
  // Cleared at each opening, so the password of an earlier lobby is not carried over.
  m->np_host_password[0] = '\0';
  m->np_host_open = true;
}

// Refills the address field from the netplay provider at each opening, replacing text left there.
// Without a provider or its callback the field is empty.
void network_settings(LauncherModel *m) {
  const char *url = nullptr;
  if (m->netplay_available && m->netplay && m->netplay->lobby_url) url = m->netplay->lobby_url(m->netplay->user_data);
  copy_text(m->np_lobby_url, sizeof m->np_lobby_url, url);
  m->np_settings_open = true;
}

void refresh_lobbies(LauncherModel *m) {
  np_connect_and_list(m);
  // The reloaded list may hold another lobby at the same index, so the selection is dropped.
  m->np_selected_lobby = -1;
}

// Below 708 the four actions move into a popup menu. The wide row needs 500 on the left (Refresh
// starts at 380 and is 120 wide) and 190 on the right, which at 708 leaves a gap of 18.
void netplay_actions(LauncherModel *m, float x, float g, float w) {
  if (w < 708) {
    ImGui::SetCursorScreenPos(ImVec2(x, g));
    if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), ImGuiChildFlags_None,
                        ImGuiWindowFlags_AlwaysVerticalScrollbar);
      if (ImGui::Selectable(tr("Host Lobby"))) host_lobby(m);
      if (ImGui::Selectable(tr("Network Settings"))) network_settings(m);
      if (ImGui::Selectable(tr("Refresh"))) refresh_lobbies(m);
      if (ImGui::Selectable(tr("Join Direct"))) m->np_join_direct_open = true;
      // ImGui wants EndChild whatever BeginChild returned, but EndPopup only after a BeginPopup
      // that returned true.
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorScreenPos(ImVec2(x, g));
  if (ImGui::Button(tr("Host Lobby"), ImVec2(190, 46))) host_lobby(m);
  ImGui::SetCursorScreenPos(ImVec2(x + 200, g));
  if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) network_settings(m);
  ImGui::SetCursorScreenPos(ImVec2(x + 380, g));
  if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) refresh_lobbies(m);
  // The tooltip belongs to the last submitted item, so this must directly follow the Refresh
  // button.
  ImGui::SetItemTooltip("%s", tr("Reload server lobbies and rescan LAN/Direct IP"));
  ImGui::SetCursorScreenPos(ImVec2(x + w - 190, g));
  if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) m->np_join_direct_open = true;
}

// A theme colour under the style's alpha, so that the disabled block dims it.
ImU32 col(const LauncherTheme &t, int index, float alpha_scale = 1.0f) {
  // alpha_scale multiplies the theme's own alpha, and GetColorU32 then applies the style alpha
  // that BeginDisabled has lowered.
  ImVec4 c = theme_colour(t, index);
  c.w *= alpha_scale;
  return ImGui::GetColorU32(c);
}

// An invisible button takes the input and the draw list paints the look over its rectangle. A
// missing BIOS still counts as enabled, because the press must reach play_pressed to open the BIOS
// prompt.
void play_button(LauncherModel *m, ImVec2 pos) {
  const LauncherTheme &t = *g_th;
  const bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  ImGui::SetCursorScreenPos(pos);
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::InvisibleButton("##play", ImVec2(210, 46));
  ImGui::SetItemDefaultFocus();
  // Without this flag a disabled item never reports hovering, and the reason tooltip below would
  // not show.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  const bool focused = ImGui::IsItemFocused() && ImGui::GetIO().NavVisible;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const float r = t.metrics[4];
  const float k = enabled && hovered ? 0.16f : 0.1f;
  // The glow is six rectangles from the largest to the smallest, growing by 12 down to 2 on each
  // side. Their alpha rises from k / 6 to k, so with k = 0.1 the outermost has about 0.017 and the
  // overlap brightens towards the button.
  for (int n = 6; n >= 1; --n) {
    const float grow = 2.0f * n;
    dl->AddRectFilled(ImVec2(a.x - grow, a.y - grow), ImVec2(b.x + grow, b.y + grow),
                      col(t, kColAccent, (7 - n) * k / 6), r + grow);
  }
  dl->AddRectFilled(a, b, col(t, kColAccentDim), r);
  dl->PushClipRect(a, b, true);
  const ImU32 top = col(t, kColAccent), bottom = col(t, kColAccentDim);
  dl->AddRectFilledMultiColor(a, b, top, top, bottom, bottom);
  dl->PopClipRect();
  dl->AddRect(a, b, col(t, kColAccent, enabled && hovered ? 0.9f : 0.5f), r, ImDrawFlags_None, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col(t, kColInfo), r + 2, ImDrawFlags_None,
                t.metrics[10]);
  const char *label = tr("PLAY");
  const float tw = ImGui::CalcTextSize(label).x;
  // Centres triangle and label as one block: 11 for the triangle plus a gap of 10 makes 21. A
  // label 40 wide gives (210 - 61) / 2 = 74.5 from the left edge; 23 is half the height.
  const float left = a.x + (210 - (tw + 21)) / 2, c = a.y + 23;
  const ImU32 ink = col(t, kColOnAccent);
  dl->AddTriangleFilled(ImVec2(left, c - 6.05f), ImVec2(left, c + 6.05f), ImVec2(left + 11, c), ink);
  dl->AddText(ImVec2(left + 21, c - ImGui::GetTextLineHeight() / 2), ink, label);
  // Closed before the branches below, so that each way out of the function leaves the disabled
  // stack balanced.
  ImGui::EndDisabled();
  if (!enabled) {
    if (hovered) {
      char why[256];
      play_disabled_text(m, why, sizeof why);
      ImGui::SetTooltip("%s", why);
    }
    // A disabled button reports no press, so the mouse click is read directly to open the setup.
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_hooks_present) m->setup_open = true;
    return;
  }
  if (pressed) play_pressed(m);
}

}  // namespace

// Reports one reason, the first that applies: BIOS, then the game file, then the disc verdict,
// then a running job.
void play_disabled_text(const LauncherModel *m, char *buf, size_t size) {
  if (m->bios_select_offered && !m->bios_verified) {
    copy_text(buf, size, tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    return;
  }
  const char *fmt = "Select a valid %s first";
  // "--" is the label launcher_model_set_rom leaves when the file could not be opened or measured,
  // so a path that leads nowhere counts as no file.
  if (!m->rom_set || std::strcmp(m->rom_size_label, "--") == 0)
    fmt = "Select a valid %s first";
  else if (m->profile && m->profile->disc_based && (m->disc_verdict.verdict == 0 || m->disc_verdict.verdict == 3))
    fmt = "Select a verified %s first";
  else if (m->job_running)
    fmt = "Wait for the current setup job to finish";
  // The translated text is the format: the "Select" messages take the noun, as in "Select a valid
  // ROM first", and the job message ignores it.
  std::snprintf(buf, size, tr(fmt), noun(m));
}

// Runs the BIOS prompt, the ROM patch and the mod commit in this order; exit_code becomes 1 only
// when none of them stops it.
void play_pressed(LauncherModel *m) {
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  if (!launcher_model_prepare_rom_patch(m)) {
    // With an enabled patch the user is taken to view 4; otherwise the press ends here without a
    // view change.
    if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
    return;
  }
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  if (!mp || !mp->commit) {
    m->exit_code = 1;
    return;
  }
  // The path is asked for after the patch step, so a patched file's cache path recorded by then
  // wins over the chosen file.
  if (mp->commit(mp->context, launcher_model_effective_rom_path(m))) {
    m->exit_code = 1;
    return;
  }
  // exit_code is left alone, so the failure shows as a status text instead of a launch.
  const char *err = mp->error ? mp->error(mp->context) : nullptr;
  copy_text(m->mod_status, sizeof m->mod_status, err && err[0] ? err : tr("The mod operation failed."));
}

// Case matters: "WARNING" must start the message, the other two phrases may stand anywhere in it.
// A null message gives no warning.
bool setup_message_warns(const char *msg) {
  return msg && (std::strncmp(msg, "WARNING", 7) == 0 || std::strstr(msg, "Do not close") || std::strstr(msg, "DO NOT"));
}

void draw_footer(LauncherModel *m, const LauncherTheme &t) {
  // Taken before anything is drawn, since every control below is placed from this corner.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float x = origin.x, y = origin.y, w = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 1.5f), theme_u32(t, kColBorder, 0.2f),
                                                      theme_u32(t, kColLink, 0.7f), theme_u32(t, kColLink, 0.7f),
                                                      theme_u32(t, kColBorder, 0.2f));
  // Top of the 46-high button row. Lower controls are centred in it, so the 34-high Restore
  // Defaults button sits 6 further down.
  const float g = y + 1.5f + 22.25f;
  if (m->view == 3) {
    netplay_actions(m, x, g, w);
    return;
  }
  if (m->view == 0) {
    ImGui::SetCursorScreenPos(ImVec2(x, g + (46 - ImGui::GetFrameHeight()) / 2));
    // The checkbox works on a local copy; the setting itself is left to the request function.
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  } else if (m->view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorScreenPos(ImVec2(x, g + 6));
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
  }
  // The false argument ignores key repeat. Focus goes to the next item submitted: NETPLAY when it
  // is drawn, otherwise PLAY.
  if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
      ImGui::IsKeyPressed(ImGuiKey_Backspace, false))
    ImGui::SetKeyboardFocusHere();
  if (m->netplay_available && m->view <= 2) {
    ImGui::SetCursorScreenPos(ImVec2(x + w - 210 - 170 - 12, g));
    if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46))) {
      // State and status text are set before the view changes, so the netplay view starts with the
      // connecting message.
      m->np_lobby_open = false;
      copy_text(m->np_status, sizeof m->np_status, tr("Connecting to lobby server\xE2\x80\xA6"));
      launcher_model_set_view(m, 3);
    }
  }
  play_button(m, ImVec2(x + w - 210, g));
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &t) {
  const char *name = "Setup progress";
  // Opened only when it is not open yet, so a popup already showing is left undisturbed.
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  const bool open = ImGui::BeginPopupModal(name, nullptr,
                                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize);
  if (open) {
    // The job's own title comes first, then the dump conversion label, then a plain "Setup".
    const char *title = m->job_title[0] ? m->job_title
                        : m->convert_dump_label && m->convert_dump_label[0] ? m->convert_dump_label
                                                                            : tr("Setup");
    ImGui::TextColored(theme_colour(t, kColAccent), "%s", title);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColTextDim));
    ImGui::TextWrapped(tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."),
                       launcher_model_shown_title(m));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 14));
    const char *msg = m->job_message;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, setup_message_warns(msg) ? kColWarn : kColAccent));
    // The message goes through "%s", so a percent sign in it, as in "50% done", is not read as a
    // format.
    ImGui::TextWrapped("%s", msg[0] ? msg : tr("Working\xE2\x80\xA6"));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    // Negative progress means the amount is unknown; the negated phase then makes ImGui draw a
    // moving bar. The empty string suppresses the percentage text.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : -m->job_anim_phase, ImVec2(-1, 14), "");
    if (m->job_error[0]) {
      ImGui::Dummy(ImVec2(0, 8));
      ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(t, kColWarn));
      ImGui::TextWrapped("%s", m->job_error);
      ImGui::PopStyleColor();
    }
    ImGui::EndPopup();
  }
  // Puts the modal back if it was closed during this frame while the job still runs.
  if (m->job_running && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
}
