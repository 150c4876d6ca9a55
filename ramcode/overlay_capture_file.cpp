// The capture store's file formats.
#include "ramcode/overlay_capture_file.h"

#include <cstdio>

namespace {

// Turns execution bitmaps and a RAM image into the capture file's JSON text, and supplies the
// hashing, encoding and naming helpers around it. capture_executed_pages reduces the word marks to
// a page bitmap; capture_file_text walks that, joins neighbouring pages into windows and lists the
// bytes and marked addresses of each. The text depends only on the arguments, so equal states give
// equal text and equal signatures.
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull; // the store's own basis, not FNV-64's
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kLowPages = 16; // the kernel's 64 KiB: always a window range of its own

// One bit stands for a 4-byte word, so a bitmap word covers 128 bytes: offset 0x1084 is bit 1 of
// word 33.
inline bool word_bit(const uint32_t *bitmap, uint32_t offset) { return (bitmap[offset >> 7] >> ((offset >> 2) & 31)) & 1u; }
inline bool page_bit(const uint32_t *pages, uint32_t page) { return (pages[page >> 5] >> (page & 31)) & 1u; }

void append_pcs(std::string &out, const uint32_t *bitmap, uint32_t from, uint32_t to) {
  out += '[';
  bool first = true;
  char buf[16];
  for (uint32_t o = from; o < to; o += 4) {
    if (!word_bit(bitmap, o)) continue;
    if (!first) out += ", ";
    first = false;
    // Offsets are written as addresses with the top bit set: 0x10084 becomes 0x80010084.
    std::snprintf(buf, sizeof buf, "\"0x%08X\"", o | 0x80000000u);
    out += buf;
  }
  out += ']';
}

bool any_bit(const uint32_t *a, const uint32_t *b, uint32_t from, uint32_t to) {
  for (uint32_t o = from; o < to; o += 4)
    if (word_bit(a, o) || word_bit(b, o)) return true;
  return false;
}

void append_window(std::string &out, bool &first, const uint32_t *dispatch, const uint32_t *exec, const uint8_t *ram,
                   uint32_t from, uint32_t to) {
  if (to < kCaptureRamBytes) to += 4; // the word after the last page
  // Returns before first is touched, so a skipped window leaves no stray comma.
  if (!any_bit(dispatch, exec, from, to)) return;
  if (!first) out += ",\n";
  first = false;
  char buf[64];
  out += "  {\n    \"schema\": \"ferrule overlay capture v2\",\n";
  std::snprintf(buf, sizeof buf, "    \"load_addr\": \"0x%08X\",\n", from | 0x80000000u);
  out += buf;
  std::snprintf(buf, sizeof buf, "    \"size\": %u,\n", to - from);
  out += buf;
  out += "    \"bytes_b64\": \"";
  out += capture_base64(ram + from, to - from);
  out += "\",\n    \"executed_pcs\": ";
  append_pcs(out, exec, from, to);
  out += ",\n    \"dispatch_entry_pcs\": ";
  append_pcs(out, dispatch, from, to);
  out += ",\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
  append_pcs(out, dispatch, from, to);
  out += "\n  }";
}

}  // namespace

void capture_executed_pages(const uint32_t *exec, uint32_t start, uint32_t end, bool widen, uint32_t *pages) {
  // Cleared before the range check, so an empty range gives an empty bitmap. The caller's array
  // must hold 16 words.
  for (uint32_t i = 0; i < 16; ++i) pages[i] = 0;
  if (start >= end) return;
  uint32_t first = start >> 12, last = (end - 1) >> 12;
  if (last >= kCapturePages) last = kCapturePages - 1;
  // Widening only extends the search: [0x10000, 0x11000) looks at pages 15 to 17, and a neighbour
  // is set only if it has executed words itself.
  if (widen) {
    if (first > 0) --first;
    if (last + 1 < kCapturePages) ++last;
  }
  for (uint32_t p = first; p <= last; ++p) {
    const uint32_t *w = exec + p * 32;
    for (int i = 0; i < 32; ++i) {
      if (w[i]) {
        pages[p >> 5] |= 1u << (p & 31);
        break;
      }
    }
  }
}

