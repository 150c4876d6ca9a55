// Stand-in for cdrom/cdrom_diag (trace ring, command and sector histories, timing records) until it is built.
#include "cdrom/cdrom_internal.h"

namespace cdrom {

void trace_cdrom(char, uint32_t, int32_t, uint8_t) {}
void record_command_history(char, uint8_t, const uint8_t *, int) {}
void record_sector_history(int32_t, int32_t, uint8_t, uint8_t, const uint8_t *) {}
void cd_timing_open(int32_t) {}
void cd_timing_note(uint8_t) {}
void cd_timing_probe(CdProbe, int32_t) {}

} // namespace cdrom
