// The process-wide registries of trusted plugins and built-in resolvers. Registrations run from
// start-up constructors before main; the first registration of an id (per callback kind) wins and
// every refusal is silent.
#include <utility>

#include "mods/mod_packages_internal.h"
#include "mods/mod_resolution.h"
#include "mods/mod_runtime.h"

namespace FerruleV4 {

namespace {

using Callback = void (*)();

// Stores one kind of callback for a valid id unless that kind is already set.
bool register_plugin(const std::string &id, Callback callback, Callback RegisteredPlugin::*kind) {
  if (!valid_id(id) || !callback) return false;
  Callback &slot = registered_plugins()[id].*kind;
  if (slot) return false;
  slot = callback;
  return true;
}

void invoke(const std::string &id, Callback RegisteredPlugin::*kind) {
  const auto &plugins = registered_plugins();
  const auto it = plugins.find(id);
  if (it != plugins.end() && it->second.*kind) (it->second.*kind)();
}

}  // namespace

std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

std::map<std::string, ModBuiltinResolver> &builtin_resolvers() {
  static std::map<std::string, ModBuiltinResolver> resolvers;
  return resolvers;
}

bool mod_register_activation_plugin(const std::string &id, void (*callback)()) {
  return register_plugin(id, callback, &RegisteredPlugin::activate);
}

bool mod_register_vblank_plugin(const std::string &id, void (*callback)()) {
  return register_plugin(id, callback, &RegisteredPlugin::vblank);
}

bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver) {
  if (!valid_id(id) || !resolver) return false;
  return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

bool mod_plugin_registered(const std::string &id) {
  const auto &plugins = registered_plugins();
  const auto it = plugins.find(id);
  return it != plugins.end() && (it->second.activate || it->second.vblank);
}

void mod_invoke_activation_plugin(const std::string &id) { invoke(id, &RegisteredPlugin::activate); }

void mod_invoke_vblank_plugin(const std::string &id) { invoke(id, &RegisteredPlugin::vblank); }

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

}  // namespace FerruleV4

extern "C" int psx_mod_register_activation_plugin(const char *id, void (*callback)(void)) {
  return id && FerruleV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char *id, void (*callback)(void)) {
  return id && FerruleV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
