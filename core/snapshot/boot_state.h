/* The snapshot format: one container for save-state slots, the determinism self-check and the
 * boot capture. A 36-byte header, then sections of a 16-byte header and their bytes; sections
 * of 256 bytes or more are zlib-compressed unless the writer is raw. The core lays out the CPU,
 * RAM, scratchpad and dirty-page sections itself; every other section is a walk of the machine's
 * section list (core/machine.h).
 *
 * A load is all or nothing: every section is inflated and checked first (header, sizes, the
 * required sections, the caller's resume-pc test), then applied; when a device still refuses its
 * section, the machine state taken just before is put back. Compiles as C and C++. */
#ifndef FERRULE_CORE_BOOT_STATE_H
#define FERRULE_CORE_BOOT_STATE_H

#include <stdint.h>
#include <stdio.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u   /* "BXSP" */
#define BOOT_STATE_VERSION 5u
#define BOOT_STATE_ABI_TAG 21
#define BOOT_STATE_CODEGEN_VERSION 10u
#define BOOT_STATE_SECTION_COUNT 16u
#define BOOT_STATE_MAX_BYTES 0x4000000u /* 64 MiB: a whole snapshot, one section, one raw length */

typedef struct BootStateHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t bios_checksum; /* word sum of the BIOS image */
  uint32_t entry_pc;      /* the game's entry pc */
  uint32_t codegen_hash;  /* identity of the translated code built in */
  uint32_t abi_tag;
  uint32_t codegen_version;
  uint32_t section_count;
  uint32_t reserved;
} BootStateHeader;

typedef struct BootStateSection {
  uint32_t id;
  uint32_t flags;  /* 0 stored as is, 1 zlib (a u32 raw length, then the stream) */
  uint64_t length; /* stored bytes that follow */
} BootStateSection;

/* Where a save goes: a file when file is set, else the growing buffer; raw nonzero never
 * compresses. */
typedef struct BootStateWriter {
  FILE *file;
  uint8_t *buf;
  uint64_t len;
  uint64_t capacity;
  int32_t raw;
} BootStateWriter;

/* ---- writing (1 on success, 0 on failure) ---------------------------------------------------- */

/* A compressed snapshot written to a temporary file beside path and renamed over it, so a failed
 * or interrupted save leaves the previous file as it was. */
int boot_state_save(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, const char *path);
/* A compressed snapshot in a new heap buffer the caller frees (nothing to free on failure). */
int boot_state_save_buffer(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, uint8_t **out, uint64_t *out_len);
/* The same without compression; with VRAM dirty-row tracking on, VRAM comes from a mirror kept
 * up to date row by row. */
int boot_state_save_buffer_raw(CPUState *cpu, uint32_t checksum, uint32_t entry_pc, uint8_t **out,
                               uint64_t *out_len);
int boot_state_save_to(BootStateWriter *w, CPUState *cpu, uint32_t checksum, uint32_t entry_pc);

/* ---- reading --------------------------------------------------------------------------------- */

/* The header check: 1 when the snapshot may be loaded. The reasons of every mismatch are joined
 * by "," into reason (truncated to reason_size; reason may be null). */
int boot_state_check_buffer(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, char *reason,
                            uint64_t reason_size);
/* Checks and applies a snapshot in memory: 1 when applied; 0 when refused, the machine as it
 * was. */
int boot_state_load_buffer(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, CPUState *cpu);
/* Reads a file and applies it like boot_state_load_buffer. */
int boot_state_load(const char *path, uint32_t checksum, uint32_t entry_pc, CPUState *cpu);

/* The same with the caller's test of the snapshot's resume pc, run once everything else has
 * passed and before anything is applied: accept_pc returning 0 refuses the snapshot with
 * BOOT_STATE_PC_REFUSED (*pc_out holds the pc whenever section 1 was read). */
#define BOOT_STATE_PC_REFUSED (-1)
typedef int (*BootStatePcTest)(uint32_t pc);
int boot_state_load_buffer_ex(const uint8_t *data, uint64_t size, uint32_t checksum, uint32_t entry_pc, CPUState *cpu,
                              BootStatePcTest accept_pc, uint32_t *pc_out);
int boot_state_load_ex(const char *path, uint32_t checksum, uint32_t entry_pc, CPUState *cpu, BootStatePcTest accept_pc,
                       uint32_t *pc_out);

/* ---- VRAM mirror of raw saves ---------------------------------------------------------------- */

uint32_t boot_state_last_vram_dirty_rows(void); /* 512: the whole of VRAM was copied */
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);

/* ---- boot capture ---------------------------------------------------------------------------- */

/* Arms the capture (path copied, at most 511 characters; null or empty disarms). */
void boot_state_set_capture(const char *path, uint32_t checksum, uint32_t entry_pc);
/* Called when the game starts: writes the armed boot capture once; nothing when none is armed. */
void boot_state_trigger_capture(CPUState *cpu);

#ifdef __cplusplus
}
#endif
#endif
