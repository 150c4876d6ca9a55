// Selections and effective values: which installed version a selection uses, and what it makes of
// a feature's state, an option's value and a resource's path, the manifest's defaults filling in.
#include "mods/mod_packages_internal.h"

namespace FerruleV4 {

namespace {

// Null means the user has stored nothing for the feature. That differs from an entry that is not
// explicit, which can hold option values or paths without deciding the on/off state.
const ModFeatureSelection *feature_entry(const ModSelection &selection, std::string_view feature_id) {
  const auto it = selection.features.find(std::string(feature_id));
  return it == selection.features.end() ? nullptr : &it->second;
}

}  // namespace

const ModSelection &stored_or_default(const std::map<std::string, ModSelection> &selections,
                                      const std::string &package_id) {
  // Static so that a reference can be returned for a package without a stored selection. The
  // lookup never inserts, so merely asking leaves no entry behind.
  static const ModSelection kDefault;
  const auto it = selections.find(package_id);
  return it == selections.end() ? kDefault : it->second;
}

bool is_legacy_package(const ModPackage &package) {
  return package.features.size() == 1 && package.features.front().implicit;
}

const ModPackage *find_selected(const ModPackageManager::InstalledMap &installed, const std::string &package_id,
                                const ModSelection &selection) {
  const auto package = installed.find(package_id);
  if (package == installed.end() || package->second.empty()) return nullptr;
  const auto &versions = package->second;
  // A named version is taken exactly or not at all: if it is gone the result is null, with no
  // fallback to another installed version.
  if (!selection.version.empty()) {
    const auto exact = versions.find(selection.version);
    return exact == versions.end() ? nullptr : &exact->second;
  }
  // Without a named version the highest one wins, compared as versions and not as text: 1.10.0
  // beats 1.9.0 although it sorts lower as a string. A tie keeps the one found first.
  const ModPackage *best = nullptr;
  for (const auto &[version, p] : versions)
    if (!best || compare_semver(version, best->version) > 0) best = &p;
  return best;
}

bool is_feature_enabled(const ModPackage &, const ModSelection &selection, const ModFeature &feature) {
  // An implicit feature has no entry of its own; the package's flag decides.
  if (feature.implicit) return selection.enabled;
  const ModFeatureSelection *entry = feature_entry(selection, feature.id);
  // An entry alone is not a decision. Setting an option on a feature that is on by default creates
  // one, and the feature must still follow the manifest until the user switches it.
  if (entry && entry->is_explicit) return entry->enabled;
  return feature.default_enabled;
}

// A package without features is never enabled by this rule.
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection) {
  for (const ModFeature &f : package.features)
    if (is_feature_enabled(package, selection, f)) return true;
  return false;
}

std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   std::string_view feature_id, std::string_view option_id) {
  if (const ModFeature *feature = find_feature(package, feature_id)) {
    const std::map<std::string, std::string> *values = nullptr;
    // Implicit features keep their values package-wide, declared ones in their own entry. Without
    // an entry the pointer stays null and the default applies.
    if (feature->implicit) values = &selection.values;
    else if (const ModFeatureSelection *entry = feature_entry(selection, feature_id)) values = &entry->values;
    if (values) {
      const auto it = values->find(std::string(option_id));
      // A stored value wins even when it is empty; only a missing key leads on to the default.
      if (it != values->end()) return it->second;
    }
  }
  if (const ModOption *option = find_option(package, feature_id, option_id)) return option->default_value;
  // Reached for an option the package does not have, so an empty result can mean either an unknown
  // option or an empty default.
  return {};
}

std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              std::string_view feature_id, std::string_view resource_id) {
  const ModFeature *feature = find_feature(package, feature_id);
  // Resources have no manifest default and no package-wide storage, so every gap on the way down
  // gives an empty path.
  if (!feature || feature->implicit) return {};
  const ModFeatureSelection *entry = feature_entry(selection, feature_id);
  if (!entry) return {};
  const auto it = entry->resources.find(std::string(resource_id));
  if (it == entry->resources.end()) return {};
  return std::filesystem::path(it->second);
}

bool conditions_match(const ModPackage &package, const ModSelection &selection, std::string_view feature_id,
                      const std::map<std::string, std::string> &conditions) {
  // All conditions must hold, so an empty map matches. Values are compared as text, defaults
  // included: a condition of "true" holds for an untouched option whose default is "true".
  for (const auto &[option_id, required] : conditions)
    if (effective_option_value(package, selection, feature_id, option_id) != required) return false;
  return true;
}

// ---- Queries of the manager ----

const ModPackage *ModPackageManager::selected_package(const std::string &package_id) const {
  // The usual entry point: stored selection or default first, then the version it leads to. The
  // pointer goes into the installed map and ends with that entry.
  return find_selected(installed, package_id, stored_or_default(selections, package_id));
}

const ModFeature *ModPackageManager::selected_feature(const std::string &package_id,
                                                      const std::string &feature_id) const {
  const ModPackage *package = selected_package(package_id);
  return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string &package_id, const std::string &feature_id) const {
  const ModPackage *package = selected_package(package_id);
  // A null package is passed over here, so an unknown package and an unknown feature both come out
  // as not enabled.
  const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
  return feature && is_feature_enabled(*package, stored_or_default(selections, package_id), *feature);
}

std::string ModPackageManager::feature_option_value(const std::string &package_id, const std::string &feature_id,
                                                    const std::string &option_id) const {
  const ModPackage *package = selected_package(package_id);
  if (!package) return {};
  // The package and the selection are fetched by the same id; the helper relies on them belonging
  // together.
  return effective_option_value(*package, stored_or_default(selections, package_id), feature_id, option_id);
}

std::filesystem::path ModPackageManager::feature_resource_path(const std::string &package_id,
                                                               const std::string &feature_id,
                                                               const std::string &resource_id) const {
  const ModPackage *package = selected_package(package_id);
  if (!package) return {};
  return effective_resource_path(*package, stored_or_default(selections, package_id), feature_id, resource_id);
}

}  // namespace FerruleV4
