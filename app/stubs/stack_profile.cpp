// Stand-in for the start-up code's stack profile until it is built: no profile (length 0).
#include "app/stack_profile.h"

extern "C" int stack_profile_json(char *buf, int size) {
  if (buf && size > 0) buf[0] = '\0';
  return 0;
}
