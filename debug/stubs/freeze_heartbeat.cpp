// Stand-in for debug/freeze_heartbeat (freeze dumps) until it is built: no dump.
#include "debug/freeze_heartbeat.h"

extern "C" void freeze_heartbeat_fatal_dump(const char *) {}


extern "C" void freeze_heartbeat_start(const char *) {}
