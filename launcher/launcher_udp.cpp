// The port helpers over the platform's bind probe.
#include "launcher/launcher_udp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_platform.h"

namespace {
// The guest range counts both ends, so 7778..7809 is 32 ports, starting one above the default
// port.
constexpr int kDefaultPort = 7777, kGuestFirst = 7778, kGuestLast = 7809, kDefaultSpan = 32;
bool in_range(int port) { return port >= 1 && port <= 65535; }
}  // namespace

extern "C" int launcher_udp_port_available(int port) {
  if (!in_range(port)) return 0;
  // Any probe result other than exactly 1 is folded into 0.
  return launcher_platform_udp_bind_probe(port) == 1 ? 1 : 0;
}

extern "C" int launcher_udp_find_free_port(int start, int span) {
  if (!in_range(start)) start = kDefaultPort;
  if (span <= 0) span = kDefaultSpan;
  // The second test stops at the top of the range: start 65530 with span 32 probes just
  // 65530..65535.
  for (int i = 0; i < span && start + i <= 65535; ++i)
    if (launcher_platform_udp_bind_probe(start + i) == 1) return start + i;
  return -1;
}

extern "C" int launcher_udp_prepare_guest_bind(char *out, size_t size) {
  for (int port = kGuestFirst; port <= kGuestLast; ++port) {
    if (launcher_platform_udp_bind_probe(port) != 1) continue;
    if (!out || size < 16) return -1;
    const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
  }
  return -1;
}

extern "C" int launcher_endpoint_port(const char *endpoint) {
  if (!endpoint) return kDefaultPort;
  const char *colon = std::strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kDefaultPort;
  // strtol stops at the first character that is no digit: ":80x" gives 80, while ":abc" gives 0
  // and so falls back to 7777.
  const long v = std::strtol(colon + 1, nullptr, 10);
  return v >= 1 && v <= 65535 ? static_cast<int>(v) : kDefaultPort;
}

extern "C" int launcher_endpoint_set_port(char *endpoint, size_t size, int port) {
  if (!endpoint || size < 4 || !in_range(port)) return -1;
  // The host is copied out first because snprintf writes over endpoint, and its source and
  // destination must not overlap.
  char host[64];
  const char *colon = std::strrchr(endpoint, ':');
  const size_t len = colon ? static_cast<size_t>(colon - endpoint) : std::strlen(endpoint);
  const size_t n = len < sizeof host - 1 ? len : sizeof host - 1;
  std::memcpy(host, endpoint, n);
  host[n] = '\0';
  const int w = std::snprintf(endpoint, size, "%s:%d", host[0] ? host : "0.0.0.0", port);
  return w > 0 && static_cast<size_t>(w) < size ? 0 : -1;
}
