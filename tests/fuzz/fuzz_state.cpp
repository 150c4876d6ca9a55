// The selection state file on any input: nothing may hang, crash or leak, nothing may be thrown,
// every failure is reported after the file's path and ": ", and whatever loads saves and loads
// again to the very same selections (no packages are installed, so every choice is written).
#include <cstdlib>
#include <string>

#include "mods/mod_packages.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

bool same(const FerruleV4::ModSelection &a, const FerruleV4::ModSelection &b) {
  if (a.enabled != b.enabled || a.version != b.version || a.values != b.values ||
      a.features.size() != b.features.size())
    return false;
  for (auto i = a.features.begin(), j = b.features.begin(); i != a.features.end(); ++i, ++j)
    if (i->first != j->first || i->second.enabled != j->second.enabled ||
        i->second.is_explicit != j->second.is_explicit || i->second.values != j->second.values ||
        i->second.resources != j->second.resources)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = fuzz::write_input("state.toml", data, size);
  FerruleV4::ModPackageManager first(fuzz::scratch());
  std::string error;
  if (!first.load_state(&error)) {
    if (error.rfind(path + ": ", 0) != 0) std::abort();
    return 0;
  }
  if (!first.save_state(&error)) std::abort();
  FerruleV4::ModPackageManager second(fuzz::scratch());
  if (!second.load_state(&error) || first.selections.size() != second.selections.size()) std::abort();
  for (auto i = first.selections.begin(), j = second.selections.begin(); i != first.selections.end(); ++i, ++j)
    if (i->first != j->first || !same(i->second, j->second)) std::abort();
  return 0;
}
