// The include-direction check: reads every #include "folder/..." of the product's sources and
// compares it with the table of allowed directions (include_directions.txt beside this file).
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace layout {

struct Directions {
  std::map<std::string, std::vector<std::string>> allowed; // folder -> folders or paths it may include
  std::set<std::pair<std::string, std::string>> exceptions; // (file, include)
};

// Reads the table; throws std::runtime_error naming the file and line of a malformed entry.
Directions read_directions(const std::filesystem::path &table);

// The findings over the table's folders under root, one line each: "file: includes X (folder ->
// folder)" for a wrong-way include and "stale exception: file X" for an exception that no longer
// occurs. Includes of paths outside the table's folders (system and third-party) are not judged.
std::vector<std::string> check_includes(const std::filesystem::path &root, const Directions &d);

}  // namespace layout
