// Value parsers and the project root of the configuration readers.
#include "config/config_internal.h"

#include <algorithm>

namespace FerruleV4 {

namespace {

// The same six characters that isspace accepts in the C locale, tested without a locale and
// without the trouble a negative char gives isspace.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns -1 for anything that is not a hex digit; parse_hex uses that both to judge a "0x" prefix
// and to find where the number ends.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole decimal term of an aspect ratio: blanks and a sign first, then only digits, fitting
// a signed 32-bit integer.
bool parse_ratio_term(std::string_view s, int64_t &out) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Refuses a term that is empty, blank or only a sign, which would otherwise come out as 0.
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Lets 2147483648 through because "-2147483648" is in range; the sign is applied later and the
    // test after it refuses the positive one. Stopping here also keeps v far from overflowing 64
    // bits, however many digits follow.
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = v;
  return true;
}

}  // namespace

// Reads like std::stoul in base 16: leading blanks, a sign and a prefix are accepted, and reading
// stops at the first character that is not a hex digit, so "1F zz" gives 0x1F. No digits at all,
// or a magnitude past 32 bits, is an error. field serves only the message.
uint32_t parse_hex(const std::string &text, const std::string &field) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" counts as a prefix only when a digit follows; otherwise the 0 is the number.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex_digit(text[i + 2]) >= 0)
    i += 2;
  uint64_t magnitude = 0;
  size_t digits = 0;
  bool overflow = false;
  for (; i < text.size(); ++i, ++digits) {
    const int d = hex_digit(text[i]);
    if (d < 0) break;
    magnitude = magnitude * 16 + static_cast<uint64_t>(d);
    if (magnitude > 0xFFFFFFFFull) {
      overflow = true;
      magnitude = 0xFFFFFFFFull;  // keeps the sum bounded; the result is discarded
    }
  }
  if (digits == 0 || overflow) config_fail("config field '{}': expected hex string, got '{}' ({})", field, text, "stoul");
  const auto value = static_cast<uint32_t>(magnitude);
  // The sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
  return negative ? 0u - value : value;
}

// Leaves width and height untouched when it returns false. A second colon ends up in the height
// term, where it is refused as a non-digit.
bool parse_aspect_ratio(const std::string &text, uint32_t &width, uint32_t &height) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  int64_t w = 0, h = 0;
  if (!parse_ratio_term(std::string_view(text).substr(0, colon), w)) return false;
  if (!parse_ratio_term(std::string_view(text).substr(colon + 1), h)) return false;
  if (w < 1 || w > 99 || h < 1 || h > 99) return false;
  // Cross-multiplied to stay in whole numbers, with both limits allowed: 4:3 gives 12 < 12 and
  // 32:9 gives 288 > 288, both false, while 5:4 gives 15 < 16 and is refused.
  if (3 * w < 4 * h || 9 * w > 32 * h) return false;  // narrower than 4:3, wider than 32:9
  width = static_cast<uint32_t>(w);
  height = static_cast<uint32_t>(h);
  return true;
}

// Walks up from the folder of the configuration file and returns the nearest folder holding a
// marker. At most eight folders are looked at, the file's own included; when none has a marker,
// the file's own folder is the answer.
std::filesystem::path find_project_root(const std::filesystem::path &config_path) {
  namespace fs = std::filesystem;
  const fs::path own = fs::absolute(config_path).parent_path();
  fs::path candidate = own;
  for (int examined = 0; examined < 8; ++examined) {
    for (const char *marker : {".gitignore", ".git", "CMakeLists.txt"}) {
      // symlink_status: an entry of any kind counts, even a dangling link; errors other than a
      // missing entry are raised.
      if (fs::exists(fs::symlink_status(candidate / marker))) return candidate;
    }
    fs::path parent = candidate.parent_path();
    // The file system root is its own parent, so the walk ends there.
    if (parent == candidate) break;
    candidate = std::move(parent);
  }
  return own;
}

// The suffix is compared without regard to case but the stem keeps its own: "GAME.BIN" gives
// "GAME". Other extensions stay on the name.
std::string derive_out_stem(const std::string &name) {
  if (name.size() < 4) return name;
  const std::string tail = lower_ascii(name.substr(name.size() - 4));
  if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
  return name;
}

// Only A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters stay
// intact.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// An absolute value replaces root, as operator/ does for paths.
std::filesystem::path resolve_path(const std::filesystem::path &root, const std::string &value) {
  return std::filesystem::absolute(root / value);
}

namespace {

// A hexadecimal value written without quotes (load_address = 0x80010000 is a TOML integer), or
// a list of them that is not a list.
[[noreturn]] void hex_not_text(const toml::value &v, const std::string &key, const std::string &field, bool list) {
  const bool fits = v.is_integer() && v.as_integer() >= 0 && v.as_integer() <= 0xFFFFFFFF;
  // The example repeats the user's own number when it fits 32 bits, so 4096 is shown as
  // "0x00001000"; otherwise a sample address stands in.
  const std::string quoted = fmt::format("\"0x{:08X}\"", fits ? static_cast<uint32_t>(v.as_integer()) : 0x80010000u);
  const std::string example = key + " = " + (list ? "[" + quoted + "]" : quoted);
  throw toml::type_error(fmt::format("{} must be {} in quotes, such as {}, not {}", field,
                                     list ? "a list of hexadecimal strings" : "a hexadecimal string", example,
                                     value_type_words(v)),
                         v.location());
}

}  // namespace

// key finds the value, while field is the full dotted name used in messages.
uint32_t hex_key(const toml::value &table, const std::string &key, const std::string &field) {
  const toml::value &v = toml::find(table, key);
  if (!v.is_string()) hex_not_text(v, key, field, false);
  return parse_hex(v.as_string(), field);
}

void read_bool(const toml::value &table, const char *key, bool &out) {
  if (table.contains(key)) out = toml::find<bool>(table, key);
}

// Keeps the order and any duplicates of the list; an empty list gives an empty vector, and one bad
// item fails the whole read.
std::vector<uint32_t> hex_list(const toml::value &table, const std::string &key, const std::string &field) {
  std::vector<uint32_t> out;
  const toml::value &list = toml::find(table, key);
  if (!list.is_array()) hex_not_text(list, key, field, true);
  for (const toml::value &item : list.as_array()) {
    if (!item.is_string()) hex_not_text(item, key, field, true);
    out.push_back(parse_hex(item.as_string(), field));
  }
  return out;
}

}  // namespace FerruleV4
