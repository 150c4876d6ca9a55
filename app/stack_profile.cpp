// The host stack profile as JSON, for the debug server and the crash report.
#include "app/stack_profile.h"

#include <cstdio>

#include "core/psx_abi.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"

namespace {

constexpr uint32_t kSlots = 512;   // ring of samples
constexpr uint32_t kStride = 128;  // frames between samples
constexpr int kSampleRoom = 48;    // always holds one more sample

// Appends like snprintf at buf + len; the length grows by what the text needs.
int append(char *buf, int size, int len, const char *fmt, uint32_t a, uint32_t b) {
  const int room = len < size ? size - len : 0;
  return len + std::snprintf(room ? buf + len : nullptr, (size_t)room, fmt, a, b);
}

}  // namespace

extern "C" int stack_profile_json(char *buf, int size) {
  if (!buf || size <= 0)
    return 0;
  // The main thread writes the ring while another thread may read it: take the sequence first
  // and read each slot once; a sample overwritten meanwhile is at most one newer.
  const uint32_t seq = __atomic_load_n(&g_stack_prof_seq, __ATOMIC_ACQUIRE);
  const uint32_t count = seq < kSlots ? seq : kSlots;
  int len = std::snprintf(buf, (size_t)size, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                          g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, kStride, count);
  for (uint32_t i = 0; i < count && len < size - kSampleRoom; ++i) {
    const StackProfSample s = g_stack_prof[(seq - count + i) % kSlots];
    len = append(buf, size, len, i ? ",{\"f\":%u,\"kb\":%u}" : "{\"f\":%u,\"kb\":%u}", s.frame, s.kb);
  }
  const int room = len < size ? size - len : 0;
  return len + std::snprintf(room ? buf + len : nullptr, (size_t)room, "]}");
}
