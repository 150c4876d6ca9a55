/* BIOS backends: the records the generator emits for a translated BIOS image and the state of
 * the active one. Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_BIOS_BACKEND_H
#define FERRULE_CORE_PSX_BIOS_BACKEND_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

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

/* A translated BIOS. The fields after kernel_body_count give the dispatch routine the image's
 * key rule and table lookup. */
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
} PsxBiosBackend;
#endif

/* The active backend's image description and kernel-body table (sorted by key). */
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody *psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;

#ifdef __cplusplus
}
#endif
#endif
