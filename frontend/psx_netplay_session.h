/* The session behind the netplay operations: one table of the operations a transport provides,
 * with the barrier's clock. The offline session is in force unless another is installed; the
 * psx_netplay_ operations of psx_netplay.h read the table in force. Main thread only. */
#ifndef FERRULE_FRONTEND_PSX_NETPLAY_SESSION_H
#define FERRULE_FRONTEND_PSX_NETPLAY_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "frontend/psx_netplay.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetplaySession {
  int (*active)(void);
  int (*start)(const NetplayConfig *cfg);
  int (*is_running)(void);
  int (*in_load_barrier)(void);
  int (*consume_load_apply_failed)(void);
  int (*needs_local_sample)(void);
  int (*input_desync)(uint32_t *tick, uint32_t *local, uint32_t *remote);
  int (*peer_disconnected)(uint32_t timeout_ms);
  uint32_t (*sim_tick)(void);
  int (*input_player)(void);
  int (*poll_admit)(void);
  uint32_t (*running_liveness_timeout_ms)(void);
  void (*admit_wait_info)(char *text, size_t size, uint32_t *sim, int *lead);
  void (*shutdown)(void);
  void (*stage_local)(const NetplayLocalPad *pad);
  void (*touch_peer_liveness)(void);
  void (*pump)(void);
  void (*wait_recv)(uint32_t ms);
  /* the barrier's clock in milliseconds, and its sleep */
  uint64_t (*now_ms)(void);
  void (*sleep_ms)(uint32_t ms);
} NetplaySession;

/* The offline session: no transport, nothing ever starts. */
const NetplaySession *psx_netplay_offline_session(void);
/* Installs session (every slot given); null restores the offline one. */
void psx_netplay_set_session(const NetplaySession *session);
const NetplaySession *psx_netplay_session(void);

#ifdef __cplusplus
}
#endif
#endif
