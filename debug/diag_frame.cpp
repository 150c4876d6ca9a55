// The diagnostics' frame counter.
#include "debug/diag_frame.h"

extern "C" {
uint64_t s_frame_count;
}
