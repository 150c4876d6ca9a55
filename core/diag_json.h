// A bounded text writer for the diagnostics' JSON reports: each append is cut at the buffer's end
// (always NUL-terminated), so a report never writes past its buffer whatever its size.
#pragma once

#include <cstdarg>
#include <cstdio>

struct DiagJson {
  char *buf;
  int size;
  int n = 0;

  DiagJson(char *b, int sz) : buf(b), size(b && sz > 0 ? sz : 0) {
    if (size > 0)
      buf[0] = '\0';
  }
  // Bytes still free, the terminator excluded.
  int left() const { return size > n ? size - n - 1 : 0; }
  __attribute__((format(printf, 2, 3))) void add(const char *fmt, ...) {
    if (size - n <= 1)
      return;
    va_list ap;
    va_start(ap, fmt);
    const int r = std::vsnprintf(buf + n, (size_t)(size - n), fmt, ap);
    va_end(ap);
    if (r > 0)
      n = n + r < size ? n + r : size - 1;
  }
};
