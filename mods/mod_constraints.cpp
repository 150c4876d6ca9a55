// Constraints against a selection, worded for the user, and the two corrections of a selection:
// enabling what an enabled feature requires, and disabling what lost its requirement.
#include "mods/mod_packages_internal.h"

namespace FerruleV4 {

namespace {

// Both corrections write through here, so a feature they switch is recorded as an explicit choice,
// just as a user's would be. An absent entry is created first; the returned reference lets the
// caller add option values to it.
ModFeatureSelection &set_explicit(ModSelection &selection, const std::string &feature_id, bool enabled) {
  ModFeatureSelection &entry = selection.features[feature_id];
  entry.enabled = enabled;
  entry.is_explicit = true;
  return entry;
}

// The feature is checked first, then the option if one is named. Messages use the display name or
// label, and fall back to the raw id when that is empty or the lookup finds nothing.
bool requires_feature_satisfied(const ModPackage &package, const ModSelection &selection,
                                const ModConstraint &constraint, std::string *error) {
  const ModFeature *required = find_feature(package, constraint.requires_feature);
  const std::string label = required && !required->name.empty() ? required->name : constraint.requires_feature;
  // A required feature the package does not declare fails with the same wording as one that is
  // merely off.
  if (!required || !is_feature_enabled(package, selection, *required)) {
    if (error) *error = "requires " + label + " to be enabled";
    return false;
  }
  if (constraint.requires_option.empty()) return true;
  if (effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
      constraint.requires_value)
    return true;
  if (error) {
    const ModOption *option = find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string option_label = option && !option->label.empty() ? option->label : constraint.requires_option;
    *error = "requires " + label + " " + option_label + " = " + constraint.requires_value;
  }
  return false;
}

}  // namespace

// A constraint binds only while its owner is enabled; an unknown or disabled owner counts as
// satisfied. The error pointer may be null.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *error) {
  const ModFeature *owner = find_feature(package, constraint.feature);
  if (!owner || !is_feature_enabled(package, selection, *owner)) return true;
  switch (constraint.kind) {
    case ModConstraintKind::ordered_integer: {
      const ModValueSource values = [&](const std::string &option_id) {
        return effective_option_value(package, selection, constraint.feature, option_id);
      };
      return constraint_satisfied(package, constraint, values, error);
    }
    case ModConstraintKind::requires_feature:
      return requires_feature_satisfied(package, selection, constraint, error);
  }
  if (error) *error = "unsupported constraint kind";
  return false;
}

// Stops at the first failure in declaration order. failed_feature and error are written only then,
// so on success they keep what they held.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string &failed_feature, std::string &error) {
  for (const ModConstraint &constraint : package.constraints) {
    std::string why;
    if (!runtime_constraint_satisfied(package, selection, constraint, &why)) {
      failed_feature = constraint.feature;
      error = std::move(why);
      return false;
    }
  }
  return true;
}

// Walks the requirements depth first. With A needing B and B needing C, a call for A enables B,
// then C; A itself is left to the caller. Entries set before a failure stay set.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature_id,
                                std::set<std::string> &in_progress, std::string *error) {
  // A chain that leads back to a feature being applied ends here.
  if (!in_progress.insert(feature_id).second) return true;
  for (const ModConstraint &constraint : package.constraints) {
    if (constraint.kind != ModConstraintKind::requires_feature || constraint.feature != feature_id) continue;
    const ModFeature *required = find_feature(package, constraint.requires_feature);
    if (!required || required->implicit) {
      if (error) *error = feature_id + ": has an invalid feature requirement";
      // The id leaves the set on each return, so in_progress holds just the current path and a
      // feature reached by two branches is applied for both.
      in_progress.erase(feature_id);
      return false;
    }
    ModFeatureSelection &entry = set_explicit(selection, constraint.requires_feature, true);
    // This overwrites the value the user had chosen, because the requirement holds only with this
    // one.
    if (!constraint.requires_option.empty()) entry.values[constraint.requires_option] = constraint.requires_value;
    if (!apply_feature_requirements(package, selection, constraint.requires_feature, in_progress, error)) {
      in_progress.erase(feature_id);
      return false;
    }
  }
  in_progress.erase(feature_id);
  return true;
}

// Repeats until a pass changes nothing, since turning one feature off can break another already
// checked. With A needing B listed before B needing C, and C off, pass one disables B, pass two A,
// and pass three ends it.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection) {
  if (package.constraints.empty()) return;
  // Each pass only turns features off, so the passes end.
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModConstraint &constraint : package.constraints) {
      // A broken integer order is not cured here; it is left for package_constraints_satisfied to
      // report.
      if (constraint.kind != ModConstraintKind::requires_feature) continue;
      const ModFeature *owner = find_feature(package, constraint.feature);
      if (!owner || owner->implicit || !is_feature_enabled(package, selection, *owner)) continue;
      if (runtime_constraint_satisfied(package, selection, constraint)) continue;
      set_explicit(selection, constraint.feature, false);
      changed = true;
    }
  }
}

}  // namespace FerruleV4
