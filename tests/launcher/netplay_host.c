/* The tests' netplay host: each slot answers from the state record and keeps what it was given. */
#include "tests/launcher/netplay_host.h"

#include <stdio.h>
#include <string.h>

/* Fills a netplay callback table whose functions all work on one NpTestHost record, reached
   through the table's user_data. np_test_host_init has to run first, because it wipes both the
   record and the table; a case then sets the answers it wants, lets the launcher call the slots,
   and reads back counters and kept arguments. Queries return what the case stored, while commands
   are counted or have their arguments kept, and just a few of them change a later answer. H casts
   ud unchecked, so user_data must point to a live NpTestHost. */
#define H ((NpTestHost *)ud)

/* A null source is stored as an empty string, so the record can't tell the two apart. Longer text
   is cut to fit with its terminator: a 64-byte field keeps 63 characters. */
static void keep(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }
static void note(NpTestHost *h, char c) {
  /* Stops at 63 letters, so the last byte of trace keeps the zero from init and the buffer stays a
     valid string. Calls after that go unrecorded. */
  if (h->trace_len < (int)sizeof h->trace - 1) h->trace[h->trace_len++] = c;
}

/* The pointer wins over the array when set, which lets a case answer with text longer than the
   256-byte array could hold. */
static const char *lobby_url(void *ud) { return H->lobby_url_answer ? H->lobby_url_answer : H->lobby_url; }
static void set_lobby_url(void *ud, const char *url) {
  ++H->set_url_calls;
  /* Goes to set_url and not to lobby_url, so lobby_url() goes on giving the case's answer after
     the launcher sets another one. */
  keep(H->set_url, sizeof H->set_url, url);
}
/* Only counts. connected() does not turn true by itself; the case sets H->connected when the
   connection should be up. */
static void connect_(void *ud) { ++H->connect_calls; }
static int32_t connected(void *ud) { return H->connected; }
static void pump(void *ud) {
  ++H->pump_calls;
  note(H, 'p');
}
static void set_display_name(void *ud, const char *name) { keep(H->display_name_set, sizeof H->display_name_set, name); }
/* Null after init until the case points it at a name; set_display_name() writes to a separate
   buffer and does not alter this answer. */
static const char *display_name(void *ud) { return H->display_name; }
static void request_list(void *ud) { ++H->request_list_calls; }
static int32_t list_count(void *ud) { return H->lobby_count; }
static int32_t list_get(void *ud, int32_t i, LatticeLauncherCNetplayLobby *out) {
  /* Counted before the range check, so refused rows count too. */
  ++H->list_get_calls;
  /* lobby_count may be larger than the array: with 300, list_count() answers 300 while rows 256 to
     299 are refused here. A refused row leaves *out untouched. */
  if (i < 0 || i >= H->lobby_count || i >= NP_TEST_ROWS || i == H->lobby_fail_index) return 0;
  *out = H->lobbies[i];
  return 1;
}
static int32_t local_ip(void *ud, char *out, size_t size) {
  if (!H->local_ip_ok) return 0;
  keep(out, size, H->local_ip);
  return 1;
}
static int32_t public_ip(void *ud, char *out, size_t size) {
  ++H->public_ip_calls;
  if (!H->public_ip_ok) return 0;
  keep(out, size, H->public_ip);
  return 1;
}
static int32_t create(void *ud, const char *name, const char *endpoint, const char *password,
                      const LatticeLauncherCSettings *settings, int32_t lan_only, int32_t max_players) {
  /* The arguments are recorded whatever create_result says, so a case can check them after a
     refused create as well. Success does not set in_lobby; the case does that itself. */
  ++H->create_calls;
  keep(H->create_name, sizeof H->create_name, name);
  keep(H->create_endpoint, sizeof H->create_endpoint, endpoint);
  keep(H->create_password, sizeof H->create_password, password);
  /* Keeps the pointer, not a copy. A case can compare it with the address of its own settings, but
     reading through it later shows their state at that time. */
  H->create_settings = settings;
  H->create_lan_only = lan_only;
  H->create_max_players = max_players;
  return H->create_result;
}
static int32_t join(void *ud, const char *id, const char *password, const char *bind) {
  ++H->join_calls;
  keep(H->join_id, sizeof H->join_id, id);
  keep(H->join_password, sizeof H->join_password, password);
  keep(H->join_bind, sizeof H->join_bind, bind);
  return H->join_result;
}
static void leave(void *ud) { ++H->leave_calls; }
static int32_t in_lobby(void *ud) {
  /* Polled queries leave a letter in trace next to pump's, so a case can check their order and not
     just their number. */
  note(H, 'i');
  return H->in_lobby;
}
static int32_t is_host(void *ud) { return H->is_host; }
static int32_t member_count(void *ud) { return H->member_count; }
static int32_t member_get(void *ud, int32_t i, LatticeLauncherCNetplayMember *out) {
  /* The 10 is the length of members; a member_count above it is still answered by member_count(),
     but the extra rows are refused. */
  if (i < 0 || i >= H->member_count || i >= 10) return 0;
  memcpy(out, &H->members[i], sizeof *out);
  return 1;
}
static void move_member(void *ud, int32_t from, int32_t to) {
  ++H->move_calls;
  H->move_from = from;
  H->move_to = to;
}
/* One empty function serves several reserved slots. They are non-null and callable, yet a call
   through them leaves no mark in the record. */
