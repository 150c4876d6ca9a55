/* A host's netplay table for the tests, written in C as a host fills it: every slot is a function
 * over one state record that each case sets, and each call is counted or its arguments kept. */
#ifndef FERRULE_TESTS_LAUNCHER_NETPLAY_HOST_H
#define FERRULE_TESTS_LAUNCHER_NETPLAY_HOST_H

#include "frontend/psx_netplay.h"
#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NP_TEST_ROWS = 256 };

typedef struct NpTestHost {
  /* lobby server */
  char lobby_url[256];
  const char *lobby_url_answer; /* null: answer lobby_url */
  char set_url[256];
  int set_url_calls, connect_calls, pump_calls, request_list_calls;
  int connected, connecting;
  char display_name_set[64];
  const char *display_name;
  /* the lobby list */
  int lobby_count; /* rows answered by list_count */
  int lobby_fail_index; /* list_get of this index reports no row; -1 none */
  LatticeLauncherCNetplayLobby lobbies[NP_TEST_ROWS];
  int list_get_calls;
  /* addresses */
  int address_count;
  LatticeLauncherCNetplayAddress addresses[10];
  int local_ip_ok;
  char local_ip[64];
  int public_ip_ok, public_ip_calls;
  char public_ip[64];
  /* create and join */
  int create_result, create_calls;
  char create_name[96], create_endpoint[96], create_password[64];
  int create_lan_only, create_max_players;
  const LatticeLauncherCSettings *create_settings;
  int join_result, join_calls;
  char join_id[96], join_password[64], join_bind[64];
  /* the lobby */
  int in_lobby, is_host, leave_calls;
  int member_count;
  LatticeLauncherCNetplayMember members[10];
  int move_calls, move_from, move_to;
  int set_ready_calls, ready_value;
  int request_start_result, request_start_calls;
  int launch_pending, launch_config_ok, launch_config_calls, clear_launch_calls;
  NetplayConfig config;
  int kick_calls, kick_seat;
  const char *last_error;
  int clear_error_calls;
  int input_delay, set_input_delay_calls, set_input_delay_value;
  int seat_count, force_turn;
  int rollback, set_rollback_calls, set_rollback_value;
  int input_prediction, set_input_prediction_calls, set_input_prediction_value;
  int multitap_analog, set_multitap_calls, set_multitap_value;
  /* mods */
  int cancel_transfer_calls, transfer_progress;
  char transfer_error[160];
  int link_available, lobby_kind, set_lobby_kind_calls;
  int plan_changed_calls, plan_count, plan_missing;
  LatticeLauncherCNetplayPlanEntry plan[8];
  int download_result, download_calls;
  /* seats */
  int move_to_seat_result, move_to_seat_calls, move_to_seat_value;
  int request_swap_result, request_swap_calls, request_swap_value;
  int swap_asked, swap_seat;
  char swap_name[64];
  int answer_swap_calls, answer_swap_value;
  int swap_state, clear_swap_state_calls;
  /* the order of the calls, one letter each: p pump, e last_error, l launch_pending, i in_lobby */
  char trace[64];
  int trace_len;
} NpTestHost;

/* Zeroes the host (no lists, not connected, nobody in a lobby) and fills every slot of table. */
void np_test_host_init(NpTestHost *host, LatticeLauncherCNetplayCallbacks *table);

#ifdef __cplusplus
}
#endif
#endif
