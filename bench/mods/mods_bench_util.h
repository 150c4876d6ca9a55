// What the mod package benchmarks share.
#pragma once

#include <time.h>

namespace modbench {

// CPU time of this thread: the machine's other load does not enter the ratios.
inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace modbench
