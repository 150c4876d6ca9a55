/* Host stack use sampled per VBlank, for the run report and the debug server. Compiles as C and C++. */
#ifndef FERRULE_APP_STACK_PROFILE_H
#define FERRULE_APP_STACK_PROFILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the profile as one JSON object (at most size bytes with the NUL); returns its length. */
int stack_profile_json(char *buf, int size);

#ifdef __cplusplus
}
#endif
#endif
