/* The debug server's renderer diagnostics and picture commands: the Vulkan performance ring, the
 * OpenGL coherence and present rings and switches, the host present ring and screenshots, and
 * PNG pictures of the display, the native-wide surfaces, VRAM rows and the display ring.
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_CMD_RENDER_H
#define FERRULE_DEBUG_DEBUG_CMD_RENDER_H

#include "debug/debug_server_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 21 commands (vk_perf ... wide_shot), ended by a row whose name is null. */
extern const DebugCommand g_debug_render_commands[];

#ifdef __cplusplus
}
#endif
#endif
