/*
 * Turns the bytes of a PS-X EXE into a header plus image, and can then shrink that pair to a
 * configured size. A file goes through parse_file into parse_buffer, which normalises the address
 * words, checks the header, compares the total length and finally validates header and image
 * together. The header rules live in one helper, so a header is judged alike whether it comes from
 * a file, a buffer or an already built executable. The static analysis bound is a separate step
 * for an executable that has already been parsed. No state is kept between calls.
 */
#include "core/exe/ps1_exe_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <system_error>

static_assert(std::endian::native == std::endian::little, "the header is copied as little-endian words");

namespace Ferrule {

namespace {

constexpr uint32_t kKseg0Begin = 0x80000000u;
constexpr uint32_t kKseg0Last = 0x9FFFFFFFu;
constexpr uint32_t kMaxTextSize = 0x200000u;  // all of RAM
constexpr uint32_t kPage = 0x1000u;

bool in_kseg0(uint32_t a) { return a >= kKseg0Begin && a <= kKseg0Last; }

// Addresses written as physical offsets into the first 2 MiB are taken as their KSEG0 alias.
uint32_t normalise(uint32_t a) { return (a >= 1 && a <= 0x1FFFFFu) ? (a | 0x80000000u) : a; }

uint32_t load_end(const PS1ExeHeader &h) { return h.load_address + h.text_size; }

// The header checks shared by validate_header and PS1Executable::validate. The entry point
// outside the loaded range only leaves a warning in error.
bool check_header(const PS1ExeHeader &h, std::string &error) {
  // Clearing here means that text left in error after a true result is this call's own warning.
  error.clear();
  if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
    // The magic field has no terminator of its own, so the length is capped at its 8 bytes.
    std::string found(h.magic, strnlen(h.magic, sizeof h.magic));
    error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", found);
    return false;
  }
  if (!in_kseg0(h.load_address)) {
    error = fmt::format("Invalid load address 0x{:08X}. Must be in KSEG0 (0x80000000-0x9FFFFFFF)", h.load_address);
    return false;
  }
  if (h.text_size == 0) {
    error = "Invalid file size: 0 bytes";
    return false;
  }
  if (h.text_size > kMaxTextSize) {
    error = fmt::format("Suspicious file size: {} bytes (> 2MB). PS1 only has 2MB RAM", h.text_size);
    return false;
  }
  // The sum cannot wrap, because the checks above cap the address at 0x9FFFFFFF and the size at
  // 0x200000. The end is exclusive, so an image that ends exactly at 0x80200000 passes.
  const uint32_t end = load_end(h);
  if (end > PS1ExeParser::kRamEnd) {
    error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x80200000)", h.load_address, end);
    return false;
  }
  if (!in_kseg0(h.initial_pc)) {
    error = fmt::format("Invalid entry point 0x{:08X}. Must be in KSEG0", h.initial_pc);
    return false;
  }
  if (h.initial_pc < h.load_address || h.initial_pc >= end) {
    error = fmt::format(
        "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
        "overlay-based loading.",
        h.initial_pc, h.load_address, end);
  }
  return true;
}

// Needs at least 2048 readable bytes, which both callers ensure. The copy also frees them from
// aligning the buffer for 32-bit words.
PS1ExeHeader read_header(const uint8_t *bytes) {
  PS1ExeHeader h;
  std::memcpy(&h, bytes, sizeof h);
  h.initial_pc = normalise(h.initial_pc);
  h.initial_gp = normalise(h.initial_gp);
  h.load_address = normalise(h.load_address);
  h.bss_address = normalise(h.bss_address);
  h.stack_base = normalise(h.stack_base);
  h.stack_offset = normalise(h.stack_offset);
  h.reserved1[0] = normalise(h.reserved1[0]);
  return h;
}

