// Files beside the executable that the host reads and writes.
#include "frontend/host_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

// Finds the program's folder, creates and checks files, and tidies text, handling file errors
// through codes and return values instead of exceptions.
std::string host_exe_dir(const char *argv0) {
  if (!argv0 || !*argv0)
    return ".";
  std::error_code ec;
  // A bare name such as ferrule resolves against the current folder; PATH is not searched.
  fs::path p = fs::absolute(argv0, ec);
  if (ec)
    p = argv0;
  const fs::path dir = p.parent_path();
  return dir.empty() ? "." : dir.string();
}

bool host_write_new_file(const std::string &path, const std::string &text) {
  const int e = plat_write_file_new(path.c_str(), text.data(), text.size());
  if (e != 0 && e != EEXIST)
    std::fprintf(stderr, "ferrule: cannot write %s: %s\n", path.c_str(), std::strerror(e));
  return e == 0;
}

bool host_regular_file(const std::string &path, const char *kept) {
  std::error_code ec;
  // status follows symbolic links, so a link to a regular file is accepted.
  const fs::file_status st = fs::status(path, ec);
  if (!ec && fs::is_regular_file(st))
    return true;
  const std::string why = ec ? ec.message() : fs::is_directory(st) ? "it is a folder" : "it is not a regular file";
  std::fprintf(stderr, "ferrule: cannot read %s: %s; %s\n", path.c_str(), why.c_str(), kept);
  return false;
}

std::string host_trim(std::string_view text) {
  size_t b = 0, e = text.size();
  // isspace is undefined for negative values, so a byte such as 0xE9 goes through unsigned char
  // first.
  while (b < e && std::isspace((unsigned char)text[b]))
    ++b;
  // The end stops at b, so text of nothing but white space gives an empty string.
  while (e > b && std::isspace((unsigned char)text[e - 1]))
    --e;
  return std::string(text.substr(b, e - b));
}

std::string host_lower(std::string text) {
  for (char &c : text)
    c = (char)std::tolower((unsigned char)c);
  return text;
}
