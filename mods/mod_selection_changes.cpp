// The user's selection changes, each checked against the version in use. Feature changes are
// built on a copy of the package's selection, corrected, checked against every constraint and
// stored whole; a refusal changes nothing. Removing a version deletes its folder.
#include <system_error>

#include "config/config_internal.h"
#include "mods/mod_packages_internal.h"

namespace FerruleV4 {

namespace fs = std::filesystem;

namespace {

bool fail(std::string *error, std::string message) {
  // The caller may pass no string when it needs only the result. Returning false here lets each
  // refusal be a single return statement.
  if (error) *error = std::move(message);
  return false;
}

const ModResource *find_resource(const ModPackage &package, std::string_view feature_id,
                                 std::string_view resource_id) {
  // An id is unique only within its feature, so both parts are compared.
  for (const ModResource &r : package.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

// A declared feature of the package other than the implicit one.
const ModFeature *declared_feature(const ModPackage *package, std::string_view feature_id) {
  // Null in, null out: callers can pass selected_package's result unchecked and report one error
  // for a missing package, feature or version.
  const ModFeature *feature = package ? find_feature(*package, feature_id) : nullptr;
  return feature && !feature->implicit ? feature : nullptr;
}

// The candidate replaces the stored selection when every constraint of the package holds.
bool store_checked(std::map<std::string, ModSelection> &selections, const std::string &package_id,
                   const std::string &feature_id, const ModPackage &package, ModSelection &&candidate,
                   std::string *error) {
  // The check names the feature at fault when it can; with an empty name the message falls back to
  // the feature the user was changing.
  std::string failed_feature, why;
  if (!package_constraints_satisfied(package, candidate, failed_feature, why))
    return fail(error, package_id + "/" + (failed_feature.empty() ? feature_id : failed_feature) + ": " + why);
  // The only write, made after the check has passed, so a refusal leaves the stored selection as
  // it was. The package lives in the installed map and is not touched by it.
  selections[package_id] = std::move(candidate);
  return true;
}

}  // namespace

bool ModPackageManager::set_enabled(const std::string &package_id, bool enabled, std::string *error) {
  // Checked separately so the user learns whether the package is absent or only its chosen
  // version.
  if (!installed.count(package_id)) return fail(error, "package is not installed");
  const ModPackage *package = selected_package(package_id);
  if (!package) return fail(error, "package/version is not installed");
  if (!is_legacy_package(*package)) return fail(error, "feature-style packages must be enabled per feature");
  // Creates the selection on first use. An empty version in a new entry means the highest
  // installed one.
  selections[package_id].enabled = enabled;
  return true;
}

bool ModPackageManager::select_version(const std::string &package_id, const std::string &version,
                                       std::string *error) {
  const auto package = installed.find(package_id);
  // Looks in the installed map and not at the version in use, so a selection that points to a
  // vanished version can be moved to another.
  if (package == installed.end() || !package->second.count(version))
    return fail(error, "package version is not installed");
  // Only the version changes. Stored feature states, values and paths stay, and are read against
  // the new version from now on.
  selections[package_id].version = version;
  return true;
}

bool ModPackageManager::set_option(const std::string &package_id, const std::string &option_id,
                                   const std::string &value, std::string *error) {
  const ModPackage *package = selected_package(package_id);
  if (!package) return fail(error, "package/version is not installed");
  if (!is_legacy_package(*package)) return fail(error, "feature-style package options must name a feature");
  // The options of such a package are looked up under the feature id "legacy".
  const ModOption *option = find_option(*package, "legacy", option_id);
  if (!option) return fail(error, "unknown package option");
  // The value is checked before anything is written, so an invalid one does not even create a
  // selection entry.
  if (!valid_option_value(*option, value)) return fail(error, "invalid option value");
  selections[package_id].values[option_id] = value;
  return true;
}

bool ModPackageManager::set_feature_enabled(const std::string &package_id, const std::string &feature_id,
                                            bool enabled, std::string *error) {
  const ModPackage *package = selected_package(package_id);
  if (!declared_feature(package, feature_id)) return fail(error, "unknown package feature");
  // A copy, since the steps below may alter several features and any of them may still refuse.
  ModSelection candidate = stored_or_default(selections, package_id);
  if (enabled) {
    std::set<std::string> in_progress;
    // Runs before the feature itself is switched on, so a requirement that cannot be met ends the
    // change with its own error text.
    if (!apply_feature_requirements(*package, candidate, feature_id, in_progress, error)) return false;
  }
  ModFeatureSelection &entry = candidate.features[feature_id];
  entry.enabled = enabled;
  // From here on the user's choice outranks the manifest: switching off a feature that is on by
  // default would otherwise have no effect.
  entry.is_explicit = true;
  // Comes after the flag is cleared, because the cascade has to see the feature as already off.
  if (!enabled) cascade_unsatisfied_feature_requirements(*package, candidate);
  return store_checked(selections, package_id, feature_id, *package, std::move(candidate), error);
}

bool ModPackageManager::set_feature_option(const std::string &package_id, const std::string &feature_id,
                                           const std::string &option_id, const std::string &value,
                                           std::string *error) {
  const ModPackage *package = selected_package(package_id);
  // The option is searched only under a declared feature, so an implicit feature ends in the same
  // error as an unknown option.
  const ModOption *option = declared_feature(package, feature_id) ? find_option(*package, feature_id, option_id) : nullptr;
  if (!option) return fail(error, "unknown feature option");
  if (!valid_option_value(*option, value)) return fail(error, "invalid feature option value");
  ModSelection candidate = stored_or_default(selections, package_id);
  candidate.features[feature_id].values[option_id] = value;  // a new entry stays not explicit
  // Conditions compare option values, so a new value can change which ones hold; the candidate is
  // corrected before it is checked.
  cascade_unsatisfied_feature_requirements(*package, candidate);
  return store_checked(selections, package_id, feature_id, *package, std::move(candidate), error);
}

bool ModPackageManager::set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                                  const std::string &resource_id, const fs::path &path,
                                                  std::string *error) {
  const ModPackage *package = selected_package(package_id);
  const ModResource *resource =
      declared_feature(package, feature_id) ? find_resource(*package, feature_id, resource_id) : nullptr;
  if (!resource) return fail(error, "unknown feature resource");
  // An empty path is how the lookup says that nothing is selected, so it cannot be stored as a
  // choice; a path can be replaced but not cleared here.
  if (path.empty()) return fail(error, "resource path is empty");
  // The state file is TOML, which holds UTF-8 text only.
  const std::string text = path.string();
  if (!valid_utf8(text)) return fail(error, "selected resource path is not valid UTF-8");
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // The same format rule as in the launcher's resource row, so a path accepted here shows as valid
  // there while it exists.
  if (resource->format == "directory" || resource->format == "folder") {
    if (ec || !fs::is_directory(status)) return fail(error, "selected resource path is not a directory");
  } else if (ec || !fs::is_regular_file(status)) {
    return fail(error, "selected resource path is not a file");
  }
  // Written directly, as nothing before this line has changed the store. Missing entries are
  // created on the way, and the feature's on/off state is not touched.
  selections[package_id].features[feature_id].resources[resource_id] = text;
  return true;
}

bool ModPackageManager::remove_version(const std::string &package_id, const std::string &version,
                                       std::string *error) {
  const ModPackage *in_use = selected_package(package_id);
  // Only the version in use is protected, and only while a feature is on: with 2.0.0 in use and
  // enabled, 1.0.0 may still go unless another package needs it.
  if (in_use && in_use->version == version && has_enabled_feature(*in_use, stored_or_default(selections, package_id)))
    return fail(error, "cannot remove an active package version");
  for (const auto &[other_id, versions] : installed) {
    if (other_id == package_id) continue;
    const ModSelection &other_selection = stored_or_default(selections, other_id);
    const ModPackage *other = find_selected(installed, other_id, other_selection);
    // Packages that are switched off, or whose selected version is missing, do not hold back a
    // removal.
    if (!other || !has_enabled_feature(*other, other_selection)) continue;
    for (const ModRequirement &dependency : other->dependencies)
      if (dependency.id == package_id && version_satisfies(version, dependency.version))
        return fail(error, "cannot remove a version required by " + other_id);
  }
  const auto package = installed.find(package_id);
  if (package == installed.end()) return fail(error, "package version is not installed");
  const auto entry = package->second.find(version);
  if (entry == package->second.end()) return fail(error, "package version is not installed");
  // A linked version folder loses the link; its target stays.
  std::error_code ec;
  // The folder goes before the map entry, so a failed deletion leaves the version listed and the
  // removal can be tried again.
  fs::remove_all(entry->second.directory, ec);
  if (ec) return fail(error, "cannot remove package version: " + ec.message());
  package->second.erase(entry);
  // The package leaves the map with its last version, so it no longer counts as installed. Its
  // stored selection is not erased.
  if (package->second.empty()) installed.erase(package);
  return true;
}

}  // namespace FerruleV4
