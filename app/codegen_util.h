// Small path, environment and message helpers the setup host's modules share.
#ifndef FERRULE_APP_CODEGEN_UTIL_H
#define FERRULE_APP_CODEGEN_UTIL_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"

typedef void (*CodegenProgressFn)(void *ctx, float fraction, const char *text);

namespace codegen_host::util {

inline void set_msg(char *msg, size_t size, const std::string &text) {
  if (msg && size) std::snprintf(msg, size, "%s", text.c_str());
}

inline void progress(CodegenProgressFn cb, void *ctx, float f, const char *text) {
  if (cb) cb(ctx, f, text);
}

inline std::string join(const std::string &a, const std::string &b) {
  if (a.empty() || a.back() == '/' || a.back() == '\\') return a + b;
  return a + "/" + b;
}

inline bool is_file(const std::string &p) {
  plat_file_stat st;
  return !p.empty() && plat_stat(p.c_str(), &st) == 0 && !st.is_dir;
}
inline bool is_dir(const std::string &p) {
  plat_file_stat st;
  return !p.empty() && plat_stat(p.c_str(), &st) == 0 && st.is_dir;
}

inline std::string env_text(const char *name) {
  const char *v = name ? std::getenv(name) : nullptr;
  return v ? v : "";
}

// An environment switch that is set, non-empty and does not begin with "0".
inline bool env_on(const char *name) {
  const char *v = name ? std::getenv(name) : nullptr;
  return v && *v && *v != '0';
}

// The parent of a path, ignoring trailing separators; "." when there is none.
inline std::string dirname_of(const std::string &path) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  size_t end = path.size();
  while (end > 1 && sep(path[end - 1])) --end;
  size_t i = end;
  while (i > 0 && !sep(path[i - 1])) --i;
  if (i == 0) return ".";
  while (i > 1 && sep(path[i - 1])) --i;
  return path.substr(0, i);
}

inline std::string last_component(const std::string &path) {
  size_t end = path.size();
  while (end > 1 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
  size_t i = end;
  while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\') --i;
  return path.substr(i, end - i);
}

inline bool mkdir_p(const std::string &path) {
  if (path.empty() || path.size() >= 1400) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return is_dir(path);
}

// The first executable file called name in the folders of path_value (":"-separated).
inline std::string find_on_path(const char *name, const std::string &path_value) {
  size_t start = 0;
  while (start <= path_value.size()) {
    size_t end = path_value.find(':', start);
    if (end == std::string::npos) end = path_value.size();
    const std::string dir = path_value.substr(start, end - start);
    const std::string cand = join(dir.empty() ? "." : dir, name);
    if (is_file(cand) && access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return "";
}

}  // namespace codegen_host::util

#endif
