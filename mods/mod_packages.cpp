// Mod packages: the package model's predicates, semantic versions, option value rules and the
// whole-file helpers shared by the reader, the selections and the resolver.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cdrom/psx_sha256.h"
#include "mods/mod_packages_internal.h"
#include "platform/platform.h"

namespace FerruleV4 {

namespace {

// Bytewise order of two texts, unsigned bytes, a proper prefix first.
int compare_bytes(std::string_view a, std::string_view b) {
  // memcmp is skipped when either text is empty, because an empty view may hold a null pointer.
  // Examples: "rc" sorts before "rc1", and "Z" before "a".
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Returns 0 to 15, or -1 for any other character, which callers must test before shifting.
int hex_nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Builds the word byte by byte, so neither the host's byte order nor the pointer's alignment
// matters. The casts come before the shifts so that a top byte of 0x80 or more does not overflow a
// signed int. Bytes 34 12 04 3C give 0x3C041234.
uint32_t read_le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One row of a lookup table that pairs a manifest spelling with its enumerator.
template <typename T>
struct NamedValue {
  std::string_view text;
  T value;
};

// A manifest text looked up in its table; any other text is refused and out is left alone.
template <typename T, size_t N>
bool lookup_name(const NamedValue<T> (&table)[N], std::string_view text, T &out) {
  // Spellings must match exactly, including case.
  for (const auto &e : table)
    if (e.text == text) {
      out = e.value;
      return true;
    }
  return false;
}

}  // namespace

// ---- Package model ----

bool valid_id(std::string_view text) {
  // An id has 1 to 96 bytes and no separators, and it cannot be "." or "..", so it can serve as
  // one folder name. Dots inside are fine.
  if (text.empty() || text.size() > 96) return false;
  if (text.front() == '.' || text.back() == '.') return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Blanks and underscores are dropped wherever they stand, so "3c_04 12" gives three bytes. Empty
// text succeeds with no bytes, and callers that need data test for that. After a bad digit, out
// may hold the bytes decoded before it.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t> &out) {
  out.clear();
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (!is_blank(c) && c != '_') digits += c;
  if (digits.size() % 2 != 0) return false;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_nibble(digits[i]);
    const int lo = hex_nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

bool parse_canonical_int64(std::string_view text, int64_t &out) {
  int64_t v = 0;
  const char *end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return false;
  // Converting back refuses other spellings of a number, such as "007" or "-0", which from_chars
  // accepts. Each integer thus has one text, and comparing two accepted texts is the same as
  // comparing their numbers.
  if (std::to_string(v) != text) return false;
  out = v;
  return true;
}

bool on_step_grid(int64_t value, int64_t min, int64_t step) {
  if (step <= 0) return false;
  // Unsigned subtraction gives the true distance even from the lowest to the highest int64, where
  // a signed one would overflow. It needs value >= min, which callers check first. With min -10
  // and step 5, value 5 is 15 away and on the grid.
  const uint64_t diff = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
  return diff % static_cast<uint64_t>(step) == 0;
}

bool option_range_fits_encoding(const ModOption &option, ModValueEncoding encoding, int64_t addend) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // These two lines prove that neither sum below can overflow. Moving the addend to the limit's
  // side is itself free of overflow because its sign is known.
  if (addend > 0 && (option.min > kMax - addend || option.max > kMax - addend)) return false;
  if (addend < 0 && (option.min < kMin - addend || option.max < kMin - addend)) return false;
  // Encoded values are unsigned, so the lowest sum may not be negative: min 0 with addend -1 is
  // refused.
  if (option.min + addend < 0) return false;
  const int64_t top = option.max + addend;
  // Keeps the cast below from turning a negative sum into a huge number.
  if (top < 0) return false;
  return static_cast<uint64_t>(top) <= kModValueEncodingMax[static_cast<int>(encoding)];
}

// The caller must supply eight readable bytes. The words 0x3C041234 and 0x34845678 pass: the first
// loads the upper half of register 4, and the second ORs the lower half into that same register,
// together giving 0x12345678.
bool linked_lui_ori_pair(const uint8_t *guard) {
  const uint32_t lui = read_le32(guard);
  const uint32_t ori = read_le32(guard + 4);
  const uint32_t reg = (lui >> 16) & 31;
  // Opcode 15 is LUI, whose source field must be zero. Register 0 is refused because MIPS discards
  // writes to it.
  if (lui >> 26 != 15 || ((lui >> 21) & 31) != 0 || reg == 0) return false;
  return ori >> 26 == 13 && ((ori >> 21) & 31) == reg && ((ori >> 16) & 31) == reg;
}

// A linear search that returns the first match. The pointer refers into the package, so it must
// not be kept across a change to its features.
const ModFeature *find_feature(const ModPackage &package, std::string_view feature_id) {
  for (const auto &f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

// Both ids must match, since two features may use the same option id.
const ModOption *find_option(const ModPackage &package, std::string_view feature_id, std::string_view option_id) {
  for (const auto &o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

bool parse_value_encoding(std::string_view text, ModValueEncoding &out) {
  static constexpr NamedValue<ModValueEncoding> kTable[] = {{"u8", ModValueEncoding::u8},
                                                            {"u16le", ModValueEncoding::u16le},
                                                            {"u32le", ModValueEncoding::u32le},
                                                            {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32}};
  return lookup_name(kTable, text, out);
}

bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp &out) {
  static constexpr NamedValue<ModIntegerPredicateOp> kTable[] = {
      {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
      {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};
  return lookup_name(kTable, text, out);
}

// ---- Semantic versions ----

Semver parse_semver(std::string_view text) {
  Semver s;
  std::string_view core = text;
  // The first dash ends the numbers, so "1.2.0-rc-1" has the prerelease "rc-1". The prerelease is
  // stored even when the numbers later turn out to be malformed, so valid must be checked first.
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    s.prerelease = std::string(text.substr(dash + 1));
    core = text.substr(0, dash);
  }
  // The numbers are collected here and copied only at the end, so an early return never leaves a
  // half-filled version.
  int64_t parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // All three numbers are required; "1.2" stops here.
      if (pos >= core.size() || core[pos] != '.') return s;
      ++pos;
    }
    size_t end = pos;
    while (end < core.size() && core[end] >= '0' && core[end] <= '9') ++end;
    if (end == pos) return s;
    const auto r = std::from_chars(core.data() + pos, core.data() + end, parts[i]);
    // The run holds digits only, so the remaining failure is a number too large for int64.
    if (r.ec != std::errc()) return s;
    pos = end;
  }
  // One trailing '.' may end the core; nothing else may follow the third number.
  if (pos < core.size() && !(core[pos] == '.' && pos + 1 == core.size())) return s;
  s.major = parts[0];
  s.minor = parts[1];
  s.patch = parts[2];
  s.valid = true;
  return s;
}

int compare_semver(std::string_view a, std::string_view b) {
  const Semver x = parse_semver(a);
  const Semver y = parse_semver(b);
  // If either text is not a version, both are compared as bytes, and "10.0" then sorts before
  // "9.0".
  if (!x.valid || !y.valid) return compare_bytes(a, b);
  const int64_t xs[3] = {x.major, x.minor, x.patch};
  const int64_t ys[3] = {y.major, y.minor, y.patch};
  for (int i = 0; i < 3; ++i)
    if (xs[i] != ys[i]) return xs[i] < ys[i] ? -1 : 1;
  // With equal numbers, a release is newer than its prereleases: 1.0.0 is above 1.0.0-rc.
  if (x.prerelease.empty() != y.prerelease.empty()) return x.prerelease.empty() ? 1 : -1;
  // Prereleases are compared as plain bytes, so "rc10" sorts before "rc2".
  return compare_bytes(x.prerelease, y.prerelease);
}

bool version_satisfies(std::string_view version, std::string_view requirement) {
  if (requirement.empty() || requirement == "*") return true;
  // The two-character operators must be tested before the single ones, or ">=1.0.0" would be taken
  // as ">" followed by "=1.0.0".
  if (requirement.substr(0, 2) == ">=") return compare_semver(version, requirement.substr(2)) >= 0;
  if (requirement.substr(0, 2) == "<=") return compare_semver(version, requirement.substr(2)) <= 0;
  if (requirement.front() == '>') return compare_semver(version, requirement.substr(1)) > 0;
  if (requirement.front() == '<') return compare_semver(version, requirement.substr(1)) < 0;
  if (requirement.front() == '^') {
    const std::string_view rest = requirement.substr(1);
    const Semver v = parse_semver(version);
    const Semver r = parse_semver(rest);
    // Same major number and not older: "^1.2.0" accepts 1.9.0 but refuses 1.1.9 and 2.0.0. Major 0
    // gets no special treatment, so "^0.2.0" accepts 0.9.0. Both sides must parse.
    return v.valid && r.valid && v.major == r.major && compare_semver(version, rest) >= 0;
  }
  // Without an operator the texts must be identical.
  return version == requirement;
}

// ---- Option value rules ----

bool valid_option_value(const ModOption &option, std::string_view text) {
  switch (option.type) {
    case ModOptionType::boolean:
      return text == "true" || text == "false";
    case ModOptionType::choice:
      for (const auto &c : option.choices)
        if (c.value == text) return true;
      return false;
    case ModOptionType::integer: {
      int64_t v = 0;
      if (!parse_canonical_int64(text, v)) return false;
      // The bounds are tested before the grid, because on_step_grid needs a value not under min.
      return v >= option.min && v <= option.max && on_step_grid(v, option.min, option.step);
    }
  }
  // Reached only when type holds none of the listed enumerators.
  return false;
}

bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint, const ModValueSource &values,
                          std::string *error) {
  if (constraint.kind != ModConstraintKind::ordered_integer) return false;
  // Messages show the option's label, or its id when the feature has no such option.
  const auto name_of = [&](const std::string &id) {
    const ModOption *o = find_option(package, constraint.feature, id);
    return o ? o->label : id;
  };
  // Comparing neighbours is enough to order the whole list. For nondecreasing, 2, 5, 5 passes and
  // 2, 5, 4 fails at the last pair. Fewer than two options satisfy the constraint without reading
  // a value.
  for (size_t i = 1; i < constraint.options.size(); ++i) {
    const std::string &prev_id = constraint.options[i - 1];
    const std::string &cur_id = constraint.options[i];
    int64_t prev = 0;
    int64_t cur = 0;
    if (!parse_canonical_int64(values(prev_id), prev) || !parse_canonical_int64(values(cur_id), cur)) {
      if (error) *error = "constraint references a non-integer value";
      return false;
    }
    const bool up = constraint.direction == ModConstraintDirection::nondecreasing;
    if (up ? prev > cur : prev < cur) {
      if (error)
        *error = name_of(prev_id) + (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                 name_of(cur_id);
      return false;
    }
  }
  return true;
}

// ---- Package files ----

bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error) {
  FILE *f = plat_fopen_regular(path.c_str());
  if (!f) {
    if (error) *error = "cannot open " + path.string();
    return false;
  }
  // Each failure after the open leaves through here, so the file is closed exactly once.
  const auto fail = [&](std::string message) {
    std::fclose(f);
    if (error) *error = std::move(message);
    return false;
  };
  if (fseeko(f, 0, SEEK_END) != 0) return fail("archive is too large");
  const off_t size = ftello(f);
  // The limit is applied before the resize, so an oversized file never causes a large allocation.
  if (size < 0 || static_cast<uint64_t>(size) > kModReadFileLimit) return fail("archive is too large");
  if (fseeko(f, 0, SEEK_SET) != 0) return fail("cannot read " + path.string());
  out.resize(static_cast<size_t>(size));
  // An empty file succeeds with an empty buffer; a caller that needs content checks for it, as
  // read_overlay does.
  if (size > 0 && std::fread(out.data(), 1, out.size(), f) != out.size()) return fail("cannot read " + path.string());
  std::fclose(f);
  return true;
}

// Accepts only relative names that stay below the folder they are joined to. The name itself is
// not rewritten, so the caller goes on using the text it passed.
bool safe_archive_name(std::string_view name) {
  // A NUL byte would cut the name where the file system takes it.
  if (name.empty() || name.size() > 512 || name.find('\0') != std::string_view::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const char c0 = name[0];
  // Refuses a drive prefix such as "C:" on every platform.
  if (name.size() >= 2 && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z')) && name[1] == ':') return false;
  std::string slashed(name);
  // Backslashes count as separators, so that ".." between them is also found.
  for (char &c : slashed)
    if (c == '\\') c = '/';
  // Works on the normalized path: "a/../b" becomes "b" and passes, while "../b" keeps its ".." and
  // fails. "a/" fails too, because a trailing slash yields an empty last element.
  for (const auto &element : std::filesystem::path(slashed).lexically_normal()) {
    const std::string &e = element.native();
    if (e.empty() || e == "." || e == "..") return false;
  }
  return true;
}

// Gives the SHA-256 as 64 lower-case hex digits, high nibble first, so byte 0xA3 becomes "a3".
// This is the form valid_sha256_text demands, which lets hashes be compared as strings.
std::string fingerprint_text(std::string_view bytes) {
  uint8_t digest[32];
  psx_sha256_compute(bytes.data(), bytes.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text(64, '0');
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace FerruleV4
