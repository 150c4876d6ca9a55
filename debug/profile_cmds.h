/* The debug server's profile and diagnostics commands and their JSON producers. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_PROFILE_CMDS_H
#define FERRULE_DEBUG_PROFILE_CMDS_H

#include "debug/debug_server_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The CE profile as one JSON object (no profile is collected: the text never changes); returns
 * the length written, 0 when it does not fit. */
int ce_profile_json(char *buf, int size);

/* The ten commands (phase_profile ... freeze_check), ended by a row whose name is null. */
extern const DebugCommand g_debug_profile_commands[];

#ifdef __cplusplus
}
#endif
#endif
