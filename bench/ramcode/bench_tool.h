// Running a build tool from a benchmark's set-up: its output goes to standard error when it fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace benchtool {

// The tool's exit status (0 on success); two minutes at most.
inline int run_tool(const std::vector<std::string> &args) {
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.capture_stdout = 1;
  opts.merge_stderr = 1;
  char *out = nullptr;
  size_t n = 0;
  const int rc = plat_run(argv.data(), &opts, 120000, &out, &n);
  if (rc != 0 && out) fwrite(out, 1, n, stderr);
  free(out);
  return rc;
}

}  // namespace benchtool
