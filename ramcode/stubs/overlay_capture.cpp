// Stand-in for ramcode/overlay_capture (capture store of loaded code) until it is built: nothing is captured.
#include "ramcode/overlay_capture.h"

extern "C" {
void overlay_capture_before_dma(uint32_t, uint32_t) {}
void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t *) {}
}


extern "C" {
void overlay_autocapture_shutdown(void) {}
void overlay_capture_wait_pending(void) {}
void overlay_capture_write_json(void) {}
}