static void reserved(void *ud) { (void)ud; }
static void set_ready(void *ud, int32_t ready) {
  ++H->set_ready_calls;
  H->ready_value = ready;
}
static int32_t request_start(void *ud, const LatticeLauncherCSettings *s) {
  (void)s;
  ++H->request_start_calls;
  return H->request_start_result;
}
static int32_t launch_pending(void *ud) {
  note(H, 'l');
  return H->launch_pending;
}
static void clear_launch_pending(void *ud) {
  ++H->clear_launch_calls;
  /* Changes the answer as well as counting, so a launch set once by the case is no longer pending
     on the next poll. */
  H->launch_pending = 0;
}
static int32_t launch_config(void *ud, NetplayConfig *out) {
  /* Counts attempts, including those refused because launch_config_ok is 0; config is copied out
     only on success. */
  ++H->launch_config_calls;
  if (!H->launch_config_ok) return 0;
  *out = H->config;
  return 1;
}
static int32_t local_address(void *ud, int32_t i, LatticeLauncherCNetplayAddress *out) {
  if (i < 0 || i >= H->address_count || i >= 10) return 0;
  *out = H->addresses[i];
  return 1;
}
static void kick(void *ud, int32_t seat) {
  ++H->kick_calls;
  H->kick_seat = seat;
}
static const char *last_error(void *ud) {
  note(H, 'e');
  return H->last_error;
}
static void clear_error(void *ud) {
  ++H->clear_error_calls;
  /* Drops the pointer only; the text belongs to the case. last_error() answers null from here
     until the case sets another. */
  H->last_error = NULL;
}
static int32_t input_delay(void *ud) { return H->input_delay; }
static void set_input_delay(void *ud, int32_t v) {
  ++H->set_input_delay_calls;
  /* Kept apart from input_delay, which still gives the case's value. set_rollback,
     set_input_prediction and set_multitap_analog follow the same pattern. */
  H->set_input_delay_value = v;
}
static int32_t reserved_query(void *ud) { (void)ud; return 0; }
static int32_t seat_count(void *ud) { return H->seat_count; }
static int32_t force_turn(void *ud) { return H->force_turn; }
static int32_t rollback(void *ud) { return H->rollback; }
static void set_rollback(void *ud, int32_t on) {
  ++H->set_rollback_calls;
  H->set_rollback_value = on;
}
static int32_t input_prediction(void *ud) { return H->input_prediction; }
static void set_input_prediction(void *ud, int32_t v) {
  ++H->set_input_prediction_calls;
  H->set_input_prediction_value = v;
}
static int32_t multitap_analog(void *ud) { return H->multitap_analog; }
static void set_multitap_analog(void *ud, int32_t on) {
  ++H->set_multitap_calls;
  H->set_multitap_value = on;
}
static int32_t connecting(void *ud) { return H->connecting; }
static void cancel_transfer(void *ud) { ++H->cancel_transfer_calls; }
static int32_t transfer_progress(void *ud) { return H->transfer_progress; }
static int32_t transfer_error(void *ud, char *out, size_t size) {
  /* Empty text means no error: the answer is 0 and out is not written, so the caller must not read
     it then. */
  if (!H->transfer_error[0]) return 0;
  keep(out, size, H->transfer_error);
  return 1;
}
static int32_t link_available(void *ud) { return H->link_available; }
static int32_t lobby_kind(void *ud) { return H->lobby_kind; }
static void set_lobby_kind(void *ud, int32_t kind) {
  ++H->set_lobby_kind_calls;
  /* Unlike the other option setters, this one overwrites the answer, so a launcher that reads the
     kind back sees its own choice. */
  H->lobby_kind = kind;
}
static void plan_changed(void *ud) { ++H->plan_changed_calls; }
static int32_t plan_count(void *ud) { return H->plan_count; }
static int32_t plan_get(void *ud, int32_t i, LatticeLauncherCNetplayPlanEntry *out) {
  /* The 8 is the length of plan, and plan_count may exceed it just as lobby_count may exceed its
     rows. */
  if (i < 0 || i >= H->plan_count || i >= 8) return 0;
  *out = H->plan[i];
  return 1;
}
static int32_t plan_missing_count(void *ud) { return H->plan_missing; }
static int32_t download_plan(void *ud) {
  ++H->download_calls;
  return H->download_result;
}
static int32_t move_to_seat(void *ud, int32_t seat) {
  ++H->move_to_seat_calls;
  /* The seat is recorded even when move_to_seat_result is a refusal, and no member is moved;
     request_swap works alike. */
  H->move_to_seat_value = seat;
  return H->move_to_seat_result;
}
static int32_t request_swap(void *ud, int32_t seat) {
  ++H->request_swap_calls;
  H->request_swap_value = seat;
  return H->request_swap_result;
}
static int32_t swap_request(void *ud, char *name, size_t size, int32_t *seat) {
  /* Reading a request does not use it up. It is reported on each poll until answer_swap() clears
     swap_asked, whether the answer was yes or no. */
  if (!H->swap_asked) return 0;
  keep(name, size, H->swap_name);
  *seat = H->swap_seat;
  return 1;
}
static void answer_swap(void *ud, int32_t accept) {
  ++H->answer_swap_calls;
  H->answer_swap_value = accept;
  H->swap_asked = 0;
}
static int32_t swap_state(void *ud) { return H->swap_state; }
static void clear_swap_state(void *ud) {
  ++H->clear_swap_state_calls;
  H->swap_state = 0;
}

