// One boolean key of game.toml's [controller] table, set by editing the text line by line so
// that comments, order, blank lines and the other tables stay as they were.
#include "config/config_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t first_mark(const std::string &line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  return i;
}

bool is_empty_line(const std::string &line) { return first_mark(line) == line.size(); }
bool is_header(const std::string &line) {
  const size_t i = first_mark(line);
  return i < line.size() && line[i] == '[';
}
bool is_comment(const std::string &line) {
  const size_t i = first_mark(line);
  return i < line.size() && line[i] == '#';
}

std::string trimmed(const std::string &text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// A bare key as TOML also lets it be written: with blanks around it, or in quotes.
bool names_key(std::string text, const std::string &key) {
  text = trimmed(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  return text == key;
}

// The name between the first "[" and the first "]" of a header line.
std::string header_name(const std::string &line) {
  const size_t open = line.find('[');
  const size_t close = line.find(']');
  if (open == std::string::npos || close == std::string::npos || close <= open) return "";
  return line.substr(open + 1, close - open - 1);
}

// The text of a key line before its "=", when the line has one.
std::optional<std::string> key_text(const std::string &line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return line.substr(first_mark(line), eq - first_mark(line));
}

// Forms of the controller table that the edit cannot change without defining it twice: an array
// of tables, an inline table or dotted keys ahead of the first header.
bool controller_defined_elsewhere(const Lines &lines) {
  bool at_root = true;
  for (const std::string &line : lines) {
    if (is_header(line)) {
      at_root = false;
      const size_t i = first_mark(line);
      if (line.compare(i, 2, "[[") == 0 && names_key(header_name(line.substr(i + 1)), "controller")) return true;
      continue;
    }
    if (!at_root || is_comment(line)) continue;
    const auto key = key_text(line);
    if (!key) continue;
    const size_t dot = key->find('.');
    if (names_key(dot == std::string::npos ? *key : key->substr(0, dot), "controller")) return true;
  }
  return false;
}

std::optional<std::string> read_text(const fs::path &path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return std::string();
  const char *reason = ec                                ? nullptr
                       : fs::is_directory(status)        ? "it is a folder"
                       : !fs::is_regular_file(status)    ? "it is not a regular file"
                       : fs::file_size(path, ec) > kTomlMaxBytes ? "it is larger than a configuration file may be"
                                                         : nullptr;
  if (!ec && !reason) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      if (!in.bad()) return std::move(text).str();
    }
    reason = std::strerror(errno ? errno : EIO);
  }
  std::fprintf(stderr, "ferrule: cannot read %s: %s; it is left unchanged\n", path.string().c_str(),
               ec ? ec.message().c_str() : reason);
  return std::nullopt;
}

// A line without its ending, the ending as the file has it ("\n", "\r\n" or "" for the last).
struct Line {
  std::string text;
  std::string end;
};

Lines texts_of(const std::vector<Line> &lines) {
  Lines texts;
  for (const Line &l : lines) texts.push_back(l.text);
  return texts;
}

