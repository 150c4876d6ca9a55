// The capture store's file formats: the capture file's windows and address lists, its signature,
// the addendum's compacted form and escapes, and the pieces of its names. Pure functions over the
// bitmaps and RAM handed in. C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Layout of the execution bitmaps: one bit per RAM word (bit (o >> 2) & 31 of word o >> 7) and one
// bit per 4 KiB page (bit p & 31 of word p >> 5).
constexpr uint32_t kCaptureRamBytes = 0x200000;
constexpr uint32_t kCapturePages = 512;
constexpr uint32_t kCaptureWordBitmapWords = 16384;

// Sets in pages (16 words) every page of [start, end) holding an executed word; with widen, also
// the page before (when there is one) and the page after (up to the last).
void capture_executed_pages(const uint32_t *exec, uint32_t start, uint32_t end, bool widen, uint32_t *pages);

// The capture file for page bitmap P, dispatch-entry bitmap D, executed bitmap E and RAM R, with
// windows kept apart at page 16 and at the overlay region floor's page (held to 16..512).
std::string capture_file_text(const uint32_t *pages, const uint32_t *dispatch, const uint32_t *exec,
                              const uint8_t *ram, uint32_t region_floor);

// 64-bit FNV-1a with the store's own offset basis.
uint64_t capture_signature(const void *data, size_t len);
// Standard base64 with padding.
std::string capture_base64(const uint8_t *data, size_t len);
// JSON text with every whitespace character outside strings removed.
std::string capture_compact_json(const std::string &json);
// A JSON string body: bytes below 20h as \uXXXX, the quote and the backslash escaped.
std::string capture_json_escape(const std::string &text);
// Letters, digits and "-" kept, anything else "_", at most 63 characters; "UNKNOWN" when empty.
std::string capture_sanitize_game_id(const char *id);
// Everything before the last "/" or "\" (at most 511 characters), "." when there is none.
std::string capture_folder_of(const std::string &path);
// "%016llX".
std::string capture_hex64(uint64_t v);
