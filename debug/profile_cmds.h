/* The debug server's profile and diagnostics commands and their JSON producers. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_PROFILE_CMDS_H
#define FERRULE_DEBUG_PROFILE_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The CE profile as one JSON object; returns the length written. */
int ce_profile_json(char *buf, int size);

#ifdef __cplusplus
}
#endif
#endif
