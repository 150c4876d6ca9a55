// The lobby client facade: no connection is ever made.
#include "frontend/psx_lobby_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env_switches.h"

extern "C" {
// Answers the whole lobby interface with fixed results, so callers can link against it and run.
// Actions and the latency query report -1, the other queries give 0, null or a fixed string, and
// the record getters hand out shared zeroed constants, so nothing passed to one call is seen by
// another. Two functions do real work: one takes the endpoint address from the environment or
// builds it from the host name below, the other writes the agreed BIOS name.
const char *g_lobby_default_host = "lobby.ferrule.invalid";
}

namespace {
const PsxLobbyJoinInfo s_join_info{};
const PsxLobbyMatchCaps s_match_caps{};
const PsxLobbyTurnCredentials s_turn_credentials{};
const PsxLobbyBiosOffer s_bios_offer{};
} // namespace

extern "C" {

const char *psx_lobby_default_url(void) {
  if (const char *v = psx_env_text(PSX_ENV_NET_LOBBY_URL))
    return v;
  static char url[320];
  std::snprintf(url, sizeof url, "ws://%.300s:8765", g_lobby_default_host ? g_lobby_default_host : "");
  return url;
}

int psx_lobby_settle_session_bios(char *text, size_t size) {
  static const char kBios[] = "openbios";
  // The array size counts the terminator, so a buffer of 8 is refused rather than given a cut
  // name.
  if (!text || size < sizeof kBios)
    return -1;
  std::memcpy(text, kBios, sizeof kBios);
  return 0;
}

int psx_lobby_connect(const char *) { return -1; }
int psx_lobby_create(const char *) { return -1; }
int psx_lobby_join(const char *) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(const char *) { return -1; }
int psx_lobby_move_member(const char *, int) { return -1; }
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *) { return -1; }
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_signal(const char *, const char *) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(const int *) { return -1; }
int psx_lobby_request_start(void) { return -1; }

int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
// Null agrees with the list count of 0: no index is valid.
const void *psx_lobby_list_get(int) { return nullptr; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_member_count(void) { return 0; }
const void *psx_lobby_member_get(int) { return nullptr; }
int psx_lobby_member_is_host(int) { return 0; }
int psx_lobby_poll_signal(char *, size_t, char *, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

const char *psx_lobby_display_name(void) { return ""; }
const char *psx_lobby_player_id(void) { return ""; }
const char *psx_lobby_disc_fp(void) { return ""; }
const char *psx_lobby_host_player_id(void) { return ""; }
const char *psx_lobby_game_version(void) { return "0.1.1"; }

// The pointer is never null, needs no freeing and stays valid for the whole run.
const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &s_join_info; }
const PsxLobbyMatchCaps *psx_lobby_match_caps(void) { return &s_match_caps; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return &s_turn_credentials; }
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void) { return &s_bios_offer; }

void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(const char *) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char *, const char *) {}
void psx_lobby_set_disc_fp(const char *) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *) {}
void psx_lobby_clear_launch_pending(void) {}

} // extern "C"
