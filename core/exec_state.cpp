// Execution state shared by the core, RAM code execution and the overlay modules.
#include "core/exec_state.h"

extern "C" {
int32_t g_exec_phase;
int32_t g_dirty_interp_active;
uint32_t g_dirty_safe_resume_pc;
int32_t g_call_unit_depth;
int32_t g_precise_mode;
// Declared in core/psx_abi.h and core/ramcode_hooks.h; the lockstep checkers and the data-shard
// capture above set them.
int32_t g_ls_mode;
int32_t g_ls_replay_active;
int32_t g_ls_suppress_record;
int32_t g_ds_recording;
}
