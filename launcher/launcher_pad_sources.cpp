// The PlayStation players' gamepads: matching the polled pads to the remembered devices every
// frame, the device profiles saved before the game starts, and the profile operations.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/psx_binds.h"

namespace {

// Players are 0 to 7 as array indexes in the model. The functions below with a "player" parameter
// count from 1 to 8 instead.
constexpr int kPlayers = 8;

// Gate of the model operations below: with a null model or another console's profile they do
// nothing.
bool psx(const LauncherModel *m) { return m && binds_profile_is(m, "psx"); }
// Source 2 is a gamepad. Deleting a profile puts its players back on source 1.
bool pad_player(const LauncherModel *m, int p) { return m->settings.input_source[p] == 2; }
const char *guid_of(const LauncherModel *m, int p) { return m->settings.gamepad_guid[p]; }
// The bare word "Gamepad" counts as no name, so a better label can replace it.
bool usable(const char *name) { return name && name[0] && std::strcmp(name, "Gamepad"); }

void psx_fallback_pad_label(const char *guid, char *out, size_t size) {
  // A GUID of eight or more characters is shown by its last eight: "0123456789ab" becomes
  // "Controller …456789ab". A shorter one is shown whole, and an empty or null one leaves just
  // "Controller".
  const size_t n = guid ? std::strlen(guid) : 0;
  if (n == 0)
    std::snprintf(out, size, "Controller");
  else if (n >= 8)
    std::snprintf(out, size, "Controller \xE2\x80\xA6%s", guid + n - 8);
  else
    std::snprintf(out, size, "Controller %s", guid);
}

// Whether a player other than `self` (any of the eight, visible or not) holds the GUID.
bool held_by_other(const LauncherModel *m, const char *guid, int self, int upto = kPlayers) {
  if (!guid || !guid[0])
    return false;
  // Players on another source are passed over even if a GUID is still stored for them. A smaller
  // upto limits the search to the players before it.
  for (int q = 0; q < upto; ++q)
    if (q != self && pad_player(m, q) && guid_of(m, q)[0] && !std::strcmp(guid_of(m, q), guid))
      return true;
  return false;
}

void bind_pad(LauncherModel *m, int p, const LauncherGamepadInfo &pad) {
  launcher_model_set_source(m, p, 2, (int)pad.id, pad.name, pad.guid);
}

void save_profile(LauncherModel *m, int p, const LauncherGamepadInfo *pads, int count) {
  const char *path = psx_input_ini_path();
  const char *guid = guid_of(m, p);
  // A name the player chose is kept. Otherwise the label is built anew from the model's name or
  // the GUID, and a connected pad's own name replaces that.
  const int custom = tre_psx_pad_binds_name_is_custom(path, guid);
  char name[64];
  if (custom) {
    tre_psx_pad_binds_name(path, guid, name, sizeof name);
    if (!name[0])
      psx_fallback_pad_label(guid, name, sizeof name);
  } else {
    if (usable(m->gamepad_name[p]))
      binds_label(name, sizeof name, m->gamepad_name[p]);
    else
      psx_fallback_pad_label(guid, name, sizeof name);
    for (int i = 0; pads && i < count; ++i)
      if (!std::strcmp(pads[i].guid, guid) && pads[i].name[0]) {
        // The model's label and device id are refreshed along with the stored name, so both agree
        // with the connected pad.
        binds_label(name, sizeof name, pads[i].name);
        binds_label(m->gamepad_name[p], sizeof m->gamepad_name[p], pads[i].name);
        m->gamepad_id[p] = (int32_t)pads[i].id;
        break;
      }
  }
  // The deadzone is a percentage and is limited on the way out: 130 is saved as 100.
  tre_psx_pad_binds_save_profile(path, guid, name, custom, std::clamp(m->settings.deadzone_pct[p], 0, 100));
}

}  // namespace

