// BIOS backends: lookup in the registry the build generates, and activation.
#include "core/psx_bios_backend.h"

#include <cstring>

#include "core/bios/bios_hle.h"

extern "C" {
// psx_bios_activate sets these four together; before its first success they hold static zeros, so
// the body count is 0.
const PsxBiosBackend *psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody *psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;

const PsxBiosBackend *psx_bios_find(const char *name) {
  if (!name)
    return nullptr;
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend *b = psx_bios_registry[i];
    // Entries lacking an image or name are skipped, so strcmp gets no null; among duplicate names
    // the lowest index wins.
    if (b && b->image && b->image->name && std::strcmp(b->image->name, name) == 0)
      return b;
  }
  return nullptr;
}

const PsxBiosBackend *psx_bios_bundled(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend *b = psx_bios_registry[i];
    if (b && b->image && b->image->built_in)
      return b;
  }
  return nullptr;
}

int psx_bios_has_selectable(void) {
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend *b = psx_bios_registry[i];
    // An entry without an image counts as neither kind.
    if (b && b->image && !b->image->built_in)
      return 1;
  }
  return 0;
}

int psx_bios_activate(const PsxBiosBackend *backend) {
  // Rejected before the first assignment, so a failed call leaves the previous backend active.
  if (!backend || !backend->image)
    return 0;
  psx_bios_active = backend;
  // Copies the struct only: name and sha256 still point at the backend's own strings, which must
  // stay alive.
  psx_bios_image = *backend->image;
  psx_bios_kernel_bodies = backend->kernel_bodies;
  psx_bios_kernel_body_count = backend->kernel_body_count;
  psx_bios_hle_configure(0, 0);
  return 1;
}
}
