// Every TOML file is read here, through the checks the TOML library needs in front of it: a
// control byte or invalid UTF-8 in a comment makes its comment skipping loop forever, and deep
// nesting makes its recursion overflow the stack, as does its error recovery on an '=' inside an
// array. Text that passes goes to the library whole.
#include "config/config_internal.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;

// Where the scan stands, for messages: 1-based line and column (in characters).
struct Cursor {
  size_t line = 1;
  size_t column = 1;
};

[[noreturn]] void bad_text(const std::string &file, const Cursor &at, const std::string &what) {
  config_fail("{}:{}:{}: {}", file, at.line, at.column, what);
}

// The length of the UTF-8 sequence at text[i], or 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF included).
size_t utf8_length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// The library's error recovery skips an array to its ']'; an '=' met first sends it back to the
// start of that line, and when an array opens again on the way to the '=' it recurses without end.
// Refuses an '=' inside an array opened on the same line (never valid TOML), scanned from the line
// start at as the recovery scans: strings end at their next quote or the line's end, whatever
// backslashes stand before it.
void check_line_arrays(const std::string &text, size_t from, const std::string &file, const Cursor &at) {
  std::string open;  // the brackets and braces open on the line, innermost last
  for (size_t i = from; i < text.size() && text[i] != '\n'; ++i) {
    const char c = text[i];
    if (c == '#') return;
    if (c == '"' || c == '\'') {
      const std::string triple(3, c);
      if (text.compare(i, 3, triple) == 0) {
        const size_t end = text.find(triple, i + 3);
        const size_t eol = text.find('\n', i);
        if (end == std::string::npos || end > eol) return;  // the string runs past this line
        i = end + 2;
      } else {
        i = text.find_first_of(std::string(1, c) + "\n", i + 1);
        if (i == std::string::npos || text[i] == '\n') return;
      }
    } else if (c == '[' || c == '{') {
      open += c;
    } else if ((c == ']' || c == '}') && !open.empty()) {
      open.pop_back();
    } else if (c == '=' && !open.empty() && open.back() == '[') {
      Cursor here = at;
      for (size_t k = from; k < i; ++k) here.column += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
      bad_text(file, here, "'=' inside an array (a ']' is missing before it)");
    }
  }
}

