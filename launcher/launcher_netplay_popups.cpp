// The lobby room's popups: "Lobby Mods", where the host picks the lobby's mods and a guest sees the
// host's plan and downloads what is missing, and "Lobby Settings", the host's match settings.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_mod_widgets.h"
#include "launcher/launcher_netplay_room.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_netplay_widgets.h"

using namespace np_ui;

namespace {

using Table = LatticeLauncherCNetplayCallbacks;

// Speaks for the last widget drawn, so it must be called directly after it. The flag lets a
// disabled widget explain itself, which the locked rows of frames_row rely on.
void tooltip_wrapped(const char *tip) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360);
  ImGui::TextUnformatted(tip);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The provider's own error text wins over the general one. It lands in mod_status, which
// draw_lobby_mods_popup prints below the list.
void mod_failed(LauncherModel *m, const LatticeLauncherCModProvider *mp) {
  const char *err = mp->error ? mp->error(mp->context) : nullptr;
  copy(m->mod_status, err && err[0] ? err : tr("The mod operation failed."));
}

// The features are fetched again on each frame, so a box shows the provider's state and falls back
// to it after a refused change.
void host_mods(LauncherModel *m, const LauncherTheme &t, const Table *np, const LatticeLauncherCModProvider *mp) {
  text(t, kColTextDim, tr("Everyone in this lobby runs the mods you pick here."));
  ImGui::Spacing();
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Borders);
  const int count = mp->feature_count ? mp->feature_count(mp->context) : 0;
  if (count <= 0) {
    text(t, kColTextDim, tr("No mod features installed."));
  } else {
    int shown = 0;
    for (int i = 0; i < count && mp->feature_get; ++i) {
      LatticeLauncherCModFeature f;
      // Zeroed first, so that a field the provider leaves alone reads as 0 or as empty text.
      std::memset(&f, 0, sizeof f);
      // A hidden feature is still listed while it is enabled, which lets the host see it and
      // switch it off.
      if (!mp->feature_get(mp->context, i, &f) || (f.hidden && !f.enabled)) continue;
      ++shown;
      // Two nested IDs, since the "##en" label is the same in each row and a feature id could
      // recur in another package. They need the two PopID calls at the end of the row.
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.feature_id);
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##en", &on) && mp->feature_enable) {
        // Nonzero means that the change was taken. The lobby is told of a new plan only then, as a
        // refusal leaves the plan as it was.
        if (mp->feature_enable(mp->context, f.package_id, f.feature_id, on ? 1 : 0)) {
          if (np && np->plan_changed) np->plan_changed(np->user_data);
        } else {
          mod_failed(m, mp);
        }
      }
      if (f.has_diagnostic) {
        ImGui::SameLine();
        text(t, kColWarn, "!");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
      }
      ImGui::SameLine();
      ImGui::TextUnformatted(f.name);
      const char *package = f.package_name[0] ? f.package_name : f.package_id;
      if (package[0] || f.version[0]) {
        char line[192];
        std::snprintf(line, sizeof line, "(%s %s)", package, f.version);
        ImGui::SameLine();
        text(t, kColTextDim, line);
      }
      // Options are drawn for enabled features alone, and one that cannot be fetched is skipped.
      if (f.enabled && f.option_count > 0 && mp->feature_option_get) {
        ImGui::Indent();
        for (int j = 0; j < f.option_count; ++j) {
          LatticeLauncherCModOption o;
          std::memset(&o, 0, sizeof o);
          if (mp->feature_option_get(mp->context, f.package_id, f.feature_id, j, &o)) draw_mod_feature_option(m, f, o);
        }
        ImGui::Unindent();
      }
      ImGui::Separator();
      ImGui::PopID();
      ImGui::PopID();
    }
    if (shown == 0) text(t, kColTextDim, tr("No mods enabled \xE2\x80\x94 vanilla match."));
  }
  ImGui::EndChild();
}

