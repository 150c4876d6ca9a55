// The link-direction check: reads the symbols the product library's objects define and use (nm)
// and compares each use of a symbol defined in another folder with the table of allowed
// directions (include_directions.txt), so the linker keeps the directions the include check keeps.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/layout/include_check.h"

namespace layout {

// One object file: its source (a path from the tree's root, e.g. "core/bus/memory.cpp"), the
// global symbols it defines and the ones it leaves undefined.
struct ObjectSymbols {
  std::string source;
  std::set<std::string> defines;
  std::set<std::string> uses;
};

// Runs nm over each object; an object's source is its path below root without the ".o". Throws
// std::runtime_error when nm cannot read one.
std::vector<ObjectSymbols> read_objects(const std::string &nm, const std::filesystem::path &root,
                                        const std::vector<std::filesystem::path> &objects);

// Wrong-way links still in the tree: (the using source, the defining source), each with its reason
// in the table. Throws std::runtime_error naming the file and line of a malformed entry.
std::set<std::pair<std::string, std::string>> read_link_exceptions(const std::filesystem::path &table);

// The findings, one line each: "source: links symbol from source (folder -> folder)" for a use of
// a symbol that only a folder the user may not reach defines, once for each pair of sources, and
// "stale link exception: source source" for an exception that no longer occurs. The directions are
// judged by folder: which headers of an allowed folder may be included is the include check's part.
// Symbols no object of the table's folders defines (the C and C++ libraries, third-party code) are
// not judged.
std::vector<std::string> check_links(const std::vector<ObjectSymbols> &objects, const Directions &d,
                                     const std::set<std::pair<std::string, std::string>> &exceptions);

}  // namespace layout
