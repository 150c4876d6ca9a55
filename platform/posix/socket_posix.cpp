// POSIX loopback sockets, the random source and the owner-only file writer.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps IPv4 loopback TCP sockets with polling and timeouts, fills buffers from the kernel's
// random source and replaces files through a private temporary. A listener opened on port 0 gets
// its number from the kernel, which the port lookup then reads back. The receive calls share one
// convention: a positive byte count, 0 once the peer has finished sending, -1 on error and -2 when
// nothing arrived in time. Calls interrupted by a signal are retried in the accept, transfer and
// random loops.
plat_socket plat_tcp_listen_loopback(int port, int backlog, int *step, int *err) {
  auto fail = [&](int at, int fd) {
    // Saved first, since close may overwrite errno.
    const int e = errno;
    if (fd >= 0) close(fd);
    if (step) *step = at;
    if (err) *err = e;
    return PLAT_SOCKET_INVALID;
  };
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(1, -1);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without this check the 16-bit cast would wrap: 65536 would become 0 and bind to an arbitrary
  // port. Reported as step 2, like a failed bind.
  if (port < 0 || port > 65535) {
    errno = EINVAL;
    return fail(2, fd);
  }
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return fail(2, fd);
  if (listen(fd, backlog) != 0) return fail(3, fd);
  if (step) *step = 0;
  if (err) *err = 0;
  return fd;
}

int plat_tcp_local_port(plat_socket s) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (s < 0 || getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}

plat_socket plat_tcp_accept(plat_socket listener) {
  if (listener < 0) return PLAT_SOCKET_INVALID;
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd >= 0 ? fd : PLAT_SOCKET_INVALID;
  }
}

// On Linux a shutdown of a listening socket ends the accept calls waiting on it.
void plat_tcp_wake(plat_socket listener) {
  if (listener >= 0) shutdown(listener, SHUT_RDWR);
}

// The deadline is an absolute time on the plat_time_ms clock, so retries don't extend it. Once it
// has passed the result is -2, even if data is waiting.
long plat_tcp_recv(plat_socket s, void *buf, size_t len, uint64_t deadline_ms) {
  for (;;) {
    const uint64_t now = plat_time_ms();
    if (now >= deadline_ms) return -2;
    pollfd p{s, POLLIN, 0};
    const uint64_t left = deadline_ms - now;
    // The cap keeps the wait within poll's int: 150000 ms left becomes waits of 60000, 60000 and
    // 30000.
    const int r = poll(&p, 1, left > 60000 ? 60000 : (int)left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) continue;  // the deadline is checked again
    const ssize_t n = recv(s, buf, len, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n < 0 ? -1 : (long)n;
  }
}

plat_socket plat_tcp_accept_ready(plat_socket listener) {
  if (listener < 0) return PLAT_SOCKET_INVALID;
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    // The zero timeout turns an empty queue into an immediate invalid result.
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) return PLAT_SOCKET_INVALID;
    // Non-blocking, so a connection reset between the poll and the accept costs no wait.
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && errno == EINTR) continue;
    return fd >= 0 ? fd : PLAT_SOCKET_INVALID;
  }
}

int plat_tcp_wait_readable(const plat_socket *s, size_t n, unsigned char *ready, int timeout_ms) {
  std::vector<pollfd> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = pollfd{s[i], POLLIN, 0};
  int r;
  while ((r = poll(p.data(), (nfds_t)n, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (r < 0) return -1;
  // Errors and hang-ups count as ready too, so that the caller's next receive finds them. The
  // array is left unwritten if poll fails.
  for (size_t i = 0; i < n; ++i) ready[i] = p[i].revents != 0 ? 1 : 0;
  return r;
}

long plat_tcp_recv_ready(plat_socket s, void *buf, size_t len) {
  for (;;) {
    const ssize_t n = recv(s, buf, len, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    return (long)n;
  }
}

void plat_tcp_shutdown_send(plat_socket s) {
  if (s >= 0) shutdown(s, SHUT_WR);
}

// May send less than len; the caller has to continue from the returned count. A timeout and an
// error both give -1.
long plat_tcp_send(plat_socket s, const void *buf, size_t len, int timeout_ms) {
  for (;;) {
    pollfd p{s, POLLOUT, 0};
    const int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process.
    const ssize_t n = send(s, buf, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n < 0 ? -1 : (long)n;
  }
}

void plat_tcp_close(plat_socket s) {
  if (s >= 0) close(s);
}

void plat_tcp_close_graceful(plat_socket s, int timeout_ms) {
  if (s < 0) return;
  // Ends the sending side first, then drains the input: closing with unread data can make TCP
  // reset the connection and lose the last bytes sent.
  shutdown(s, SHUT_WR);
  const uint64_t deadline = plat_time_ms() + (uint64_t)(timeout_ms > 0 ? timeout_ms : 0);
  char sink[4096];
  // Each read counts as a full 4096 bytes however short it was, so at most 256 reads happen before
  // the 1 MiB limit ends the loop.
  size_t drained = 0;
  while (drained < (1u << 20) && plat_tcp_recv(s, sink, sizeof sink, deadline) > 0) drained += sizeof sink;
  close(s);
}

int plat_random_bytes(void *buf, size_t len) {
  uint8_t *p = static_cast<uint8_t *>(buf);
  while (len > 0) {
    // Large requests may be filled in part, so the loop advances by what was delivered.
    const ssize_t n = getrandom(p, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    len -= (size_t)n;
  }
  return 0;
}

int plat_write_file_private(const char *path, const void *data, size_t len) {
  if (!path || !*path) return EINVAL;
  // The temporary sits beside the target, which keeps the rename within one file system; readers
  // see the old file or the complete new one.
  const std::string tmp = std::string(path) + ".tmp-" + std::to_string((long)getpid());
  // Clears a leftover of the same name, which would make the O_EXCL open fail.
  unlink(tmp.c_str());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int e = fchmod(fd, 0600) != 0 ? errno : 0;  // whatever the umask
  const char *p = static_cast<const char *>(data);
  for (size_t done = 0; !e && done < len;) {
    const ssize_t n = write(fd, p + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) e = n < 0 ? errno : EIO;
    else done += (size_t)n;
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!e && fsync(fd) != 0) e = errno;
  if (close(fd) != 0 && !e) e = errno;
  if (!e && rename(tmp.c_str(), path) != 0) e = errno;
  if (e) unlink(tmp.c_str());
  return e;
}