void guest_mods(LauncherModel *m, const LauncherTheme &t, const Table *np) {
  text(t, kColTextDim, tr("The host picks this lobby's mods. You will run this set when the match starts."));
  ImGui::Spacing();
  // An absent callback gets a neutral default: no plan and nothing missing, which reads as a match
  // without mods, and a progress of -1, which reads as no transfer running.
  const int plan = np->plan_count ? np->plan_count(np->user_data) : 0;
  const int missing = np->plan_missing_count ? np->plan_missing_count(np->user_data) : 0;
  const int progress = np->transfer_progress ? np->transfer_progress(np->user_data) : -1;
  bool other_image = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Borders);
  if (plan <= 0) {
    text(t, kColTextDim, tr("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
  } else {
    for (int i = 0; i < plan && np->plan_get; ++i) {
      LatticeLauncherCNetplayPlanEntry e;
      if (!np_get_plan_entry(np, i, &e)) continue;
      if (e.installed)
        text(t, kColOk, "OK");
      else
        text(t, kColWarn, "--");
      ImGui::SameLine();
      ImGui::TextUnformatted(e.name);
      // Judged by the word "image" in the host's status text, so a change of that wording would
      // drop the warning about a different dump.
      if (!e.installed && std::strstr(e.status, "image")) other_image = true;
      char line[256];
      // An installed entry shows its subtitle and, if it applies, the built-in tag; a missing one
      // has a dash and the reason between the two.
      std::snprintf(line, sizeof line, "%s%s%s%s", e.subtitle, e.installed ? "" : "  \xE2\x80\x94 ",
                    e.installed ? "" : (e.status[0] ? e.status : tr("not installed")), e.built_in ? tr("  [built-in]") : "");
      ImGui::SameLine();
      text(t, kColTextDim, line);
      ImGui::Separator();
    }
  }
  ImGui::EndChild();
  // With nothing missing the download part below is skipped; the confirmation appears only if the
  // host's plan has entries.
  if (missing <= 0) {
    if (plan > 0) {
      ImGui::Spacing();
      text(t, kColOk, tr("You have every mod this lobby needs."));
    }
    return;
  }
  ImGui::Spacing();
  char line[160];
  std::snprintf(line, sizeof line, tr("%d mod(s) unavailable. The match cannot start until they are."), missing);
  wrapped(t, kColWarn, line);
  if (other_image)
    wrapped(t, kColWarn,
            tr("One or more mods target a different dump of this game than yours. Downloading will not help \xE2\x80\x94 "
               "the host and you need the same disc image."));
  wrapped(t, kColTextDim, tr("Downloading runs the host's code on your machine. Only accept mods from a host you trust."));
  // 0 to 99 is a running transfer, so 45 draws the bar at 0.45 beside a Cancel button. Values
  // outside, such as -1 or 100, bring up the download button instead.
  if (progress >= 0 && progress <= 99) {
    ImGui::ProgressBar(progress / 100.0f, ImVec2(320, 0));
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 0)) && np->cancel_transfer) np->cancel_transfer(np->user_data);
  } else if (ImGui::Button(tr("Download from host"), ImVec2(200, 0))) {
    // 0 means that the download started, and an older message is cleared. An absent callback takes
    // the same path as a refusal.
    if (np->download_plan && np->download_plan(np->user_data) == 0)
      m->mod_status[0] = '\0';
    else
      copy(m->mod_status, tr("Could not start the download \xE2\x80\x94 ask the host to re-open the lobby, or install the "
                             "mods manually."));
  }
  char failure[160] = {};
  // The comma expression terminates the buffer before its first byte is tested, so a text that
  // fills all 160 bytes is cut to 159.
  if (np->transfer_error && np->transfer_error(np->user_data, failure, sizeof failure) &&
      (failure[sizeof failure - 1] = '\0', failure[0])) {
    char shown[192];
    std::snprintf(shown, sizeof shown, tr("Transfer failed: %s"), failure);
    wrapped(t, kColWarn, shown);
  }
}

// The text and limits of one row. `title` is translated, ImGui does not draw the part of an id
// from "##" on, and `lo` and `hi` are themselves allowed values.
struct FramesRow {
  const char *title, *box_id, *field_id, *help_id;
  int lo, hi;
};

// A "(frames)" setting: its title, the manual box, the value field (clamped, pushed to the host on a
// change and again when left after an edit) and its help; all of it disabled while locked.
void frames_row(const LauncherTheme &t, const FramesRow &row, bool locked, bool *manual, int32_t *value, const Table *np,
                void (*set)(void *, int32_t), const char *box_tip, const char *help_tip) {
  ImGui::Spacing();
  ImGui::TextUnformatted(tr(row.title));
  ImGui::SameLine();
  text(t, kColTextDim, tr("(frames)"));
  ImGui::BeginDisabled(locked);
  ImGui::Checkbox(row.box_id, manual);
  tooltip_wrapped(box_tip);
  ImGui::SameLine();
  // A second, inner lock: the field needs the manual box, read after the Checkbox so that a tick
  // counts in the same frame. It ends before the help button, which stays usable while the box is
  // clear.
  ImGui::BeginDisabled(!*manual);
  ImGui::SetNextItemWidth(140);
  int v = *value;
  const bool changed = ImGui::InputInt(row.field_id, &v, 1, 1);
  // Clamping happens on an edit: 25 typed into a row limited to 2..20 is stored and sent as 20.
  // With a null `set` the value stays in the model alone.
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(v, row.lo, row.hi);
    if (set) set(np->user_data, *value);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  const float sq = ImGui::GetFrameHeight();
  ImGui::Button(row.help_id, ImVec2(sq, sq));
  tooltip_wrapped(help_tip);
  ImGui::EndDisabled();
}

}  // namespace

