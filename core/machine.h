/* The machine: the one owner of the bring-up order, the per-boot reset, the resync after a
 * snapshot load and the snapshot section list. Start-up and the end-to-end tests both go through
 * it; devices are reached only through their records (core/device.h).
 *
 * Bring-up, in start-up's order:
 *   psx_machine_reset_for_boot()       dispatch's RAM-code handler registered; per-boot resets
 *                                      (cycle counter and scheduler, diagnostic values, nesting
 *                                      counters)
 *   (BIOS activation, by the caller)
 *   psx_machine_init_memory(path)      RAM and I/O cleared, the BIOS image loaded
 *   (the renderer backend chosen and the SPU's shadow set, by the caller)
 *   psx_machine_reset_devices()        the board's records put in their slots, then every row's
 *                                      reset in the board's reset order (gpu over the chosen
 *                                      backend, dma, mdec, timers, interrupts, serial port, SPU,
 *                                      the drive keeping its disc); conservative stepping read
 *   (the pads, and the drive given its disc with cdrom_init, by the caller)
 *   psx_machine_init_cpu(cpu)          the CPU context at the reset vector (the GTE's words in
 *                                      their canonical form), the instruction cache reset, the
 *                                      bus's access functions installed
 *   psx_machine_bind_cpu(cpu)          the status and cause words wired to the bus and the
 *                                      interrupt controller, the debugger's context
 *
 * After a snapshot load: psx_machine_resync_after_restore(cpu).
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_MACHINE_H
#define FERRULE_CORE_MACHINE_H

#include <stdint.h>

#include "core/device.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_machine_reset_for_boot(void);
/* memory_init: ends the process when the image cannot be read. */
void psx_machine_init_memory(const char *bios_path);
void psx_machine_reset_devices(void);
void psx_machine_init_cpu(CPUState *cpu);
void psx_machine_bind_cpu(CPUState *cpu);

/* The resync after a snapshot has been applied: the cycle state and the CPU context's
 * scoreboard, then every row's resync in the board's resync order (the interrupt controller's
 * first, then the others in slot order). */
void psx_machine_resync_after_restore(CPUState *cpu);

/* The snapshot sections that walks fill, in the container's order (ascending ids: 4 to 13, 15,
 * 16 on the product's board): a row's record walk (walk null), or a walk of its own for a second
 * section of a row (VRAM, SPU RAM) or for state outside the records (the cycle counter, the
 * instruction-cache tags; slot PSX_DEV_SLOTS). Made from the board's rows; the container writes
 * and reads them through the list. */
typedef struct PsxSnapshotSection {
  uint32_t id;
  uint32_t slot;
  int (*walk)(PstCursor *c, int loading);
} PsxSnapshotSection;
/* The list and its length. */
const PsxSnapshotSection *psx_machine_snapshot_sections(uint32_t *count);
/* The walk that fills a section: its own, else its slot's record walk; null when none. */
int (*psx_machine_section_walk(const PsxSnapshotSection *s))(PstCursor *c, int loading);

#ifdef __cplusplus
}
#endif
#endif