extern "C" {

// Handles each visible gamepad player in one of three ways: no GUID yet, so find a device; GUID
// among the polled pads, so refresh id and name; GUID not polled, so keep it and show the best
// name known.
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!psx(m))
    return;
  // Without a list the count must not be trusted, and 0 makes every pad loop below skip.
  if (!pads)
    count = 0;
  const char *path = psx_input_ini_path();
  const int n = std::min(launcher_model_visible_player_count(m), kPlayers);
  for (int p = 0; p < n; ++p) {
    if (!pad_player(m, p))
      continue;
    if (!guid_of(m, p)[0]) {
      if (count > 0) {
        // Prefers the first pad that nobody else holds and falls back to pad 0, which is then
        // shared. With pads A and B and another player on A, this player gets B; with A alone,
        // both use A.
        int pick = 0;
        for (int i = 0; i < count; ++i)
          if (pads[i].guid[0] && !held_by_other(m, pads[i].guid, p)) {
            pick = i;
            break;
          }
        bind_pad(m, p, pads[pick]);
      } else {
        char guid[40], name[64];
        // With no pad connected, the first remembered device that no other player holds is taken,
        // with id 0. If there is none, the player stays without a GUID and the next call tries
        // again.
        for (int k = 0; tre_psx_pad_binds_known_at(path, k, guid, sizeof guid, name, sizeof name); ++k)
          if (!held_by_other(m, guid, p)) {
            launcher_model_set_source(m, p, 2, 0, name, guid);
            break;
          }
      }
      continue;
    }
    const char *guid = guid_of(m, p);
    const LauncherGamepadInfo *pad = nullptr;
    for (int i = 0; i < count && !pad; ++i)
      if (!std::strcmp(pads[i].guid, guid))
        pad = &pads[i];
    char stored[64];
    if (pad) {
      // Renewed on every call, so a pad that was unplugged and came back under another id is found
      // again by its GUID.
      m->gamepad_id[p] = (int32_t)pad->id;
      // A custom name wins over the name the pad reports.
      if (tre_psx_pad_binds_name_is_custom(path, guid)) {
        tre_psx_pad_binds_name(path, guid, stored, sizeof stored);
        if (stored[0])
          binds_label(m->gamepad_name[p], sizeof m->gamepad_name[p], stored);
      } else if (usable(pad->name) && std::strcmp(m->gamepad_name[p], pad->name)) {
        binds_label(m->gamepad_name[p], sizeof m->gamepad_name[p], pad->name);
        // Reached only when the reported name differs from the label shown, so an unchanged name
        // causes no store call on each frame.
        tre_psx_pad_binds_remember(path, guid, pad->name, -1);
      }
    } else {
      // Order for an absent pad: the stored name, then the label already in the model, then one
      // made from the GUID.
      tre_psx_pad_binds_name(path, guid, stored, sizeof stored);
      if (usable(stored))
        binds_label(m->gamepad_name[p], sizeof m->gamepad_name[p], stored);
      else if (!usable(m->gamepad_name[p]))
        psx_fallback_pad_label(guid, m->gamepad_name[p], sizeof m->gamepad_name[p]);
      // The id is cleared but the GUID stays, so the same pad is matched again when it returns.
      m->gamepad_id[p] = 0;
    }
  }
}

