// Mod packages: the resolved plan of the selected packages, and the registries resolution reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"

namespace FerruleV4 {

// What one resolution hands to the mod runtime. Plain values; copies are deep.
struct ModResolution {
  struct Write {
    struct Field {
      uint64_t offset = 0;  // from the write's offset, an index into expected
      std::vector<uint8_t> bytes;
    };
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t offset = 0;
    std::vector<uint8_t> expected;  // the guard
    std::vector<uint8_t> replace;   // a whole write; empty in a sparse one
    std::vector<Field> fields;      // a sparse write's owned spans, by offset
    std::string package;
    std::string feature;
  };
  struct Overlay {
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::vector<uint8_t> payload;
    std::string sha256;
    std::string expected_sha256;
    std::string package;
    std::string feature;
  };
  struct DerivedDisc {
    std::string kind;
    std::filesystem::path patch;
    std::string patch_sha256;
    uint64_t output_size = 0;
    std::string output_sha256;
    std::string package;
  };
  struct Plugin {
    std::string id;
    std::string package;
    std::string feature;
  };
  struct Resource {
    std::string package;
    std::string feature;
    std::string id;
    std::filesystem::path path;
  };
  // A conflict between an entry about to join the plan and one already in it.
  struct Diagnostic {
    std::string message;   // also in errors
    std::string resource;  // "main_exe:0x103-0x104" or "plugin:<id>"
    std::string package;
    std::string feature;
    std::string other_package;
    std::string other_feature;
  };

  bool ok = false;
  std::string fingerprint;  // SHA-256 of the canonical text; empty unless ok
  // Dependency order. The pointers point into the manager's installed map and stay valid until
  // it changes (scan, install, removal, a new root).
  std::vector<const ModPackage *> packages;
  std::vector<Write> writes;
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;
  std::vector<Plugin> plugins;
  std::vector<Resource> resources;
  std::vector<Diagnostic> diagnostics;
  std::vector<std::string> errors;
};

struct ModBuiltinResolverContext {
  const std::map<std::string, const ModPackage *> *packages = nullptr;  // the active set
  const std::map<std::string, ModSelection> *selections = nullptr;
};

using ModBuiltinResolver =
    std::function<bool(const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                       std::vector<ModResolution::Write> &, std::vector<std::string> &)>;

// ---- Plugin and built-in resolver registries (mod_plugin_registry.cpp) ----
struct RegisteredPlugin {
  void (*activate)() = nullptr;
  void (*vblank)() = nullptr;
};
// Plugin id to its callbacks, filled by registrations before main.
std::map<std::string, RegisteredPlugin> &registered_plugins();
// Resolver id to resolver; none is registered in this product.
std::map<std::string, ModBuiltinResolver> &builtin_resolvers();
// A valid id and a callback; the first registration of each kind for an id wins. The flat forms
// for plugin code are psx_mod_register_activation_plugin and psx_mod_register_vblank_plugin
// (mods/mod_runtime.h).
bool mod_register_activation_plugin(const std::string &id, void (*callback)());
bool mod_register_vblank_plugin(const std::string &id, void (*callback)());
// A valid id and a resolver; the first one for an id wins.
bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver);
// The id has a callback of either kind.
bool mod_plugin_registered(const std::string &id);
// The id's callback of that kind, when it has one.
void mod_invoke_activation_plugin(const std::string &id);
void mod_invoke_vblank_plugin(const std::string &id);
// Empty the registries (tests only).
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace FerruleV4
