/* The BIOS registry of the start-up tests, defined here in place of the build's generated table:
 * writable, so each test chooses the images the "build" carries. The build's table is const; the
 * layout is the same (an array of backend pointers and a count). */
#include <stdint.h>

#define FAKE_REGISTRY_MAX 4

const void *psx_bios_registry[FAKE_REGISTRY_MAX];
uint32_t psx_bios_registry_count;

void fake_bios_registry_set(const void *const *backends, uint32_t count) {
  if (count > FAKE_REGISTRY_MAX) count = FAKE_REGISTRY_MAX;
  for (uint32_t i = 0; i < FAKE_REGISTRY_MAX; ++i) psx_bios_registry[i] = i < count ? backends[i] : 0;
  psx_bios_registry_count = count;
}
