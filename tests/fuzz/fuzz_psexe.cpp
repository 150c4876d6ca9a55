// The PS-X EXE reader: header checks, image bounds and the configured text-size cut.
#include <cstring>

#include "core/exe/ps1_exe_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  std::optional<Ferrule::PS1Executable> exe = Ferrule::PS1ExeParser::parse_buffer({data, data + size}, error);
  if (!exe) return 0;
  exe->validate(error);
  // The last word of the input stands for a configured text size.
  uint32_t text_size = 0;
  if (size >= 4) std::memcpy(&text_size, data + size - 4, 4);
  Ferrule::apply_static_analysis_bound(*exe, text_size, error);
  return 0;
}
