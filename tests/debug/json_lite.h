// A strict little JSON reader for checking the reports: parses a whole text into a tree and
// fails on anything that is not JSON (trailing commas, bare words, text after the value).
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jsonlite {

// Reads one JSON text into a tree of Value nodes by recursive descent. The parser moves a single
// cursor over the text: the first character of each value picks the branch that reads it, nested
// containers recurse, and each step leaves the cursor just past what it took. A failure returns
// false through every caller, and the first message, with its offset, is the one kept. Lookups in
// the finished tree do not fail: a missing member reads as a shared Null value, so a chain of
// lookups ends in defaults.
struct Value {
  enum Type { Null, Bool, Number, String, Array, Object } type = Null;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in document order

  // Scans in document order, so the first of two equal keys wins. The pointer goes into `members`
  // and lasts only while that vector is unchanged; anything but an object has no members and gives
  // nullptr.
  const Value *find(const std::string &key) const {
    for (const auto &m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
  // A missing member reads as 0, false or an empty string; use has() where absence must be told
  // from such a value.
  const Value &operator[](const std::string &key) const {
    static const Value missing;
    const Value *v = find(key);
    return v ? *v : missing;
  }
  bool has(const std::string &key) const { return find(key) != nullptr; }
};

class Parser {
 public:
  // Keeps a reference to the text, which must outlive the parser.
  explicit Parser(const std::string &text) : s_(text) {}

  // True when the whole text is one JSON value; error() tells where it is not.
  bool parse(Value *out) {
    // The cursor is not rewound and results are appended to `out`, so each parse needs a new
    // Parser and an empty Value.
    ws();
    if (!value(out, 0)) return false;
    ws();
    if (i_ != s_.size()) return fail("text after the value");
    return true;
  }
  const std::string &error() const { return err_; }

 private:
  const std::string &s_;
  size_t i_ = 0;
  std::string err_;

  bool fail(const char *what) {
    // Callers unwinding may fail again; the first message is kept because it is nearest the cause.
    if (err_.empty()) err_ = std::string(what) + " at offset " + std::to_string(i_);
    return false;
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool lit(const char *word) {
    size_t n = std::char_traits<char>::length(word);
    // compare() shortens the count at the end of the text, so a cut-off "tru" is unequal, not read
    // past the end.
    if (s_.compare(i_, n, word) != 0) return fail("bad literal");
    i_ += n;
    return true;
  }
  bool string(std::string *out) {
    if (i_ >= s_.size() || s_[i_] != '"') return fail("expected a string");
    ++i_;
    while (i_ < s_.size()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
      // characters.
      unsigned char c = (unsigned char)s_[i_++];
      if (c == '"') return true;
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        out->push_back((char)c);
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      switch (e) {
      case '"': case '\\': case '/': out->push_back(e); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u':
        if (i_ + 4 > s_.size()) return fail("short \\u escape");
        out->push_back('?');
        i_ += 4;
        break;
      default: return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }
  bool number(double *out) {
    size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !isdigit((unsigned char)s_[i_])) return fail("bad number");
    // A leading zero stands alone: in "01" the 1 is left for the caller, which rejects it.
    if (s_[i_] == '0') ++i_;
    else while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size() || !isdigit((unsigned char)s_[i_])) return fail("bad fraction");
      while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !isdigit((unsigned char)s_[i_])) return fail("bad exponent");
      while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
    }
    *out = std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    return true;
  }
  bool value(Value *out, int depth) {
    // The root is at depth 0, so a value may sit inside at most 64 containers.
    if (depth > 64) return fail("nested too deep");
    if (i_ >= s_.size()) return fail("unexpected end");
    char c = s_[i_];
    if (c == '{') {
      out->type = Value::Object;
      ++i_;
      ws();
      // The empty object is settled before the loop, which demands a key after every comma; that
      // is how a trailing comma fails.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        ws();
        std::string key;
        if (!string(&key)) return false;
        ws();
        if (i_ >= s_.size() || s_[i_] != ':') return fail("expected ':'");
        ++i_;
        ws();
        Value v;
        if (!value(&v, depth + 1)) return false;
        out->members.emplace_back(std::move(key), std::move(v));
        ws();
        if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      out->type = Value::Array;
      ++i_;
      ws();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        ws();
        Value v;
        if (!value(&v, depth + 1)) return false;
        out->items.push_back(std::move(v));
        ws();
        if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      out->type = Value::String;
      return string(&out->str);
    }
    if (c == 't') { out->type = Value::Bool; out->b = true; return lit("true"); }
    if (c == 'f') { out->type = Value::Bool; return lit("false"); }
    if (c == 'n') { out->type = Value::Null; return lit("null"); }
    // Whatever starts no other value is tried as a number, so a bare word such as `foo` fails with
    // "bad number".
    out->type = Value::Number;
    return number(&out->num);
  }
};

}  // namespace jsonlite
