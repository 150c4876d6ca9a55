/* CD-ROM controller. Compiles as C and C++. */
#ifndef FERRULE_CDROM_CDROM_H
#define FERRULE_CDROM_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Cycles to the controller's next event that the interrupt mask lets through; 0xFFFFFFFF for none. */
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t n);
/* The game has started: the stored game speed divisor becomes the active disc speed divisor. */
void cdrom_notify_game_started(void);

/* Registers 0x1F801800-0x1F801803 (8-bit values; the write uses the low 8 bits). */
uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
#ifdef __cplusplus
}
#endif
#endif