// Refuses control bytes (TOML allows tab, and CR only before LF) and invalid UTF-8 anywhere,
// arrays and inline tables nested deeper than kTomlMaxDepth outside strings and comments, and an
// '=' inside an array on its line.
void check_text(const std::string &text, const std::string &file) {
  enum class In { Value, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Value;
  Cursor at;
  size_t depth = 0;
  const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const auto starts = [&](size_t i, const char *s) { return text.compare(i, std::strlen(s), s) == 0; };
  // A backslash before a quote or a backslash: the pair is skipped, both plain ASCII.
  const auto escapes_quote = [&](size_t i) {
    return text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\');
  };
  for (size_t i = start; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = utf8_length(text, i);
    if (n == 0) bad_text(file, at, fmt::format("invalid UTF-8 (byte 0x{:02X})", c));
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if ((c < 0x20 && c != '\t' && c != '\n' && !crlf) || c == 0x7F)
      bad_text(file, at, fmt::format("control byte 0x{:02X} is not allowed in a TOML file", c));
    if (in == In::Value && (i == start || text[i - 1] == '\n')) check_line_arrays(text, i, file, at);
    size_t step = n;
    switch (in) {
      case In::Value:
        if (c == '#') in = In::Comment;
        else if (starts(i, "\"\"\"")) in = In::MultiBasic, step = 3;
        else if (starts(i, "'''")) in = In::MultiLiteral, step = 3;
        else if (c == '"') in = In::Basic;
        else if (c == '\'') in = In::Literal;
        else if (c == '[' || c == '{') {
          if (++depth > kTomlMaxDepth)
            bad_text(file, at, fmt::format("arrays and tables nested more than {} deep", kTomlMaxDepth));
        } else if ((c == ']' || c == '}') && depth > 0) --depth;
        break;
      case In::Comment:
        if (c == '\n') in = In::Value;
        break;
      case In::Basic:
        if (escapes_quote(i)) step = 2;
        else if (c == '"' || c == '\n') in = In::Value;
        break;
      case In::Literal:
        if (c == '\'' || c == '\n') in = In::Value;
        break;
      case In::MultiBasic:
      case In::MultiLiteral: {
        const char quote = in == In::MultiBasic ? '"' : '\'';
        if (in == In::MultiBasic && escapes_quote(i)) {
          step = 2;
        } else if (starts(i, in == In::MultiBasic ? "\"\"\"" : "'''")) {
          // Up to two more quotes belong to the string's end.
          step = 3;
          while (step < 5 && i + step < text.size() && text[i + step] == quote) ++step;
          in = In::Value;
        }
        break;
      }
    }
    // step covers only checked bytes: one character, or an ASCII escape pair or quote run.
    for (size_t k = 0; k < step && i < text.size(); ++k) {
      if (text[i] == '\n') at.line++, at.column = 1;
      else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.column++;
      ++i;
    }
  }
}

// The value of the document that starts at loc (the root aside), with its dotted key in path
// ("game.discs[1]"); null when none does.
const toml::value *value_at(const toml::value &node, const toml::source_location &loc, std::string &path) {
  const toml::source_location &here = node.location();
  if (!path.empty() && here.is_ok() && here.first_line_number() == loc.first_line_number() &&
      here.first_column_number() == loc.first_column_number())
    return &node;
  const size_t kept = path.size();
  if (node.is_table()) {
    for (const auto &[key, child] : node.as_table()) {
      path += path.empty() ? key : "." + key;
      if (const toml::value *v = value_at(child, loc, path)) return v;
      path.resize(kept);
    }
  } else if (node.is_array()) {
    const toml::array &items = node.as_array();
    for (size_t i = 0; i < items.size(); ++i) {
      path += "[" + std::to_string(i) + "]";
      if (const toml::value *v = value_at(items[i], loc, path)) return v;
      path.resize(kept);
    }
  }
  return nullptr;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (size_t i = 0, n = 0; i < text.size(); i += n)
    if ((n = utf8_length(text, i)) == 0) return false;
  return true;
}

toml::value parse_toml_text(const std::string &text, const std::string &file) {
  check_text(text, file);
  return toml::parse(std::vector<unsigned char>(text.begin(), text.end()), file);
}

toml::value parse_toml_file(const std::filesystem::path &path) {
  const std::string file = path.string();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) config_fail("cannot read {}: {}", file, ec.message());
  if (fs::is_directory(status)) config_fail("cannot read {}: it is a folder", file);
  // A FIFO or a device would block or never end.
  if (!fs::is_regular_file(status)) config_fail("cannot read {}: it is not a regular file", file);
  const uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > kTomlMaxBytes)
    config_fail("cannot read {}: {} bytes is more than a configuration file may hold ({})", file, size, kTomlMaxBytes);
  std::ifstream in(path, std::ios::binary);
  if (!in) config_fail("cannot read {}: {}", file, std::strerror(errno ? errno : EIO));
  // One byte more than the size told, to see a file that grew; never more than the cap allows.
  std::string text(static_cast<size_t>(std::min<uintmax_t>(ec ? kTomlMaxBytes : size, kTomlMaxBytes)) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) config_fail("cannot read {}: {}", file, std::strerror(errno ? errno : EIO));
  text.resize(static_cast<size_t>(in.gcount()));
  // A file that grew while it was read is read to the cap.
  for (char more[4096]; text.size() <= kTomlMaxBytes && in.read(more, sizeof more).gcount() > 0;)
    text.append(more, static_cast<size_t>(in.gcount()));
  if (text.size() > kTomlMaxBytes)
    config_fail("cannot read {}: more than a configuration file may hold ({} bytes)", file, kTomlMaxBytes);
  return parse_toml_text(text, file);
}

std::string toml_type_words(std::string_view type, bool wanted) {
  if (type == "boolean") return wanted ? "true or false" : "a boolean";
  if (type == "floating") return "a number with a decimal point";
  const bool vowel = type == "integer" || type == "array" || type == "offset_datetime";
  return (vowel ? "an " : "a ") + std::string(type);
}

std::string value_type_words(const toml::value &v) {
  std::ostringstream type;
  type << v.type();
  return toml_type_words(type.str());
}

toml::type_error described_type_error(const toml::value &root, const toml::type_error &e) {
  const toml::source_location &loc = e.location();
  std::string key;
  const toml::value *found = loc.is_ok() ? value_at(root, loc, key) : nullptr;
  if (!found) return e;
  const std::string where = fmt::format("{}:{}:{}: ", loc.file_name(), loc.first_line_number(), loc.first_column_number());
  const std::string what = e.what();
  // The library's own text is "[error] toml::value::as_string(): bad_cast to string", then the
  // place in the file; anything else is a reader's own sentence.
  const size_t cast = what.find("bad_cast to ");
  if (what.rfind("[error] ", 0) != 0 || cast == std::string::npos) return toml::type_error(where + what, loc);
  const size_t from = cast + std::strlen("bad_cast to ");
  const std::string wanted = what.substr(from, what.find_first_of(" \n", from) - from);
  return toml::type_error(
      fmt::format("{}{} must be {}, not {}", where, key, toml_type_words(wanted, true), value_type_words(*found)), loc);
}

}  // namespace FerruleV4
