// Stand-in for cdrom/cdrom_xa (XA-ADPCM and CD audio streaming) until it is built: no XA stream.
#include "cdrom/cdrom.h"

extern "C" int cdrom_xa_stream_active(void) { return 0; }
