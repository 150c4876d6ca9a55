// The host's netplay table as the launcher reads it: the slot layout fixed at compile time and the
// record getters that leave no text unterminated.
#include "launcher/launcher_netplay_table.h"

#include <cstddef>
#include <cstring>

namespace {

using Table = LatticeLauncherCNetplayCallbacks;

// The user data and 66 slots, each one pointer wide, the reserved ones in place.
static_assert(sizeof(Table) == 67 * sizeof(void *));
// Each offset counts pointers from the start, so the user data is 0 and lobby_url is 1. The checks
// are spread along the table: a slot added or removed before one of them shifts it and stops the
// build. clear_swap_state at 66 is the last of the 67 pointers.
static_assert(offsetof(Table, lobby_url) == 1 * sizeof(void *));
static_assert(offsetof(Table, move_member) == 20 * sizeof(void *));
static_assert(offsetof(Table, set_ready) == 23 * sizeof(void *));
static_assert(offsetof(Table, clear_error) == 31 * sizeof(void *));
static_assert(offsetof(Table, seat_count) == 36 * sizeof(void *));
static_assert(offsetof(Table, rollback) == 39 * sizeof(void *));
static_assert(offsetof(Table, connecting) == 45 * sizeof(void *));
static_assert(offsetof(Table, cancel_transfer) == 50 * sizeof(void *));
static_assert(offsetof(Table, clear_swap_state) == 66 * sizeof(void *));

// The records, field by field, as the host writes them.
static_assert(offsetof(LatticeLauncherCNetplayMember, name) == 4 && offsetof(LatticeLauncherCNetplayMember, ready) == 68 &&
              offsetof(LatticeLauncherCNetplayMember, uses_openbios) == 92 && sizeof(LatticeLauncherCNetplayMember) == 96);
static_assert(offsetof(LatticeLauncherCNetplayLobby, name) == 40 && offsetof(LatticeLauncherCNetplayLobby, game) == 104 &&
              offsetof(LatticeLauncherCNetplayLobby, players) == 200 && offsetof(LatticeLauncherCNetplayLobby, kind) == 216 &&
              sizeof(LatticeLauncherCNetplayLobby) == 220);
static_assert(offsetof(LatticeLauncherCNetplayAddress, label) == 64 && sizeof(LatticeLauncherCNetplayAddress) == 128);
// built_in starts at 292 and the record ends at 300, so 8 bytes are left from there on.
static_assert(offsetof(LatticeLauncherCNetplayPlanEntry, subtitle) == 96 &&
              offsetof(LatticeLauncherCNetplayPlanEntry, name) == 128 &&
              offsetof(LatticeLauncherCNetplayPlanEntry, installed) == 192 &&
              offsetof(LatticeLauncherCNetplayPlanEntry, status) == 196 &&
              offsetof(LatticeLauncherCNetplayPlanEntry, built_in) == 292 && sizeof(LatticeLauncherCNetplayPlanEntry) == 300);

// Taking the array by reference lets N come from its type; a plain pointer would not compile here.
template <size_t N>
void end_text(char (&text)[N]) {
  // A text that fills its array loses its last character: a 64-byte array keeps at most 63.
  text[N - 1] = '\0';
}

template <typename Record>
bool fetch(const Table *np, int32_t (*get)(void *, int32_t, Record *), int index, Record *out) {
  // Cleared before the checks, so the record holds zeros even when the table or slot is missing.
  // out must not be null.
  std::memset(out, 0, sizeof *out);
  return np && get && get(np->user_data, index, out) != 0;
}

}  // namespace

// A null result can go straight into the getters below, which treat it as no table.
const LatticeLauncherCNetplayCallbacks *np_table(const LauncherModel *m) {
  return m && m->netplay_available ? m->netplay : nullptr;
}

bool np_get_lobby(const Table *np, int index, LatticeLauncherCNetplayLobby *out) {
  // The slot is read before fetch runs, so its null check on np cannot protect this read; the
  // conditional does.
  const bool ok = fetch(np, np ? np->list_get : nullptr, index, out);
  // The texts are ended whatever ok says, since the host may have written part of a record before
  // it reported failure.
  end_text(out->id);
  end_text(out->name);
  end_text(out->game);
  return ok;
}

bool np_get_member(const Table *np, int index, LatticeLauncherCNetplayMember *out) {
  const bool ok = fetch(np, np ? np->member_get : nullptr, index, out);
  end_text(out->name);
  return ok;
}

bool np_get_address(const Table *np, int index, LatticeLauncherCNetplayAddress *out) {
  const bool ok = fetch(np, np ? np->local_address : nullptr, index, out);
  end_text(out->ip);
  end_text(out->label);
  return ok;
}

bool np_get_plan_entry(const Table *np, int index, LatticeLauncherCNetplayPlanEntry *out) {
  const bool ok = fetch(np, np ? np->plan_get : nullptr, index, out);
  end_text(out->reserved_text);
  end_text(out->subtitle);
  end_text(out->name);
  end_text(out->status);
  return ok;
}

// Follows the same steps as fetch, written out because the launch_config slot takes no row index.
bool np_get_launch_config(const Table *np, NetplayConfig *out) {
  std::memset(out, 0, sizeof *out);
  const bool ok = np && np->launch_config && np->launch_config(np->user_data, out) != 0;
  end_text(out->bind);
  end_text(out->peer);
  return ok;
}

int np_count(const Table *np, int32_t (*slot)(void *)) {
  if (!np || !slot) return 0;
  const int n = slot(np->user_data);
  // A negative answer becomes 0, so a caller can use the count directly as a loop bound.
  return n > 0 ? n : 0;
}

bool np_flag(const Table *np, int32_t (*slot)(void *), bool fallback) {
  if (!np || !slot) return fallback;
  // Any non-zero answer counts as true, negative ones included.
  return slot(np->user_data) != 0;
}
