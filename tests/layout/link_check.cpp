/*
 * Finds links between folders that the direction table does not allow, working from compiled
 * objects instead of source text. One function turns nm's output into sets of defined and used
 * symbols per object, another reads the permitted exceptions, and the last matches uses to
 * definers and judges each pair by folder. Objects outside the table's folders take no part,
 * either as users or as definers. Failures to run nm or read a table throw; wrong directions are
 * returned as text.
 */
#include "tests/layout/link_check.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace layout {

namespace {

std::string first_part(const std::string &path) { return path.substr(0, path.find('/')); }

// A single quote cannot be escaped inside single quotes, so it closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// __cxa_demangle returns malloc'd memory, hence std::free as the deleter. A name it cannot decode,
// such as a plain C symbol, is returned unchanged.
std::string demangled(const std::string &sym) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> d(abi::__cxa_demangle(sym.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : sym;
}

}  // namespace

// One nm run over every object, in its portable format with the object's name before each symbol
// ("object: name type [value size]"); only global symbols are kept.
std::vector<ObjectSymbols> read_objects(const std::string &nm, const fs::path &root, const std::vector<fs::path> &objects) {
  // Sized once up front because by_path keeps pointers to the elements; growing the vector later
  // would leave them dangling.
  std::vector<ObjectSymbols> out(objects.size());
  std::map<std::string, ObjectSymbols *> by_path;
  std::string cmd = shell_quoted(nm) + " -P -A";
  for (size_t i = 0; i < objects.size(); ++i) {
    std::string rel = fs::relative(objects[i], root).generic_string();
    // "core/bus/memory.cpp.o" becomes "core/bus/memory.cpp".
    if (rel.ends_with(".o"))
      rel.resize(rel.size() - 2);
    out[i].source = rel;
    // Keyed by the exact string passed to nm, since nm prints that same string before each symbol.
    by_path[objects[i].string()] = &out[i];
    cmd += " " + shell_quoted(objects[i].string());
  }
  // Must return before the command runs: nm without file arguments looks for a.out.
  if (objects.empty())
    return out;
  // Folds error output into the same stream so that the exception below can quote it; on success,
  // stray messages are dropped by the parsing.
  cmd += " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE *)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p)
    throw std::runtime_error("cannot run " + nm);
  std::string text;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p.get())) > 0;)
    text.append(buf, n);
  // Release hands the stream over so that the deleter does not close it a second time; the
  // explicit pclose is needed for nm's exit status.
  if (pclose(p.release()) != 0)
    throw std::runtime_error(nm + " cannot read the objects: " + text.substr(0, 2000));
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos)
      continue;
    const auto it = by_path.find(line.substr(0, colon));
    if (it == by_path.end())
      continue;
    std::istringstream words(line.substr(colon + 2));
    std::string name, type;
    if (!(words >> name >> type) || type.size() != 1)
      continue;
    const char t = type[0];
    // nm marks global definitions with capitals and local ones mostly with lower case. U is
    // undefined and N a debugging symbol, so neither counts as a definition.
    if (t == 'U' || t == 'w' || t == 'v')
      it->second->uses.insert(name); // weak undefined: a use the linker may leave empty, still a use
    else if ((t >= 'A' && t <= 'Z' && t != 'N') || t == 'i' || t == 'u') // 'i' ifunc, 'u' unique global
      it->second->defines.insert(name);
  }
  return out;
}

std::set<std::pair<std::string, std::string>> read_link_exceptions(const fs::path &table) {
  std::ifstream in(table);
  if (!in)
    throw std::runtime_error(table.string() + ": cannot be read");
  std::set<std::pair<std::string, std::string>> out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const size_t hash = line.find('#');
    // The reason needs some character other than blanks and '#', so a bare "#" or "# #" is
    // refused.
    const bool has_reason = hash != std::string::npos && line.find_first_not_of(" \t#", hash) != std::string::npos;
    std::istringstream words(line.substr(0, hash));
    std::string from, to, extra;
    // Blank and comment-only lines leave here, before a reason is demanded.
    if (!(words >> from))
      continue;
    if (!(words >> to) || (words >> extra))
      throw std::runtime_error(table.string() + ":" + std::to_string(n) + ": an exception is a using and a defining source");
    if (!has_reason)
      throw std::runtime_error(table.string() + ":" + std::to_string(n) + ": an exception gives its reason");
    out.insert({from, to});
  }
  return out;
}

std::vector<std::string> check_links(const std::vector<ObjectSymbols> &objects, const Directions &d,
                                     const std::set<std::pair<std::string, std::string>> &exceptions) {
  auto judged = [&](const std::string &source) { return d.allowed.count(first_part(source)) != 0; };
  // A symbol can have several definers, for instance an inline function emitted in many objects.
  // The pointers refer into the caller's vector.
  std::map<std::string, std::vector<const ObjectSymbols *>> definers;
  for (const ObjectSymbols &o : objects)
    if (judged(o.source))
      for (const std::string &s : o.defines)
        definers[s].push_back(&o);

  std::vector<std::string> out;
  std::set<std::pair<std::string, std::string>> reported, seen;
  std::vector<const ObjectSymbols *> users;
  for (const ObjectSymbols &o : objects)
    if (judged(o.source))
      users.push_back(&o);
  std::sort(users.begin(), users.end(), [](auto *a, auto *b) { return a->source < b->source; });
  for (const ObjectSymbols *o : users) {
    const std::string from = first_part(o->source);
    const std::vector<std::string> &allowed = d.allowed.at(from);
    auto may_use = [&](const std::string &folder) {
      // Entries are cut to their folder, so "core/exe/" permits links to all of core here.
      return folder == from || std::any_of(allowed.begin(), allowed.end(),
                                           [&](const std::string &e) { return first_part(e) == folder; });
    };
    for (const std::string &s : o->uses) {
      const auto it = definers.find(s);
      if (it == definers.end())
        continue;
      // One reachable definer is enough, including one in the user's own folder.
      if (std::any_of(it->second.begin(), it->second.end(), [&](auto *def) { return may_use(first_part(def->source)); }))
        continue;
      // The alphabetically first definer stands for the rest, so the result does not depend on
      // object order. An exception must name that source to match.
      const std::string &to = (*std::min_element(it->second.begin(), it->second.end(), [](auto *a, auto *b) {
                                return a->source < b->source;
                              }))->source;
      const std::pair<std::string, std::string> pair{o->source, to};
      // Reached only for a link the table forbids, so an exception whose direction has since been
      // allowed is reported as stale.
      if (exceptions.count(pair)) {
        seen.insert(pair);
        continue;
      }
      // insert reports whether the pair is new; later symbols between the same two sources add no
      // line.
      if (reported.insert(pair).second)
        out.push_back(o->source + ": links " + demangled(s) + " from " + to + " (" + from + " -> " + first_part(to) + ")");
    }
  }
  for (const auto &x : exceptions)
    if (!seen.count(x))
      out.push_back("stale link exception: " + x.first + " " + x.second);
  return out;
}

}  // namespace layout
