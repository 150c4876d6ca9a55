// One boolean key of game.toml's [controller] table, set by editing the text line by line so
// that comments, order, blank lines and the other tables stay as they were.
#include "config/config_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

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
  const char *reason = ec ? nullptr : fs::is_directory(status) ? "it is a folder" : nullptr;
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

// CR LF reads as LF; a CR left at a line end goes too.
Lines split_lines(std::string text) {
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    joined += text[i];
  }
  Lines lines;
  if (joined.empty()) return lines;
  if (joined.back() == '\n') joined.pop_back();
  for (size_t start = 0;;) {
    const size_t nl = joined.find('\n', start);
    std::string line = joined.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

std::string join_lines(const Lines &lines, bool final_newline) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  if (final_newline) text += '\n';
  return text;
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path &path, const char *key, bool value) {
  if (!key || !*key) return false;
  const std::string wanted = key;
  const std::string key_line = wanted + " = " + (value ? "true" : "false");

  const std::optional<std::string> original = read_text(path);
  if (!original) return false;
  const bool ends_with_newline = !original->empty() && original->back() == '\n';
  Lines lines = split_lines(*original);
  if (controller_defined_elsewhere(lines)) {
    std::fprintf(stderr, "ferrule: %s defines [controller] in a form that cannot be edited; %s not saved\n",
                 path.string().c_str(), key);
    return false;
  }

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i]) && names_key(header_name(lines[i]), "controller")) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    std::string text = join_lines(lines, ends_with_newline);
    if (!text.empty() && text.back() != '\n') text += '\n';
    return write_config_file(path, text + "\n[controller]\n" + key_line + "\n");
  }

  size_t end = header + 1;
  while (end < lines.size() && !is_header(lines[end])) ++end;
  size_t insert_at = header + 1;
  bool replaced = false;
  for (size_t i = header + 1; i < end && !replaced; ++i) {
    if (is_empty_line(lines[i])) continue;
    insert_at = i + 1;
    if (is_comment(lines[i])) continue;
    const auto text = key_text(lines[i]);
    if (text && names_key(*text, wanted)) {
      lines[i] = key_line;
      replaced = true;
    }
  }
  if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), key_line);
  return write_config_file(path, join_lines(lines, ends_with_newline));
}

}  // namespace FerruleV4