std::string size_mismatch(const PS1ExeHeader &h, uint64_t length) {
  return fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                     uint64_t{h.text_size} + PS1ExeParser::kHeaderSize, h.text_size, length);
}

}  // namespace

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path &path, std::string &error) {
  error.clear();
  const std::u8string u8 = path.u8string();
  const std::string shown(u8.begin(), u8.end());
  std::error_code ec;
  std::ifstream in;
  // Only a regular file: a folder has no bytes, and a FIFO would block the open for good.
  if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary | std::ios::ate);
  if (!in.is_open()) {
    error = fmt::format("Failed to open file: {}", shown);
    return std::nullopt;
  }
  // The file was opened positioned at its end, so the position is its length; the seek back to 0
  // must come before the read.
  const std::streamoff size = in.tellg();
  if (size < 0) {
    error = "Failed to read file";
    return std::nullopt;
  }
  in.seekg(0);
  if (static_cast<uint64_t>(size) < kMinimumSize) {
    error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", size);
    return std::nullopt;
  }
  // No valid executable is larger than the header and all of RAM: for a larger file (a disc image
  // named by mistake) read only the header, which gives the same verdict as the whole file would.
  const bool oversized = static_cast<uint64_t>(size) > kHeaderSize + kMaxTextSize;
  std::vector<uint8_t> bytes(oversized ? kHeaderSize : static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    error = "Failed to read file";
    return std::nullopt;
  }
  if (oversized) {
    const PS1ExeHeader h = read_header(bytes.data());
    // A header fault is reported first. If the header passes, its text size is at most 0x200000,
    // so a file this long cannot match it, and the mismatch replaces any entry point warning.
    if (check_header(h, error)) error = size_mismatch(h, static_cast<uint64_t>(size));
    return std::nullopt;
  }
  return parse_buffer(bytes, error);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &bytes, std::string &error) {
  error.clear();
  if (bytes.size() < kMinimumSize) {
    error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
    return std::nullopt;
  }
  PS1Executable exe;
  exe.header = read_header(bytes.data());
  if (!validate_header(exe.header, error)) return std::nullopt;
  // The length must match exactly, so trailing bytes are refused too: a text size of 0x800 needs a
  // buffer of 4096 bytes.
  if (uint64_t{exe.header.text_size} + kHeaderSize != bytes.size()) {
    error = size_mismatch(exe.header, bytes.size());
    return std::nullopt;
  }
  exe.image.assign(bytes.begin() + kHeaderSize, bytes.end());
  // This repeats the header checks, which clear and rebuild error, so an entry point warning still
  // reaches the caller on success.
  if (!exe.validate(error)) return std::nullopt;
  return exe;
}

bool PS1ExeParser::validate_header(const PS1ExeHeader &header, std::string &error) {
  return check_header(header, error);
}

bool PS1Executable::validate(std::string &error) const {
  const PS1ExeHeader &h = header;
  if (!check_header(h, error)) return false;
  if (image.size() != h.text_size) {
    error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", h.text_size, image.size());
    return false;
  }
  const uint32_t end = load_end(h);
  // A BSS that is empty or starts at or after the image's end cannot overlap it.
  if (h.bss_size == 0 || h.bss_address >= end) return true;
  const uint32_t bss_end = h.bss_address + h.bss_size;
  if (h.bss_address < h.load_address) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", h.bss_address,
                        bss_end, h.load_address, end);
    return false;
  }
  // The BSS starts inside the image: the image must be zero from there to its end.
  const auto first = image.begin() + (h.bss_address - h.load_address);
  // With load address 0x80010000, text size 0x1000 and BSS at 0x80010F00, the last 0x100 image
  // bytes must be zero.
  if (std::any_of(first, image.end(), [](uint8_t b) { return b != 0; })) {
    error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                        h.bss_address, bss_end, h.load_address, end);
    return false;
  }
  return true;
}

// For a header size of 0x1800, a bound of 0x1800 or 0x2000 succeeds and changes nothing, 0x1000
// cuts the image, and 0x3000 fails. error is written only on failure, so an earlier warning in the
// same string survives success.
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t text_size, std::string &error) {
  PS1ExeHeader &h = executable.header;
  if (text_size == 0) {
    error = "game.text_size must be nonzero";
    return false;
  }
  if (text_size % 4 != 0) {
    error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
    return false;
  }
  // The configured size has no upper limit yet, so the sum is taken in 64 bits to keep a huge
  // value from wrapping below the RAM end.
  if (uint64_t{h.load_address} + text_size > PS1ExeParser::kRamEnd) {
    error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
    return false;
  }
  // The smaller size counts, so an entry point in the padding of a rounded-up size is refused. An
  // entry point outside the image, only a warning when parsing, is an error here.
  const uint64_t bound = uint64_t{h.load_address} + std::min(text_size, h.text_size);
  if (h.initial_pc < h.load_address || h.initial_pc >= bound) {
    error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, h.initial_pc);
    return false;
  }
  if (text_size > h.text_size) {
    const uint64_t page_rounded = (uint64_t{h.text_size} + kPage - 1) / kPage * kPage;
    if (text_size == page_rounded) return true;
    error = fmt::format(
        "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation",
        text_size, h.text_size);
    return false;
  }
  if (text_size == h.text_size) return true;
  if (text_size % kPage != 0) {
    error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
    return false;
  }
  // Ensures that the resize below only ever shortens the image.
  if (executable.image.size() != h.text_size) {
    error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}",
                        executable.image.size(), h.text_size);
    return false;
  }
  // Header and image change together, after the last failure return, to keep the image length
  // equal to text_size as validate requires.
  h.text_size = text_size;
  executable.image.resize(text_size);
  return true;
}

}  // namespace Ferrule
