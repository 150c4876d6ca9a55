/* Data shards: capture of the data a routine reads. Compiles as C and C++. */
#ifndef FERRULE_CDROM_DATA_SHARDS_H
#define FERRULE_CDROM_DATA_SHARDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ds_recording; /* a capture is armed */

#ifdef __cplusplus
}
#endif
#endif
