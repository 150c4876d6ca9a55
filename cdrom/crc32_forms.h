/* The two ways crc32_update runs, for the tests and benchmarks that compare them: slice-by-8
 * tables, which every processor runs, and carry-less multiplication folding, which crc32_update
 * takes instead where the processor has PCLMULQDQ. Both take and give the running register as
 * crc32_update does. */
#ifndef FERRULE_CDROM_CRC32_FORMS_H
#define FERRULE_CDROM_CRC32_FORMS_H

#include <cstdint>

using Crc32Form = uint32_t (*)(uint32_t crc, const void *data, uint64_t size);

uint32_t crc32_update_table(uint32_t crc, const void *data, uint64_t size);

/* The folding form; null when this build or processor lacks it. */
Crc32Form crc32_clmul_form();

#endif
