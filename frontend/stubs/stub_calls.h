// The calls the frontend's stand-ins received, in order, so tests can check the VBlank body's
// order through them. Each stand-in that matters for the order notes its name here.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> &frontend_stub_calls() {
  static std::vector<std::string> calls;
  return calls;
}
inline void frontend_stub_note(const char *name) { frontend_stub_calls().emplace_back(name); }
