// The process-wide registries of trusted plugins and built-in resolvers.
#include <utility>

#include "mods/mod_resolution.h"

namespace FerruleV4 {

std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> plugins;
  return plugins;
}

std::map<std::string, ModBuiltinResolver> &builtin_resolvers() {
  static std::map<std::string, ModBuiltinResolver> resolvers;
  return resolvers;
}

void mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver resolver) {
  builtin_resolvers()[id] = std::move(resolver);
}

}  // namespace FerruleV4
