// Every reader of a TOML file, and the controller-key edit, on the same input: nothing may hang,
// crash or leak; errors are exceptions, which the readers that never fail turn into defaults.
#include <exception>

#include "config/config_loader.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz::write_input("game.toml", data, size);
  FerruleV4::load_user_settings(path);
  try {
    FerruleV4::load_game_config(path);
  } catch (const std::exception &) {
  }
  try {
    FerruleV4::load_game_options(path);
  } catch (const std::exception &) {
  }
  try {
    FerruleV4::load_bios_config(path);
  } catch (const std::exception &) {
  }
  FerruleV4::upsert_game_toml_controller_bool(path, "multitap_analog", size % 2 == 0);
  return 0;
}
