// The PlayStation multitap offers and the number of players the views show.
#include <cstring>

#include "launcher/launcher_model.h"

namespace {

// Dereferences `m` unchecked, so callers test it for null first. A model without a profile or an
// id counts as not PlayStation.
bool psx(const LauncherModel *m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

}  // namespace

extern "C" {

int32_t launcher_model_multitap_available(const LauncherModel *m) { return m && m->max_players > 2 && psx(m); }

// Refused just when analog_allowed is zero and analog_policy is 2; either one alone leaves the
// offer open.
int32_t launcher_model_multitap_analog_available(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && !(!m->analog_allowed && m->analog_policy == 2);
}

// Clamps max_players to 1..8, then holds a PlayStation game to two until the multitap is on: 5
// players give 2 with it off and 5 with it on.
int32_t launcher_model_visible_player_count(const LauncherModel *m) {
  if (!m) return 1;
  const int32_t n = m->max_players < 1 ? 1 : m->max_players > 8 ? 8 : m->max_players;
  return psx(m) && n > 2 && !m->settings.multitap ? 2 : n;
}
}

extern "C" {

int32_t launcher_model_multitap_enabled(const LauncherModel *m) {
  return launcher_model_multitap_available(m) && m->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel *m) {
  if (!m || m->max_players < 3 || !psx(m)) return;
  m->settings.multitap = !m->settings.multitap;
  // Switching off shrinks the view to two players, so a selection at index 3 moves to 1, the last
  // one visible.
  const int32_t visible = m->settings.multitap ? (m->max_players < 8 ? m->max_players : 8) : 2;
  if (m->selected_player >= visible) m->selected_player = visible - 1;
}

int32_t launcher_model_multitap_analog_enabled(const LauncherModel *m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel *m) {
  if (m && m->max_players >= 3 && psx(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}
}
