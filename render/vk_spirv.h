/* The Vulkan renderer's shader programs as SPIR-V words, compiled at build time from the vk_*
 * GLSL files beside this header (render/CMakeLists.txt). Included by vk_context.cpp only. */
#ifndef FERRULE_RENDER_VK_SPIRV_H
#define FERRULE_RENDER_VK_SPIRV_H

#include <stdint.h>

#include "spv_blit_frag.h"
#include "spv_blit_vert.h"
#include "spv_geo_frag.h"
#include "spv_geo_tex_frag.h"
#include "spv_geo_tex_vert.h"
#include "spv_geo_vert.h"
#include "spv_pack_comp.h"

#endif
