// The game options' values file, read for three options with ranges.
#include "config/game_options.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz::write_input("values.txt", data, size);
  // Entry i of all five arrays describes one option, so each needs as many entries as the count 3
  // passed below: speed has address 0x800A0002, size 2, range -100 to 100.
  static const uint32_t addrs[] = {0x800A0000, 0x800A0002, 0x800A0004};
  static const uint8_t sizes[] = {1, 2, 1};
  static const char *const names[] = {"volume", "speed", "bright"};
  static const int32_t mins[] = {0, -100, -5};
  static const int32_t maxs[] = {15, 100, 5};
  game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 3);
  // The value 7 lies within the ranges of volume and speed but above bright's maximum of 5.
  for (uint32_t a : addrs) psx_game_option_store(a, 7);
  char json[512];
  game_options_debug_json(json, sizeof json);
  return 0;
}
