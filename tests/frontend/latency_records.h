// The latency ring as its JSON shows it: the records of the dump and the frames begun.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/latency_ring.h"

namespace latencytest {

// One record of latency_ring_dump_json: microseconds from the first record dumped, -1 unstamped.
struct Frame {
  unsigned long long f = 0;
  double input = 0, paced = 0, swap_begin = 0, swap_end = 0;
};

inline std::string dump(int frames) {
  std::vector<char> buf(16 + (size_t)(frames > 0 ? frames : 120) * 160);
  const int n = latency_ring_dump_json(buf.data(), (int)buf.size(), frames);
  return std::string(buf.data(), (size_t)n);
}

// The records of the dump of the last frames, in order.
inline std::vector<Frame> frames(int count) {
  std::vector<Frame> out;
  const std::string text = dump(count);
  for (size_t at = text.find("{\"f\":"); at != std::string::npos; at = text.find("{\"f\":", at + 1)) {
    Frame r;
    if (std::sscanf(text.c_str() + at, "{\"f\":%llu,\"input\":%lf,\"paced\":%lf,\"swap_begin\":%lf,\"swap_end\":%lf}",
                    &r.f, &r.input, &r.paced, &r.swap_begin, &r.swap_end) == 5)
      out.push_back(r);
  }
  return out;
}

// Frames begun so far ("frames" of the summary).
inline unsigned long long begun() {
  char buf[2048];
  latency_ring_summary_json(buf, (int)sizeof buf, 1);
  unsigned long long n = 0;
  const char *at = std::strstr(buf, "\"frames\":");
  if (at)
    std::sscanf(at, "\"frames\":%llu", &n);
  return n;
}

} // namespace latencytest