void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!psx(m))
    return;
  if (!pads || count < 0)
    count = 0;
  // Covers all eight players, not just the visible ones as the sync does.
  for (int p = 0; p < kPlayers; ++p) {
    if (!pad_player(m, p))
      continue;
    if (!guid_of(m, p)[0] && count > 0) {
      // Player 0 takes the first pad. Later players skip pads held by the players before them:
      // with pads A and B and nobody assigned, player 0 gets A and player 1 gets B. If none is
      // free, pad 0 is shared.
      int pick = 0;
      if (p > 0)
        for (int i = 0; i < count; ++i)
          if (!held_by_other(m, pads[i].guid, p, p)) {
            pick = i;
            break;
          }
      bind_pad(m, p, pads[pick]);
    }
    // Profiles are keyed by GUID, so a player who is still without one has nothing to save.
    if (guid_of(m, p)[0])
      save_profile(m, p, pads, count);
  }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *m) {
  if (!psx(m))
    return;
  for (int p = 0; p < kPlayers; ++p) {
    // Fills in missing names only; a usable label is left alone. No polled pads are needed.
    if (!pad_player(m, p) || !guid_of(m, p)[0] || usable(m->gamepad_name[p]))
      continue;
    tre_psx_pad_binds_name(psx_input_ini_path(), guid_of(m, p), m->gamepad_name[p], sizeof m->gamepad_name[p]);
    if (!usable(m->gamepad_name[p]))
      psx_fallback_pad_label(guid_of(m, p), m->gamepad_name[p], sizeof m->gamepad_name[p]);
  }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int index) {
  if (!psx(m))
    return;
  // The index counts from 0 and is pulled into range rather than refused: 9 becomes 7.
  const int p = std::clamp(index, 0, kPlayers - 1);
  if (!pad_player(m, p) || !guid_of(m, p)[0])
    return;
  const char *path = psx_input_ini_path();
  char stored[64];
  tre_psx_pad_binds_name(path, guid_of(m, p), stored, sizeof stored);
  if (usable(stored))
    binds_label(m->gamepad_name[p], sizeof m->gamepad_name[p], stored);
  m->settings.deadzone_pct[p] = tre_psx_pad_binds_deadzone(path, guid_of(m, p));
  // reload_player_display counts players from 1, hence the added one.
  reload_player_display(m, p + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name) {
  // Needs a GUID but not the gamepad source, so a device can be renamed while the player is on
  // another one.
  if (!psx(m) || player < 1 || player > kPlayers || !name || !name[0] || !guid_of(m, player - 1)[0])
    return;
  tre_psx_pad_binds_rename(psx_input_ini_path(), guid_of(m, player - 1), name);
  binds_label(m->gamepad_name[player - 1], sizeof m->gamepad_name[player - 1], name);
}

void launcher_binds_save_psx_gamepad(LauncherModel *m, int player) {
  if (!psx(m) || player < 1 || player > kPlayers)
    return;
  const int p = player - 1;
  if (!pad_player(m, p) || !guid_of(m, p)[0])
    return;
  const char *path = psx_input_ini_path();
  char name[64];
  if (usable(m->gamepad_name[p]))
    binds_label(name, sizeof name, m->gamepad_name[p]);
  else
    psx_fallback_pad_label(guid_of(m, p), name, sizeof name);
  // The custom mark is read back and passed on, so saving does not turn a device name into a
  // chosen one or the reverse.
  tre_psx_pad_binds_save_profile(path, guid_of(m, p), name, tre_psx_pad_binds_name_is_custom(path, guid_of(m, p)),
                                 std::clamp(m->settings.deadzone_pct[p], 0, 100));
  // Puts the saved name back into the model, which matters when it was the label made from the
  // GUID.
  binds_label(m->gamepad_name[p], sizeof m->gamepad_name[p], name);
  reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player) {
  if (!psx(m) || player < 1 || player > kPlayers || !guid_of(m, player - 1)[0])
    return;
  char gone[40];
  // A copy is needed because guid_of points into the model, and the loop below changes the sources
  // of the players it compares with this GUID.
  binds_label(gone, sizeof gone, guid_of(m, player - 1));
  tre_psx_pad_binds_delete(psx_input_ini_path(), gone);
  // Every gamepad player on the deleted device moves to source 1, not just the one named in the
  // call.
  for (int p = 0; p < kPlayers; ++p)
    if (pad_player(m, p) && !std::strcmp(guid_of(m, p), gone))
      launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
  for (int q = 1; q <= kPlayers; ++q)
    reload_player_display(m, q);
}

int launcher_binds_psx_known_count(void) { return tre_psx_pad_binds_known_count(psx_input_ini_path()); }

int launcher_binds_psx_known_at(int index, char *guid, size_t guid_size, char *name, size_t name_size) {
  return tre_psx_pad_binds_known_at(psx_input_ini_path(), index, guid, guid_size, name, name_size);
}

// A null or empty GUID answers 0 without asking the store.
int launcher_binds_psx_name_is_custom(const char *guid) {
  return guid && guid[0] ? tre_psx_pad_binds_name_is_custom(psx_input_ini_path(), guid) : 0;
}

}  // extern "C"
