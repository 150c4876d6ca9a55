/* Widescreen sites in RAM code, recognised from the instructions around the pc and cached per
 * instruction address until RAM code changes. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_WS_SITES_H
#define FERRULE_RAMCODE_WS_SITES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the function around pc compares against both a screen width and a screen height. */
int32_t ws_cull_site(uint32_t pc);
/* 1 when the BLTZ at pc is the sign test of a screen cull. */
int32_t ws_bltz_cull_site(uint32_t pc);
/* Kind of backdrop bound computed at pc (0 none, 1 lower edge, 2 upper edge) and its extent. */
int32_t ws_backdrop_site(uint32_t pc, int32_t *value);

/* The backdrop pattern over n instruction words starting at physical address start: the kind of
 * the site at physical address pc (0 none) and, through value, its extent (0 for none). */
int32_t psx_ws_backdrop_kind_at(int32_t n, const uint32_t *words, uint32_t start, uint32_t pc, int32_t *value);

#ifdef __cplusplus
}
#endif
#endif
