/* The record of every device the machine holds. Each is defined by its own device's module (its
 * register I/O file); the machine module registers them in their slots at bring-up. Declared
 * here so that the machine includes no header of a device above the core. Compiles as C and C++. */
#ifndef FERRULE_CORE_DEVICE_RECORDS_H
#define FERRULE_CORE_DEVICE_RECORDS_H

#include "core/device.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const PsxDevice sio_device;        /* core/sio/sio_device.cpp: controller and card port */
extern const PsxDevice cdrom_device;      /* cdrom/cdrom_device.cpp */
extern const PsxDevice dma_device;        /* core/dma/dma_device.cpp */
extern const PsxDevice timers_device;     /* core/timers/timers_device.cpp: root counters */
extern const PsxDevice irq_device;        /* core/irq/irq_device.cpp: I_STAT, I_MASK, VBlank */
extern const PsxDevice spu_events_device; /* core/irq/irq_device.cpp: SPU sample events */
extern const PsxDevice gpu_device;        /* gpu/gpu_device.cpp: GP0, GP1 */
extern const PsxDevice mdec_device;       /* gpu/mdec_device.cpp */
extern const PsxDevice spu_device;        /* spu/spu_device.cpp: SPU registers */

/* Second snapshot sections of two devices, beside their records' walks. */
int gpu_vram_snapshot_walk(PstCursor *c, int32_t loading); /* gpu/gpu_snapshot.cpp: VRAM, section 8 */
int spu_ram_walk(PstCursor *c, int loading);               /* spu/spu_snapshot.cpp: SPU RAM, section 10 */

#ifdef __cplusplus
}
#endif
#endif
