/* The lobby client: only its facade is built. No connection is ever made; the endpoint lookup
 * and the BIOS agreement are the two real operations. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_LOBBY_CLIENT_H
#define FERRULE_FRONTEND_PSX_LOBBY_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The built-in lobby server's host name (a setting); the endpoint is ws://<host>:8765. */
extern const char *g_lobby_default_host;

/* Records a real lobby client would fill; here always zero. */
typedef struct PsxLobbyJoinInfo { char lobby_id[64]; char host_player_id[64]; uint32_t seat; } PsxLobbyJoinInfo;
typedef struct PsxLobbyMatchCaps { uint32_t slots; uint32_t mode; uint32_t delay; } PsxLobbyMatchCaps;
typedef struct PsxLobbyTurnCredentials { char url[128]; char user[64]; char password[64]; } PsxLobbyTurnCredentials;
typedef struct PsxLobbyBiosOffer { char name[32]; char sha256[65]; } PsxLobbyBiosOffer;

/* PSX_NET_LOBBY_URL when set and not empty, else the built-in endpoint. */
const char *psx_lobby_default_url(void);
/* Writes "openbios" into text (size at least 9) and returns 0; else -1, nothing written. */
int psx_lobby_settle_session_bios(char *text, size_t size);

int psx_lobby_connect(const char *url);
int psx_lobby_create(const char *name);
int psx_lobby_join(const char *lobby_id);
int psx_lobby_leave(void);
int psx_lobby_kick(const char *player_id);
int psx_lobby_move_member(const char *player_id, int seat);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *caps);
int psx_lobby_member_latency_ms(int index);
int psx_lobby_send_signal(const char *to, const char *payload);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(const int *ready);
int psx_lobby_request_start(void);

int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
const void *psx_lobby_list_get(int index);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_member_count(void);
const void *psx_lobby_member_get(int index);
int psx_lobby_member_is_host(int index);
int psx_lobby_poll_signal(char *from, size_t from_size, char *payload, size_t payload_size);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_launch_pending(void);

const char *psx_lobby_display_name(void);
const char *psx_lobby_player_id(void);
const char *psx_lobby_disc_fp(void);
const char *psx_lobby_host_player_id(void);
const char *psx_lobby_game_version(void);

const PsxLobbyJoinInfo *psx_lobby_join_info(void);
const PsxLobbyMatchCaps *psx_lobby_match_caps(void);
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void);

void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char *name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char *serial, const char *title);
void psx_lobby_set_disc_fp(const char *fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int accept);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *offer);
void psx_lobby_clear_launch_pending(void);

#ifdef __cplusplus
}
#endif
#endif
