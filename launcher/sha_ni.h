// The processor's SHA instructions for the launcher's SHA-256 and SHA-1: whole 64-byte blocks
// through them when the processor has them (checked once), the portable rounds otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace launcher_sha {

// 1 when the processor has the SHA extensions (with SSSE3 and SSE4.1).
bool sha_ni_available();
// Run blocks of 64 bytes from p through the state; only when sha_ni_available().
void sha256_blocks_ni(uint32_t st[8], const uint8_t *p, size_t blocks);
void sha1_blocks_ni(uint32_t st[5], const uint8_t *p, size_t blocks);

}  // namespace launcher_sha