std::vector<Line> split_lines(const std::string &text) {
  std::vector<Line> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back({text.substr(start), ""});
      break;
    }
    const bool cr = nl > start && text[nl - 1] == '\r';
    lines.push_back({text.substr(start, nl - start - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
    start = nl + 1;
  }
  return lines;
}

std::string join_lines(const std::vector<Line> &lines) {
  std::string text;
  for (const Line &l : lines) text += l.text + l.end;
  return text;
}

// Which lines begin inside a multi-line string: they are text, never a header or a key.
std::vector<bool> inside_strings(const Lines &lines) {
  std::vector<bool> inside(lines.size(), false);
  enum { None, Basic, Literal } open = None;
  for (size_t n = 0; n < lines.size(); ++n) {
    inside[n] = open != None;
    const std::string &l = lines[n];
    for (size_t i = 0; i < l.size(); ++i) {
      if (open != None) {
        const char q = open == Basic ? '"' : '\'';
        if (open == Basic && l[i] == '\\') ++i;
        else if (l.compare(i, 3, std::string(3, q)) == 0) {
          open = None;
          i += 2;
          while (i + 1 < l.size() && l[i + 1] == q) ++i;
        }
        continue;
      }
      if (l[i] == '#') break;
      if (l.compare(i, 3, "\"\"\"") == 0) open = Basic, i += 2;
      else if (l.compare(i, 3, "'''") == 0) open = Literal, i += 2;
      else if (l[i] == '"' || l[i] == '\'') {
        const char q = l[i];
        for (++i; i < l.size() && l[i] != q; ++i)
          if (q == '"' && l[i] == '\\') ++i;
      }
    }
  }
  return inside;
}

// Where the comment of a key line starts (with the blanks before it), or the line's size.
size_t comment_start(const std::string &line) {
  size_t i = line.find('=');
  if (i == std::string::npos) return line.size();
  for (++i; i < line.size(); ++i) {
    if (line[i] == '"' || line[i] == '\'') {
      const char q = line[i];
      for (++i; i < line.size() && line[i] != q; ++i)
        if (q == '"' && line[i] == '\\') ++i;
    } else if (line[i] == '#') {
      size_t b = i;
      while (b > 0 && is_blank(line[b - 1])) --b;
      return b;
    }
  }
  return line.size();
}

// The first dotted part of a key's text: "a" of "a.b", "a" of "\"a\" . b".
std::string first_part(const std::string &key) {
  const size_t dot = key.find('.');
  return dot == std::string::npos ? key : key.substr(0, dot);
}

bool parses(const std::string &text, const std::string &file) {
  try {
    parse_toml_text(text, file);
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

// Whether text reads as TOML with controller.key set to value; never raises.
bool reads_as(const std::string &text, const std::string &file, const std::string &key, bool value,
              std::string *why) {
  try {
    const toml::value root = parse_toml_text(text, file);
    return toml::find<bool>(root, "controller", key) == value;
  } catch (const std::exception &e) {
    if (why) *why = e.what();
    return false;
  }
}

bool upsert_controller_bool(const fs::path &path, const std::string &wanted, bool value) {
  const std::string file = path.string();
  const std::string value_text = value ? "true" : "false";
  std::optional<std::string> original = read_text(path);
  if (!original) return false;
  // A byte-order mark stays where it is, out of the way of the first line's analysis.
  const std::string bom = original->compare(0, 3, "\xEF\xBB\xBF") == 0 ? original->substr(0, 3) : "";
  std::vector<Line> lines = split_lines(original->substr(bom.size()));
  const Lines texts = texts_of(lines);
  const std::vector<bool> inside = inside_strings(texts);
  const auto header_at = [&](size_t i) { return !inside[i] && is_header(texts[i]); };
  const auto refuse = [&](const char *why) {
    std::fprintf(stderr, "ferrule: %s %s; %s not saved\n", file.c_str(), why, wanted.c_str());
    return false;
  };

  Lines outside;
  for (size_t i = 0; i < texts.size(); ++i) outside.push_back(inside[i] ? std::string() : texts[i]);
  if (controller_defined_elsewhere(outside)) return refuse("defines [controller] in a form that cannot be edited");
  // A table [controller.KEY] or [controller.KEY.x] already defines the key as a table.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!header_at(i)) continue;
    const std::string name = header_name(texts[i]);
    const size_t dot = name.find('.');
    if (dot != std::string::npos && names_key(name.substr(0, dot), "controller") &&
        names_key(first_part(name.substr(dot + 1)), wanted))
      return refuse("defines the key as a table of its own");
  }
  const std::string newline = !lines.empty() && lines[0].end == "\r\n" ? "\r\n" : "\n";

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (header_at(i) && texts[i].compare(first_mark(texts[i]), 2, "[[") != 0 &&
        names_key(header_name(texts[i]), "controller")) {
      header = i;
      break;
    }
  }
  std::string edited;
  if (header == lines.size()) {
    edited = join_lines(lines);
    if (!edited.empty() && edited.back() != '\n') edited += newline;
    edited += newline + "[controller]" + newline + wanted + " = " + value_text + newline;
  } else {
    size_t end = header + 1;
    while (end < lines.size() && !header_at(end)) ++end;
    size_t insert_at = header + 1;
    bool replaced = false;
    for (size_t i = header + 1; i < end && !replaced; ++i) {
      if (is_empty_line(texts[i])) continue;
      insert_at = i + 1;
      if (inside[i] || is_comment(texts[i])) continue;
      const auto text = key_text(texts[i]);
      if (!text) continue;
      if (names_key(*text, wanted)) {
        // The value goes; the comment after it stays.
        lines[i].text = wanted + " = " + value_text + texts[i].substr(comment_start(texts[i]));
        replaced = true;
      } else if (names_key(first_part(*text), wanted)) {
        return refuse("has dotted keys under the key in [controller]");
      }
    }
    if (!replaced) {
      // After a last line without an ending, the new line takes its place as the last.
      Line added{wanted + " = " + value_text, newline};
      if (lines[insert_at - 1].end.empty()) std::swap(lines[insert_at - 1].end, added.end);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), added);
    }
    edited = join_lines(lines);
  }
  edited = bom + edited;
  // A file that reads as TOML must still read after the edit, with the key as asked; a file that
  // did not read before is edited line by line as it stands.
  std::string why;
  if (parses(*original, file) && !reads_as(edited, file, wanted, value, &why))
    return refuse(("would not read back after the edit: " + why).c_str());
  return write_config_file(path, edited);
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path &path, const char *key, bool value) {
  if (!key || !*key) return false;
  try {
    return upsert_controller_bool(path, key, value);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ferrule: %s: %s; %s not saved\n", path.string().c_str(), e.what(), key);
    return false;
  }
}

}  // namespace FerruleV4