std::string capture_file_text(const uint32_t *pages, const uint32_t *dispatch, const uint32_t *exec,
                              const uint8_t *ram, uint32_t region_floor) {
  uint32_t floor_page = region_floor >> 12;
  if (floor_page < kLowPages) floor_page = kLowPages;
  if (floor_page > kCapturePages) floor_page = kCapturePages;
  // Runs of pages are split at these bounds. With a floor of 0x20000 the ranges are pages 0..15,
  // 16..31 and 32..511, so executed pages 14 to 17 give two windows. A floor at or below 64 KiB
  // leaves the middle range empty.
  const uint32_t bounds[4] = {0, kLowPages, floor_page, kCapturePages};
  std::string out = "[\n";
  bool first = true;
  for (int r = 0; r < 3; ++r) {
    for (uint32_t p = bounds[r]; p < bounds[r + 1];) {
      if (!page_bit(pages, p)) {
        ++p;
        continue;
      }
      uint32_t q = p;
      while (q + 1 < bounds[r + 1] && page_bit(pages, q + 1)) ++q;
      append_window(out, first, dispatch, exec, ram, p * kPageBytes, (q + 1) * kPageBytes);
      p = q + 1;
    }
  }
  out += "\n]\n";
  return out;
}

uint64_t capture_signature(const void *data, size_t len) {
  const auto *p = static_cast<const uint8_t *>(data);
  uint64_t h = kFnvBasis;
  // FNV-1a order, XOR before multiply, modulo 2^64. History files are named by this value, so a
  // change here would stop old files from being recognised.
  for (size_t i = 0; i < len; ++i) {
    h ^= p[i];
    h *= kFnvPrime;
  }
  return h;
}

std::string capture_base64(const uint8_t *data, size_t len) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    const uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < len) {
    const bool two = i + 1 < len;
    // Missing bytes count as zero and are shown by padding: a single byte 0x4D gives "TQ==", while
    // two left-over bytes give three characters and one "=".
    const uint32_t v = (uint32_t)data[i] << 16 | (two ? (uint32_t)data[i + 1] << 8 : 0u);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += two ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string capture_compact_json(const std::string &json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false, escaped = false;
  for (char c : json) {
    if (in_string) {
      out += c;
      // The character after a backslash is taken as it is, so an escaped quote does not end the
      // string and spaces behind it are kept.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\v' && c != '\f') {
      out += c;
    }
  }
  return out;
}

std::string capture_json_escape(const std::string &text) {
  std::string out;
  char buf[8];
  // Read as unsigned, so bytes from 0x80 up pass through unchanged instead of counting as negative
  // and being escaped as control characters.
  for (unsigned char c : text) {
    if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += (char)c;
    }
  }
  return out;
}

std::string capture_sanitize_game_id(const char *id) {
  if (!id || !*id) return "UNKNOWN";
  std::string out;
  // Keeps at most 63 characters and replaces separators, dots and quotes, so the result fits a
  // file name and a JSON string without escaping: "a/b.c" becomes "a_b_c".
  for (const char *p = id; *p && out.size() < 63; ++p) {
    const char c = *p;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? c : '_';
  }
  return out;
}

std::string capture_folder_of(const std::string &path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  // For a file directly under the root this is empty, and the caller's added "/" makes it the root
  // again. Longer folders are cut to 511 characters.
  return path.substr(0, cut < 511 ? cut : 511);
}

std::string capture_hex64(uint64_t v) {
  char buf[20];
  // Padded to 16 digits, so names made from signatures have the same length.
  std::snprintf(buf, sizeof buf, "%016llX", (unsigned long long)v);
  return buf;
}
