// PS-X EXE reader: the 2048-byte header and the image behind it, with the checks the loader
// relies on. Errors are returned as text; nothing is thrown for a bad file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Ferrule {

// The first 2048 bytes of the file as they stand (little-endian words), except that parsing sets
// bit 31 of the address words that point into the low 2 MiB (0x00010000 becomes 0x80010000).
struct PS1ExeHeader {
  char magic[8];          // "PS-X EXE"
  uint8_t reserved0[8];
  uint32_t initial_pc;    // entry point
  uint32_t initial_gp;    // global pointer
  uint32_t load_address;  // where the image goes
  uint32_t text_size;     // bytes of image after the header
  uint32_t data_address;  // not examined
  uint32_t data_size;     // not examined
  uint32_t bss_address;   // start of the zero-filled area
  uint32_t bss_size;
  uint32_t stack_base;
  uint32_t stack_offset;  // added to the stack base
  uint32_t reserved1[5];  // the first word is normalised like an address; the loader reads it as the stack
  uint8_t marker[1972];   // marker text and the rest of the header
};
static_assert(sizeof(PS1ExeHeader) == 2048, "the header is exactly 2048 bytes");

struct PS1Executable {
  PS1ExeHeader header;
  std::vector<uint8_t> image;  // exactly text_size bytes: the file from offset 2048 on

  // The header checks again, then the image length and the BSS placement.
  bool validate(std::string &error) const;
};

class PS1ExeParser {
 public:
  static constexpr size_t kHeaderSize = 2048;
  static constexpr size_t kMinimumSize = kHeaderSize + 4;  // the header and one instruction
  static constexpr uint32_t kRamEnd = 0x80200000;

  // On success error may hold a warning (entry point outside the loaded range).
  static std::optional<PS1Executable> parse_file(const std::filesystem::path &path, std::string &error);
  static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &bytes, std::string &error);
  static bool validate_header(const PS1ExeHeader &header, std::string &error);
};

// Bounds the executable by a configured text size: may cut the image to a smaller page-aligned
// size. Returns false with the message in error and leaves the executable unchanged on failure.
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t text_size, std::string &error);

}  // namespace Ferrule
