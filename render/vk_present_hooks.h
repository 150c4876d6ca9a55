/* What the Vulkan presenters ask of the host each present: its overlay images (32-bit ARGB; each
 * returns non-zero with pixels, width and height when it has one to show), the rewind view's slide
 * (0..1) and the note that a present happened. Registered from above by the host; a null entry
 * (or no registration) is an overlay never shown. Compiles as C and C++. */
#ifndef FERRULE_RENDER_VK_PRESENT_HOOKS_H
#define FERRULE_RENDER_VK_PRESENT_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*VkOverlayImageFn)(const uint32_t **pixels, int *width, int *height);
typedef struct VkPresentHooks {
  VkOverlayImageFn osd, volume, rewind, menu; /* in drawing order */
  float (*rewind_slide)(void);
  int (*present_done)(void);
} VkPresentHooks;

/* Copies the hooks (null: none). */
void vk_renderer_set_present_hooks(const VkPresentHooks *hooks);

#ifdef __cplusplus
}
#endif
#endif
