/* A gamepad stick to a pad stick byte pair: a radial dead zone, an anti-dead zone, and the
 * direction kept. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_PSX_STICK_H
#define FERRULE_FRONTEND_PSX_STICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* x and y are SDL's signed 16-bit axis values; the bytes are 0..255 with 0x80 the centre. */
void psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, uint8_t *out_x, uint8_t *out_y);

#ifdef __cplusplus
}
#endif
#endif
