/* BIOS backends: the records the generator emits for a translated BIOS image, the registry of the
 * translated BIOS images linked into the product and the state of the active one.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_BIOS_BACKEND_H
#define FERRULE_CORE_PSX_BIOS_BACKEND_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The same records as the generated headers declare (whichever comes first declares them). */
#ifndef PSX_DISPATCH_RECORDS_DECLARED
#define PSX_DISPATCH_RECORDS_DECLARED
typedef void (*PsxNativeFn)(CPUState *cpu);

/* One entry point or resume point of translated code, by dispatch key. */
typedef struct DispatchTableEntry {
  uint32_t key;          /* physical guest address (29 bits) */
  PsxNativeFn function;  /* translated function or resume stub */
} DispatchTableEntry;

/* Description of one translated BIOS image. */
typedef struct PsxBiosImage {
  uint32_t kernel_window_start;  /* first RAM address of the kernel copied from ROM */
  uint32_t kernel_window_end;    /* end of that window, exclusive */
  uint32_t kernel_rom_offset;    /* offset of the kernel's bytes in the ROM image */
  uint32_t shell_entry;          /* RAM address of the shell entry; 0: none */
  uint32_t deliver_event_anchor; /* return anchor inside DeliverEvent; 0: none */
  uint32_t rom_size;             /* bytes */
  uint32_t rom_word_sum;         /* 32-bit sum of the image's words */
  uint32_t second_checksum;      /* CRC-32 of the image */
  const char *sha256;            /* 64 lower-case hex digits */
  const char *name;
  uint32_t built_in;             /* 1: built into the product; 0: selectable */
} PsxBiosImage;

/* The RAM range [body_start, body_end) of the translated function holding a kernel key. */
typedef struct PsxBiosKernelBody {
  uint32_t key;
  uint32_t body_start;
  uint32_t body_end;
} PsxBiosKernelBody;

/* A function of a BIOS copy that runs in RAM under its ROM keys (the shell): the key, the RAM
 * range [body_start, body_end) of the function holding it and the ROM offset of those bytes. */
typedef struct PsxBiosShellBody {
  uint32_t key;
  uint32_t body_start;
  uint32_t body_end;
  uint32_t rom_offset;
} PsxBiosShellBody;

/* A translated BIOS. The fields after kernel_body_count give the dispatch routine the image's
 * key rule and table lookup, and the bodies (sorted by key) that a RAM address keyed by ROM runs:
 * they run only while RAM still holds the ROM's bytes there. */
typedef struct PsxBiosBackend {
  const PsxBiosImage *image;
  void (*dispatch)(CPUState *cpu, uint32_t target);
  void (*dispatch_call)(CPUState *cpu, uint32_t target, uint32_t ret);
  const PsxBiosKernelBody *kernel_bodies;
  uint32_t kernel_body_count;
  uint32_t (*dispatch_key)(uint32_t target);
  PsxNativeFn (*dispatch_find)(uint32_t key);
  const DispatchTableEntry *dispatch_table;
  uint32_t dispatch_count;
  const PsxBiosShellBody *shell_bodies;
  uint32_t shell_body_count;
} PsxBiosBackend;
#endif

/* The translated BIOS images linked into this binary, in registration order. The build generates
 * the table from the translated sources it links (ferrule_bios_registry in core/CMakeLists.txt). */
extern const PsxBiosBackend *const psx_bios_registry[];
extern const uint32_t psx_bios_registry_count;

/* The active backend (null until activated), a copy of its image description and its
 * kernel-body table (sorted by key). */
extern const PsxBiosBackend *psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody *psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

/* The registered backend whose image name is `name` (case-sensitive); null for none or null. */
const PsxBiosBackend *psx_bios_find(const char *name);
/* The first registered backend built into the product; null when there is none. */
const PsxBiosBackend *psx_bios_bundled(void);
/* 1 when some registered backend is selectable (not built in). */
int psx_bios_has_selectable(void);
/* Makes a backend active and switches both BIOS hooks off; 0 for null or a backend without an
 * image, else 1. Takes effect at the next dispatch. */
int psx_bios_activate(const PsxBiosBackend *backend);

#ifdef __cplusplus
}
#endif
#endif
