// Sets one "key = value" line inside one section of a hand-edited INI file, keeping every other
// line; the whole-file reads and writes of the binding files.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_bind_files.h"
#include "launcher/launcher_binds.h"
#include "platform/platform.h"

namespace launcher_bind_files {

// Changes one setting in a text file while leaving its other lines, comments and order alone.
// launcher_ini_kv_write drives the work: read_whole loads the file and tells a missing one from an
// unreadable one, split_lines cuts it into lines without their endings, the helpers below find the
// section and the key, and write_whole hands the joined result to the platform's file writer. No
// state is kept between calls, so each write starts from what is on disk.
Read read_whole(const char *path, std::string &out) {
  out.clear();
  if (!path || !path[0])
    return Read::unreadable;
  struct stat st;
  // Only ENOENT means missing. A denied or broken path is unreadable, so the caller does not start
  // a new file where one may already exist.
  if (stat(path, &st) != 0)
    return errno == ENOENT ? Read::missing : Read::unreadable;
  if (!S_ISREG(st.st_mode))
    return Read::unreadable;
  FILE *f = plat_fopen_regular(path);
  if (!f)
    return Read::unreadable;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  // fread returns 0 at the end and on an error alike, so ferror decides, and it must be asked
  // before fclose.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  return bad ? Read::unreadable : Read::ok;
}

bool write_whole(const char *path, const std::string &text) {
  if (!path || !path[0])
    return false;
  return plat_write_file_atomic(path, text.data(), text.size()) == 0;
}

// A final newline adds no empty line: "a\r\nb\n" gives "a" and "b", and an empty text gives no
// lines.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    const bool last = nl == std::string::npos;
    if (last)
      nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
    at = nl + 1;
  }
  return lines;
}

}  // namespace launcher_bind_files

namespace {

size_t skip_blanks(const std::string &s, size_t i = 0) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
    ++i;
  return i;
}

bool blank(const std::string &s) { return skip_blanks(s) == s.size(); }

bool same_ignoring_case(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
      return false;
  }
  return true;
}

bool is_header(const std::string &line) {
  const size_t i = skip_blanks(line);
  return i < line.size() && line[i] == '[';
}

// Call it only after is_header: the + 1 steps over the "[" found there. Blanks inside the brackets
// count, so "[ Pad ]" does not name "Pad".
bool header_names(const std::string &line, const char *section) {
  const size_t i = skip_blanks(line) + 1;
  size_t end = line.find(']', i);
  if (end == std::string::npos)
    end = line.size();
  const size_t len = std::strlen(section);
  return end - i == len && same_ignoring_case(line.c_str() + i, section, len);
}

// The key's line, also when it is commented out with "#".
bool line_sets(const std::string &line, const char *key) {
  size_t i = skip_blanks(line);
  if (i < line.size() && line[i] == '#')
    i = skip_blanks(line, i + 1);
  const size_t len = std::strlen(key);
  if (line.size() - i < len || !same_ignoring_case(line.c_str() + i, key, len))
    return false;
  // The "=" must follow the key, so "speed2 = 1" is not taken for "speed", nor is a remark that
  // merely begins with the word.
  i = skip_blanks(line, i + len);
  return i < line.size() && line[i] == '=';
}

}  // namespace

extern "C" void launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value) {
  using namespace launcher_bind_files;
  if (!path || !path[0] || !section || !key)
    return;
  char entry[768], header[96];
  std::snprintf(entry, sizeof entry, "%s = %s", key, value ? value : "");
  std::snprintf(header, sizeof header, "[%s]", section);
  std::string text;
  if (read_whole(path, text) == Read::unreadable)
    return;  // a file we cannot read is never replaced
  std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) {
    lines = {header, entry};
  } else {
    // lines.size() stands for "not found"; the first matching header ends the search.
    size_t open = lines.size();
    for (size_t i = 0; i < lines.size() && open == lines.size(); ++i)
      if (is_header(lines[i]) && header_names(lines[i], section))
        open = i;
    if (open == lines.size()) {
      if (!lines.back().empty())
        lines.emplace_back();
      lines.emplace_back(header);
      lines.emplace_back(entry);
    } else {
      size_t end = open + 1;
      while (end < lines.size() && !is_header(lines[end]))
        ++end;
      // last_filled starts at the header, so an empty section gets its entry directly below it.
      // With "[a]", "x = 1", "", "[b]", end is 3 and last_filled is 1; a new key goes in at 2,
      // before the blank line.
      size_t found = end, last_filled = open;
      for (size_t i = open + 1; i < end; ++i) {
        if (found == end && line_sets(lines[i], key))
          found = i;
        if (!blank(lines[i]))
          last_filled = i;
      }
      if (found != end)
        lines[found] = entry;
      else
        lines.insert(lines.begin() + (long)last_filled + 1, entry);
    }
  }
  std::string out;
  // Each line is ended with "\n", so a file with "\r\n" endings comes out with plain newlines.
  for (const std::string &l : lines)
    out += l + "\n";
  write_whole(path, out);
}
