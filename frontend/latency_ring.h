/* The input-to-present latency ring. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_LATENCY_RING_H
#define FERRULE_FRONTEND_LATENCY_RING_H

#ifdef __cplusplus
extern "C" {
#endif

/* The present mode the ring's figures are read against (0 no vsync). */
void latency_ring_set_present_mode(int mode);

#ifdef __cplusplus
}
#endif
#endif
