// The mod package manifest reader on any input: nothing may hang, crash or leak, nothing may be
// thrown, and every failure is reported after the manifest's path and ": ".
#include <cstdlib>
#include <string>

#include "mods/mod_packages.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The name the fuzz targets share, so that an overlay or derived-disc entry naming "game.toml"
  // reads a real file: the input itself.
  const std::string path = fuzz::write_input("game.toml", data, size);
  FerruleV4::ModPackage package;
  std::string error;
  if (!FerruleV4::ModPackageManager::read_manifest(path, package, &error) && error.rfind(path + ": ", 0) != 0)
    std::abort();
  return 0;
}
