// The reply text of the debug commands: one heap buffer whose appends never pass its end. C++ only.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server_cmd.h"

namespace debugtext {

// A reply assembled in one heap buffer whose appends never pass its end: an element that does
// not fit is left out (and every later one), so the closing text always fits.
struct Text {
  char *buf = nullptr;
  size_t cap = 0, len = 0;
  size_t reserve = 0;  // kept free for the closing text
  bool full = false;

  bool alloc(size_t bytes, size_t keep) {
    buf = (char *)std::malloc(bytes);
    cap = buf ? bytes : 0;
    reserve = keep;
    if (buf) buf[0] = '\0';
    return buf != nullptr;
  }
  ~Text() { std::free(buf); }
  // Appends unless the text would pass the room left before the reserve; false when it did not.
  bool add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (full) return false;
    char tmp[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof tmp || len + (size_t)n + reserve + 1 > cap) {
      full = true;
      return false;
    }
    std::memcpy(buf + len, tmp, (size_t)n + 1);
    len += (size_t)n;
    return true;
  }
  // The closing text, into the reserve.
  void close(const char *tail) {
    const size_t n = std::strlen(tail);
    if (len + n + 1 <= cap) {
      std::memcpy(buf + len, tail, n + 1);
      len += n;
    }
  }
};

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A number given as text in automatic base (0x hexadecimal, leading 0 octal, else decimal): 1
// with *out set when "key" is present.
inline int get_number_text(const char *line, const char *key, unsigned long long *out) {
  char text[32];
  if (!json_get_str(line, key, text, sizeof text)) return 0;
  *out = std::strtoull(text, nullptr, 0);
  return 1;
}

// Closes the entry list with ],"emitted":n} and sends the reply.
inline void send_emitted(Text &t, long long n) {
  char close[40];
  std::snprintf(close, sizeof close, "],\"emitted\":%lld}", n);
  t.close(close);
  debug_server_send_line(t.buf);
}

// Visits the numbers lo ... hi - 1 rising, or falling when newest, while more() holds.
template <typename More, typename Visit>
void walk_numbers(unsigned long long lo, unsigned long long hi, bool newest, More more, Visit visit) {
  if (newest)
    for (unsigned long long s = hi; s > lo && more(); --s) visit(s - 1);
  else
    for (unsigned long long s = lo; s < hi && more(); ++s) visit(s);
}

// The first entry of a list is written without the comma.
inline const char *sep(bool first) { return first ? "" : ","; }

}  // namespace debugtext