void np_test_host_init(NpTestHost *h, LatticeLauncherCNetplayCallbacks *t) {
  /* Must come before the -1 defaults below, which it would otherwise erase. A second init on the
     same record also drops the case's answers and counters. */
  memset(h, 0, sizeof *h);
  /* Zero is a real row index, so a merely zeroed record would refuse the first lobby. */
  h->lobby_fail_index = -1;
  h->transfer_progress = -1;
  memset(t, 0, sizeof *t);
  /* The table holds a bare pointer to the record, so the record has to outlive every use of the
     table. */
  t->user_data = h;
  t->lobby_url = lobby_url;
  t->set_lobby_url = set_lobby_url;
  t->connect = connect_;
  t->connected = connected;
  t->pump = pump;
  t->set_display_name = set_display_name;
  t->display_name = display_name;
  t->request_list = request_list;
  t->list_count = list_count;
  t->list_get = list_get;
  t->local_ip = local_ip;
  t->public_ip = public_ip;
  t->create = create;
  t->join = join;
  t->leave = leave;
  t->in_lobby = in_lobby;
  t->is_host = is_host;
  t->member_count = member_count;
  t->member_get = member_get;
  t->move_member = move_member;
  t->reserved22 = reserved;
  t->reserved23 = reserved;
  t->set_ready = set_ready;
  t->request_start = request_start;
  t->launch_pending = launch_pending;
  t->clear_launch_pending = clear_launch_pending;
  t->launch_config = launch_config;
  t->local_address = local_address;
  t->kick = kick;
  t->last_error = last_error;
  t->clear_error = clear_error;
  t->input_delay = input_delay;
  t->set_input_delay = set_input_delay;
  t->reserved35 = reserved_query;
  t->reserved36 = reserved;
  t->seat_count = seat_count;
  t->force_turn = force_turn;
  t->reserved39 = reserved;
  t->rollback = rollback;
  t->set_rollback = set_rollback;
  t->input_prediction = input_prediction;
  t->set_input_prediction = set_input_prediction;
  t->multitap_analog = multitap_analog;
  t->set_multitap_analog = set_multitap_analog;
  t->connecting = connecting;
  /* The chained assignment compiles because these slots share one function type; a slot given
     another signature needs its own function, as reserved35 has. */
  t->reserved47 = t->reserved48 = t->reserved49 = t->reserved50 = reserved;
  t->cancel_transfer = cancel_transfer;
  t->transfer_progress = transfer_progress;
  t->transfer_error = transfer_error;
  t->link_available = link_available;
  t->lobby_kind = lobby_kind;
  t->set_lobby_kind = set_lobby_kind;
  t->plan_changed = plan_changed;
  t->plan_count = plan_count;
  t->plan_get = plan_get;
  t->plan_missing_count = plan_missing_count;
  t->download_plan = download_plan;
  t->move_to_seat = move_to_seat;
  t->request_swap = request_swap;
  t->swap_request = swap_request;
  t->answer_swap = answer_swap;
  t->swap_state = swap_state;
  t->clear_swap_state = clear_swap_state;
}
