// Stand-in for debug/profile_cmds (profile and diagnostics commands) until it is built: no CE profile.
#include "debug/profile_cmds.h"

extern "C" int ce_profile_json(char *buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  return 0;
}