void draw_lobby_mods_popup(LauncherModel *m, const LauncherTheme &t, bool is_host) {
  const LatticeLauncherCModProvider *mp = m->mod_provider;
  const Table *np = np_table(m);
  if (!mp || !np) return;
  if (m->np_mods_dialog_open && !ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
  // ImGui gets the flag's address, so the close button in the title bar clears it and the popup is
  // not opened again on the next frame.
  if (!ImGui::BeginPopupModal("Lobby Mods", &m->np_mods_dialog_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (is_host)
    host_mods(m, t, np, mp);
  else
    guest_mods(m, t, np);
  if (m->mod_status[0]) wrapped(t, kColWarn, m->mod_status);
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    // Cleared by hand because CloseCurrentPopup does not touch the flag.
    m->np_mods_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_lobby_settings_popup(LauncherModel *m, const LauncherTheme &t, bool is_host) {
  const Table *np = np_table(m);
  // A guest gets no popup here, as these settings are the host's to make.
  if (!np || !is_host) return;
  if (m->np_settings_dialog_open && !ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  if (!ImGui::BeginPopupModal("Lobby Settings", &m->np_settings_dialog_open, ImGuiWindowFlags_AlwaysAutoResize)) return;

  // The box is the inverse of the setting, so rollback on gives a clear box. The table's value is
  // preferred, and the model's is used when the table cannot report one.
  bool disable_rollback = !(np->rollback ? np->rollback(np->user_data) != 0 : m->np_rollback);
  if (ImGui::Checkbox(tr("Disable Rollback"), &disable_rollback)) {
    m->np_rollback = !disable_rollback;
    if (np->set_rollback) np->set_rollback(np->user_data, m->np_rollback ? 1 : 0);
  }
  tooltip_wrapped(tr("Off (default): invent missing remote inputs and correct with rollback episodes "
                     "(match_caps.rollback=1).\n\nOn: force delay-sync for the match. Manual Input Prediction is locked "
                     "out; only Input Delay applies."));

  // Passed `false` for the lock, because the delay applies with and without rollback; the field
  // accepts 2 to 20 frames.
  frames_row(t, {"Manual Input Delay", "##manual_input_delay", "##lobby_input_delay", "?##input_delay_help", 2, 20},
             false, &m->np_manual_delay, &m->np_input_delay, np, np->set_input_delay,
             tr("Off (default): at match start the host sets input delay from the highest peer latency in the "
                "lobby.\n\nOn: use the frame value to the right for every player."),
             tr("Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
                "max peer RTT (\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, "
                "50\xE2\x80\x93" "80 \xE2\x86\x92 4, 80\xE2\x80\x93" "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93"
                "160 \xE2\x86\x92 7, then steps up (floor 3).\nForced TURN floors at 6 (lobby RTT underestimates "
                "the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus "
                "a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when "
                "packets arrive late. Too high adds input lag for everyone."));
  // Locked while np_rollback is off, since delay-sync waits for remote inputs and predicts none. A
  // typed value is held to 2..16.
  frames_row(t,
             {"Manual Input Prediction", "##manual_input_prediction", "##lobby_input_prediction",
              "?##input_prediction_help", 2, 16},
             !m->np_rollback, &m->np_manual_prediction, &m->np_input_prediction, np, np->set_input_prediction,
             tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
                "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."),
             tr("How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
                "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped "
                "6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\nOutside this "
                "window the fast peer freezes until the buffer refills; sustained freezes raise delay."));

  ImGui::Spacing();
  // Offered only for a PlayStation game with more than two players whose analog policy does not
  // rule it out.
  if (launcher_model_multitap_analog_available(m)) {
    bool analog = np->multitap_analog ? np->multitap_analog(np->user_data) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
      // The model is updated first and the callback is then given the stored 0 or 1, so both hold
      // the same value.
      m->settings.multitap_analog = analog ? 1 : 0;
      if (np->set_multitap_analog) np->set_multitap_analog(np->user_data, m->settings.multitap_analog);
    }
    tooltip_wrapped(tr("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                       "Off = faithful digital taps. Peers apply the host setting at launch."));
    ImGui::Spacing();
  }
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    m->np_settings_dialog_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
