// Reading the host's netplay table: the table of a model that offers netplay, and the getters of
// its four row records and the launch record. Every record is zero-filled before the host writes
// it, and every text array is ended at its last byte afterwards: the texts come from other
// players and are drawn as data only. Main thread only.
#pragma once

#include "frontend/psx_netplay.h"
#include "launcher/launcher_model.h"

// The table when netplay is offered and the table is given, else null.
const LatticeLauncherCNetplayCallbacks *np_table(const LauncherModel *model);

// Each is false without the table, without its slot, or when the host reports no row.
bool np_get_lobby(const LatticeLauncherCNetplayCallbacks *np, int index, LatticeLauncherCNetplayLobby *out);
bool np_get_member(const LatticeLauncherCNetplayCallbacks *np, int index, LatticeLauncherCNetplayMember *out);
bool np_get_address(const LatticeLauncherCNetplayCallbacks *np, int index, LatticeLauncherCNetplayAddress *out);
bool np_get_plan_entry(const LatticeLauncherCNetplayCallbacks *np, int index, LatticeLauncherCNetplayPlanEntry *out);
bool np_get_launch_config(const LatticeLauncherCNetplayCallbacks *np, NetplayConfig *out);

// A count slot's answer, 0 when the slot is missing or the answer is negative.
int np_count(const LatticeLauncherCNetplayCallbacks *np, int32_t (*slot)(void *));
// A query slot's answer read as a flag; fallback when the slot is missing.
bool np_flag(const LatticeLauncherCNetplayCallbacks *np, int32_t (*slot)(void *), bool fallback = false);
