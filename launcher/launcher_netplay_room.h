// The lobby room's parts that its popups and tests reach: a seat row, the copyable fields, the two
// popups drawn above the room, and the start's delay rule. Main thread only.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

// One seat of a seat table: the drop target, the drag handle, slot, name, status, latency and kick.
void draw_lobby_seat_row(LauncherModel *model, const LauncherTheme &theme, const LatticeLauncherCNetplayCallbacks *np,
                         int seat, const LatticeLauncherCNetplayMember *members, const bool *occupied, bool is_host,
                         float line_height);
// A read-only single-line field whose text can be selected and copied.
void np_copyable_readonly_input(const char *id, char *text, size_t size, const LauncherTheme &theme);
// A LAN lobby's "address:port" split at its last colon; the port is 7777 when there is none.
void np_split_address(const char *address, char (&ip)[64], char (&port)[16]);
// The input delay the start sets from the highest peer latency r in milliseconds.
int np_auto_input_delay(int r, bool rollback, bool relay);
// The popups of the room: "Lobby Mods" (with a mod provider) and "Lobby Settings" (the host's).
void draw_lobby_mods_popup(LauncherModel *model, const LauncherTheme &theme, bool is_host);
void draw_lobby_settings_popup(LauncherModel *model, const LauncherTheme &theme, bool is_host);
