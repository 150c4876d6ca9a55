// Stand-in for cdrom/cdrom_xa (XA-ADPCM decoding and CD-DA playback) until it is built.
#include "cdrom/cdrom_internal.h"

namespace cdrom {

int maybe_deliver_xa_audio(const uint8_t *, int32_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
void process_cdda_stream(uint32_t) {}

} // namespace cdrom
