/* Data shards: capture of the data a routine reads. Compiles as C and C++. */
#ifndef FERRULE_CDROM_DATA_SHARDS_H
#define FERRULE_CDROM_DATA_SHARDS_H

#include <stdint.h>

#include "core/service_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The armed flag and the capture hooks the bus calls: core/service_hooks.h. */
#ifdef __cplusplus
}
#endif
#endif
