/*
 * Parses a text table of folder directions and scans source files line by line for quoted includes
 * that break it. The parsed table drives the scan: its folders are both the directories walked
 * and, with tests, the include targets judged. Exceptions found during the scan are remembered, so
 * those left over can be reported as stale at the end. A malformed table throws, while broken
 * directions come back as text lines.
 */
#include "tests/layout/include_check.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace layout {

namespace {

std::string first_part(const std::string &path) { return path.substr(0, path.find('/')); }

bool is_source(const fs::path &p) {
  const std::string e = p.extension().string();
  return e == ".c" || e == ".cpp" || e == ".h" || e == ".hpp";
}

// Whether include (a path from the root) is allowed by one table entry.
bool entry_allows(const std::string &entry, const std::string &include) {
  // An entry takes one of three forms: "core/exe/" admits what lies below that path,
  // "cdrom/crc32.h" only that header (the equality test keeps crc32.hpp out), and a bare "core"
  // the whole folder.
  if (entry.ends_with("/") || entry.ends_with(".h"))
    return include.starts_with(entry) && (entry.ends_with("/") || include == entry);
  return first_part(include) == entry;
}

}  // namespace

Directions read_directions(const fs::path &table) {
  std::ifstream in(table);
  if (!in)
    throw std::runtime_error(table.string() + ": cannot be read");
  Directions d;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string head;
    if (!(words >> head))
      continue;
    if (head == "except") {
      std::string file, include, extra;
      if (!(words >> file >> include) || (words >> extra))
        throw std::runtime_error(table.string() + ":" + std::to_string(n) + ": an exception is a file and an include");
      d.exceptions.insert({file, include});
      continue;
    }
    if (d.allowed.count(head))
      throw std::runtime_error(table.string() + ":" + std::to_string(n) + ": folder " + head + " listed twice");
    // Creates the key even when no words follow, so a folder listed alone is still scanned and may
    // include no other listed folder.
    auto &to = d.allowed[head];
    for (std::string w; words >> w;)
      to.push_back(w);
  }
  return d;
}

std::vector<std::string> check_includes(const fs::path &root, const Directions &d) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> out;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto &[folder, allowed] : d.allowed) {
    const fs::path dir = root / folder;
    if (!fs::is_directory(dir))
      continue;
    std::vector<fs::path> files;
    for (const auto &e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file() && is_source(e.path()))
        files.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the findings stable.
    std::sort(files.begin(), files.end());
    for (const fs::path &f : files) {
      const std::string rel = fs::relative(f, root).generic_string();
      if (rel.starts_with("ferrule/generated/"))
        continue; // the generator's output: it includes only the calling convention
      std::ifstream in(f);
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, kInclude))
          continue;
        const std::string inc = m[1];
        if (inc.find('/') == std::string::npos)
          continue; // a header beside the file
        const std::string to = first_part(inc);
        if (to == folder)
          continue;
        // Looked up before the table, so an exception counts as still occurring even if the
        // direction is allowed. One for an include within its own folder never gets here and ends
        // up stale.
        if (d.exceptions.count({rel, inc})) {
          seen.insert({rel, inc});
          continue;
        }
        // "tests" is judged even without a row of its own, so a folder needs an entry to include
        // from it.
        if (!d.allowed.count(to) && to != "tests")
          continue; // a system or third-party path
        if (std::none_of(allowed.begin(), allowed.end(), [&](const std::string &e) { return entry_allows(e, inc); }))
          out.push_back(rel + ": includes " + inc + " (" + folder + " -> " + to + ")");
      }
    }
  }
  for (const auto &x : d.exceptions)
    if (!seen.count(x))
      out.push_back("stale exception: " + x.first + " " + x.second);
  return out;
}

}  // namespace layout
