/* What mods may install into the host: the controller-presentation policy and the button
 * callback of player 1. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_MOD_HOOKS_H
#define FERRULE_FRONTEND_HOST_MOD_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record handed to the policy and the button callback. */
typedef struct ControllerPolicyQuery {
  uint32_t size;         /* 48 */
  uint32_t version;      /* 1 */
  uint32_t player;       /* 0 */
  uint32_t default_mode; /* 1 analog, 2 digital: what the host would use */
  uint32_t mode;         /* the same */
  uint32_t stick_active; /* a stick is deflected */
  uint32_t dpad_active;  /* a d-pad direction is pressed */
  uint32_t buttons;      /* the active-low button word */
  uint32_t lx, ly, rx, ry;
} ControllerPolicyQuery;

/* Returns 1 (analog) or 2 (digital). */
typedef uint32_t (*ControllerPolicyFn)(const ControllerPolicyQuery *query);
/* Returns the button word to use (its low 16 bits). */
typedef uint32_t (*ControllerButtonsFn)(const ControllerPolicyQuery *query, uint32_t buttons);

typedef struct ModControllerPolicy {
  ControllerPolicyFn policy; /* null = none installed */
  uint32_t initial_mode;     /* 1 analog, 2 digital */
  uint32_t config_capable;   /* 0 or 1 */
} ModControllerPolicy;

extern ModControllerPolicy g_mod_controller_policy;
extern ControllerButtonsFn g_mod_controller_buttons_callback;

#ifdef __cplusplus
}
#endif
#endif
