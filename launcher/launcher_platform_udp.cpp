// The UDP bind probe behind the launcher's port search: a datagram socket bound to the wildcard
// address and closed at once; nothing is sent or received. POSIX sockets need no start-up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "launcher/launcher_platform.h"

namespace {
bool s_net_started = false;
}

extern "C" int lng_net_startup(void) {
  if (s_net_started) return 1;
  s_net_started = true;
  return 0;
}

extern "C" int launcher_platform_udp_bind_probe(int port) {
  lng_net_startup();
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return -1;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return bound ? 1 : 0;
}
