// A small client of the debug server for the tests: one connection per request, the line sent
// as given, the reply read until the server closes. Plain POSIX sockets on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/test_support.h"

namespace dbgclient {

// A port nobody listens on now (the kernel's choice for a socket bound to port 0).
inline int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// A connection to 127.0.0.1:port, or -1.
inline int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool send_all(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

// Everything until the peer closes, or until timeout_ms passes without it ("<timeout>" is
// appended then).
inline std::string read_to_close(int fd, int timeout_ms = 60000) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return out + "<timeout>";
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, (int)left.count()) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, (size_t)n);
  }
}

// One request: the bytes as given (add the "\n" yourself), then the whole reply.
inline std::string exchange(int port, const std::string &bytes, int timeout_ms = 60000) {
  const int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  send_all(fd, bytes);
  std::string reply = read_to_close(fd, timeout_ms);
  close(fd);
  return reply;
}

// The token a server started in dir wrote, without its newline.
inline std::string read_token(const std::string &dir) {
  std::string t = testsupport::read_text(dir + "/psx_debug_token");
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

}  // namespace dbgclient
