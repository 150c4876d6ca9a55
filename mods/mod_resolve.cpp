// Resolution of the selections into one plan: the active set, the package checks, the dependency
// order, the gates and the canonical text behind the fingerprint.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>

#include "mods/mod_packages_internal.h"
#include "mods/mod_resolve_internal.h"

namespace FerruleV4 {

// Turns the stored selections into one plan: resolve gathers the active packages, checks each
// against the others, orders them by dependency, lets them contribute, then runs the plan-wide
// conflict checks. Errors collect in plan.errors, and two gates test it: one before contributions,
// one after the conflict checks. A failed plan keeps its errors but loses its contents, and a plan
// that passes gets a fingerprint over its canonical text. The order of packages matters beyond the
// text, because the conflict checks favour entries that were added earlier.
const char *write_target_name(ModPatchTarget target) {
  if (target == ModPatchTarget::main_exe) return "main_exe";
  if (target == ModPatchTarget::disc_raw) return "disc_raw";
  return "disc_user";
}

std::string hex_bytes(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string t;
  t.reserve(bytes.size() * 2);
  // The high nibble goes first, so the byte 0x3f becomes "3f" and the text reads in memory order.
  for (uint8_t b : bytes) {
    t += digits[b >> 4];
    t += digits[b & 15];
  }
  return t;
}

namespace {

std::string hex(uint64_t value) {
  // A 64-bit value needs at most 16 digits and the terminator, so 24 bytes cannot truncate. The
  // text has no "0x" and no padding: 256 gives "100".
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIx64, value);
  return buf;
}

// Step 1: the chosen version of every selected package that targets this game and image.
ModActiveSet active_set(const ModPackageManager &m, const std::string &game_id, const std::string &exe_sha256,
                        const std::string &disc_sha256, std::vector<std::string> &errors) {
  static const ModSelection empty;
  ModActiveSet active;
  for (const auto &[id, versions] : m.installed) {
    // Whether a selection is stored is tracked apart from its content, since a package without one
    // falls back to an empty selection and must not raise an error when no version is found for
    // it.
    const auto stored = m.selections.find(id);
    const ModSelection &selection = stored != m.selections.end() ? stored->second : empty;
    const ModPackage *package = find_selected(m.installed, id, selection);
    if (!package) {
      if (stored != m.selections.end()) errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    // A package with nothing enabled is skipped before the target test, so an installed but unused
    // package for another game causes no error.
    if (!has_enabled_feature(*package, selection)) continue;
    // One matching target is enough. Within a target, "*" accepts any game and an empty hash
    // accepts any image, while a package with no targets matches nothing and is reported.
    const bool matches = std::any_of(package->targets.begin(), package->targets.end(), [&](const ModTarget &t) {
      return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
             (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
    });
    if (matches) active.emplace(id, package);
    else errors.push_back("package does not target this game/image: " + id);
  }
  return active;
}

// Step 2: dependencies, conflicts, constraints, stored values and the built-in resolver.
void check_package(const ModPackage &p, const ModSelection &selection, bool stored, const ModActiveSet &active,
                   std::vector<std::string> &errors) {
  // The lookup is in the active set, so a dependency that is installed but disabled, or that
  // targets another game, counts as missing.
  for (const ModRequirement &dep : p.dependencies) {
    const auto it = active.find(dep.id);
    if (it == active.end()) errors.push_back(p.id + " requires enabled package " + dep.id);
    else if (!version_satisfies(it->second->version, dep.version))
      errors.push_back(p.id + " requires " + dep.id + " " + dep.version);
  }
  // Each active package is checked in turn, so a conflict listed by just one of the two is still
  // found.
  for (const std::string &other : p.conflicts)
    if (active.count(other)) errors.push_back(p.id + " conflicts with " + other);
  std::string failed_feature, message;
  if (!package_constraints_satisfied(p, selection, failed_feature, message))
    errors.push_back(p.id + "/" + failed_feature + ": " + message);
  // Without a stored selection there are no stored values to validate. Values of disabled features
  // are skipped too, so a stale one does not block the plan.
  if (stored) {
    for (const ModOption &option : p.options) {
      const ModFeature *feature = find_feature(p, option.feature);
      if (!feature || !is_feature_enabled(p, selection, *feature)) continue;
      const std::map<std::string, std::string> *values = nullptr;
      // An implicit feature keeps its values directly on the selection; other features have their
      // own entry, which may be absent.
      if (feature->implicit) values = &selection.values;
      else if (const auto f = selection.features.find(option.feature); f != selection.features.end())
        values = &f->second.values;
      if (!values) continue;
      const auto v = values->find(option.id);
      if (v != values->end() && !valid_option_value(option, v->second))
        errors.push_back(p.id + "/" + option.feature + ": invalid value for " + option.id);
    }
  }
  // rfind with position 0 is a prefix test, and 8 is the length of "builtin:", so "builtin:abc"
  // looks up "abc".
  if (p.resolver.rfind("builtin:", 0) == 0) {
    const std::string rest = p.resolver.substr(8);
    if (!builtin_resolvers().count(rest)) errors.push_back(p.id + ": built-in resolver is unavailable: " + rest);
  }
}

// Step 3: post-order over the dependencies, each list byte-wise sorted.
std::vector<const ModPackage *> dependency_order(const ModActiveSet &active, std::vector<std::string> &errors) {
  // in_progress marks the packages on the current recursion path. Meeting one again means a cycle,
  // whereas meeting a done one is a normal shared dependency.
  enum Visit { unvisited, in_progress, done };
  std::map<std::string, Visit> visits;
  std::vector<const ModPackage *> order;
  std::function<void(const std::string &)> visit = [&](const std::string &id) {
    Visit &state = visits[id];
    if (state == done) return;
    // Returning here ends the recursion. With a and b requiring each other, the walk from a
    // reaches a again and reports "a"; the error then makes resolve discard the order.
    if (state == in_progress) {
      errors.push_back("dependency cycle includes " + id);
      return;
    }
    state = in_progress;
    const ModPackage *p = active.at(id);
    std::vector<std::string> deps;
    // Inactive dependencies were already reported by check_package; leaving them out keeps
    // active.at from throwing.
    for (const ModRequirement &d : p->dependencies)
      if (active.count(d.id)) deps.push_back(d.id);
    // Sorting makes the order independent of how the package lists its dependencies: if a requires
    // c and b, the result is b, c, a.
    std::sort(deps.begin(), deps.end());
    for (const std::string &d : deps) visit(d);
    visits[id] = done;
    order.push_back(p);
  };
  for (const auto &entry : active) visit(entry.first);
  return order;
}

}  // namespace

// The fingerprint is taken over this text, so labels, separators and the order of entries are part
// of its format. Changing one gives a new fingerprint to plans that contain such entries.
std::string canonical_resolution(const std::vector<const ModPackage *> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc) {
  std::string t = "source_disc=" + source_disc + "\n";
  for (const ModPackage *p : packages) {
    const ModSelection &selection = stored_or_default(selections, p->id);
    t += p->id + "@" + p->version + "\n";
    // Disabled features and their effective option values are written as well, so a change to them
    // alters the fingerprint even when the writes stay the same.
    for (const ModFeature &f : p->features) {
      t += "feature:" + f.id + "=" + (is_feature_enabled(*p, selection, f) ? "enabled" : "disabled") + "\n";
      for (const ModOption &o : p->options)
        if (o.feature == f.id)
          t += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(*p, selection, f.id, o.id) + "\n";
    }
  }
  for (const ModResolution::Write &w : writes) {
    const std::string owner = ":" + w.package + ":" + w.feature + "\n";
    // A full write at 0x100 that turns 00 11 into 22 33 reads
    // "main_exe@100:0011>2233:package:feature".
    if (w.fields.empty()) {
      t += std::string(write_target_name(w.target)) + "@" + hex(w.offset) + ":" + hex_bytes(w.expected) + ">" +
           hex_bytes(w.replace) + owner;
    } else {
      t += std::string("sparse_") + write_target_name(w.target) + "@" + hex(w.offset) +
           ":guard=" + hex_bytes(w.expected) + ":owned=";
      // Field offsets are relative to the write's offset, and each field ends with a comma, the
      // last one included.
      for (const ModResolution::Write::Field &f : w.fields) t += hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
      t += owner;
    }
  }
  // The payload bytes are represented by their hash, which contribute_package has compared with
  // the file.
  for (const ModResolution::Overlay &o : overlays)
    t += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
         hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" + o.feature + "\n";
  for (const ModResolution::DerivedDisc &d : derived_discs)
    t += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
         d.output_sha256 + ":" + d.package + "\n";
  for (const ModResolution::Plugin &p : plugins) t += "plugin:" + p.id + ":" + p.package + ":" + p.feature + "\n";
  for (const ModResolution::Resource &r : resources) {
    // u8string yields UTF-8 in char8_t units, which do not convert to std::string implicitly,
    // hence the copy through iterators.
    const std::u8string path = r.path.u8string();
    t += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=" + std::string(path.begin(), path.end()) + "\n";
  }
  return t;
}

ModResolution ModPackageManager::resolve(const std::string &game_id, const std::string &exe_sha256,
                                         const std::string &disc_sha256) const {
  ModResolution plan;
  const ModActiveSet active = active_set(*this, game_id, exe_sha256, disc_sha256, plan.errors);
  // All packages are checked before giving up, so one call reports the problems of several
  // packages together.
  for (const auto &[id, package] : active) {
    const auto stored = selections.find(id);
    check_package(*package, stored_or_default(selections, id), stored != selections.end(), active, plan.errors);
  }
  plan.packages = dependency_order(active, plan.errors);
  // Contributions read files and run resolvers that rely on the checks above, so nothing is
  // contributed once an error exists.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }
  for (const ModPackage *package : plan.packages)
    contribute_package(*package, stored_or_default(selections, package->id), active, selections, plan);
  check_plan_conflicts(plan);
  // Conflict checks leave a partly filtered plan behind. Clearing every list keeps a caller from
  // applying half of it, while errors and diagnostics remain to explain the failure.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
    return plan;
  }
  plan.fingerprint = fingerprint_text(canonical_resolution(plan.packages, selections, plan.writes, plan.overlays,
                                                           plan.derived_discs, plan.plugins, plan.resources,
                                                           disc_sha256));
  plan.ok = true;
  return plan;
}

}  // namespace FerruleV4
