// Stand-in for ramcode/lockstep (lockstep checkers) until it is built: never recording.
#include "ramcode/lockstep.h"

extern "C" {
int32_t g_ls_mode;
int32_t g_ls_replay_active;
}
