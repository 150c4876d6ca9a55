// A reply text in a buffer of a fixed size whose appends are cut at its end, for the commands
// whose limits are given in bytes. C++ only.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace debugtext {

struct Buf {
  char *b = nullptr;
  size_t cap = 0, len = 0;
  explicit Buf(size_t size) {
    b = (char *)std::malloc(size);
    cap = b ? size : 0;
    if (b) b[0] = '\0';
  }
  ~Buf() { std::free(b); }
  Buf(const Buf &) = delete;
  Buf &operator=(const Buf &) = delete;
  bool ok() const { return b != nullptr; }
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (len + 1 >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(b + len, cap - len, fmt, ap);
    va_end(ap);
    if (n > 0) len += (size_t)n < cap - len ? (size_t)n : cap - len - 1;
  }
};

}  // namespace debugtext
