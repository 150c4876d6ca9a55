// Execution state shared by the core, RAM code execution and the overlay modules.
#include "core/exec_state.h"

extern "C" {
int32_t g_exec_phase;
int32_t g_dirty_interp_active;
uint32_t g_dirty_safe_resume_pc;
int32_t g_call_unit_depth;
int32_t g_precise_mode;
}
