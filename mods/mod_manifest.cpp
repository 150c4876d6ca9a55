// The manifest reader: manifest.toml parsed whole, every key read in a fixed order and every rule
// checked, so that the first failing rule decides the message. Patches, overlays and the condition
// keys are in mod_manifest_patches.cpp.
#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "config/config_internal.h"
#include "mods/mod_manifest_internal.h"

namespace FerruleV4 {

// ---- Key readers ----

std::string required_text(const toml::value &table, const char *key) { return toml::find<std::string>(table, key); }

// Only an absent key takes the fallback. A key of another type throws, and the reader turns that
// into the error message; defaulted_text is the lenient counterpart.
std::string optional_text(const toml::value &table, const char *key, std::string fallback) {
  return table.contains(key) ? toml::find<std::string>(table, key) : fallback;
}

// A value of the wrong type counts as absent here: a resource with format = 3 is read as "file",
// with no message.
std::string defaulted_text(const toml::value &table, const char *key, std::string fallback) {
  if (!table.contains(key)) return fallback;
  const toml::value &v = table.at(key);
  return v.is_string() ? v.as_string() : fallback;
}

// A missing key and a value that is not an integer both throw, so callers need no check of their
// own.
int64_t required_integer(const toml::value &table, const char *key) { return toml::find<int64_t>(table, key); }

// Only a TOML integer counts; a float such as 2.0 gives the fallback.
int64_t defaulted_integer(const toml::value &table, const char *key, int64_t fallback) {
  if (!table.contains(key)) return fallback;
  const toml::value &v = table.at(key);
  return v.is_integer() ? v.as_integer() : fallback;
}

bool required_boolean(const toml::value &table, const char *key) { return toml::find<bool>(table, key); }

// A quoted "true" is a string, not a boolean, so it gives the fallback as well.
bool defaulted_boolean(const toml::value &table, const char *key, bool fallback) {
  if (!table.contains(key)) return fallback;
  const toml::value &v = table.at(key);
  return v.is_boolean() ? v.as_boolean() : fallback;
}

// Returns a reference, not a copy: into the table, or to the static empty array when the key is
// absent. The table must therefore outlive the result. A key that is present but not an array
// throws.
const toml::array &entries(const toml::value &table, const char *key) {
  static const toml::array kNone;
  return table.contains(key) ? toml::find(table, key).as_array() : kNone;
}

// Fails on the alphabetically smallest unknown key rather than the first one met, so the message
// does not depend on the table's iteration order.
void check_known_keys(const toml::value &table, std::initializer_list<std::string_view> known,
                      const std::string &prefix) {
  const std::string *first = nullptr;
  for (const auto &[key, value] : table.as_table()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    if (!first || key < *first) first = &key;
  }
  if (first) manifest_fail(prefix + *first);
}

// Upper-case digits are refused because digests are later compared as plain text, where a
// difference in case would be a mismatch.
bool valid_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

bool http_url(std::string_view url) { return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0; }

// Steps 2 to 4: the package keys in table order, then their checks.
void read_package_keys(const toml::value &root, const std::filesystem::path &manifest, ModPackage &p) {
  // Only read here; its range is checked after all package keys are read. A manifest with both a
  // missing name and an unsupported version is thus reported for the name.
  const int64_t format_version = required_integer(root, "format_version");
  p.id = required_text(root, "id");
  p.version = required_text(root, "version");
  p.name = required_text(root, "name");
  p.author = optional_text(root, "author");
  if (root.contains("author_link")) {
    std::unordered_set<std::string> names;
    for (const toml::value &e : entries(root, "author_link")) {
      ModAuthorLink link;
      link.name = required_text(e, "name");
      // The insert both tests and records the name, so the second link of the same name fails.
      if (link.name.empty() || !names.insert(link.name).second) manifest_fail("empty or duplicate author link name");
      link.url = required_text(e, "url");
      if (!http_url(link.url)) manifest_fail("author link URL must use http or https");
      p.author_links.push_back(std::move(link));
    }
  }
  p.description = optional_text(root, "description");
  p.license = optional_text(root, "license");
  p.source_name = optional_text(root, "source_name");
  p.source_url = optional_text(root, "source_url");
  if (!p.source_url.empty() && !http_url(p.source_url)) manifest_fail("source URL must use http or https");
  // A URL without a name gets a label to show; a name without a URL is kept as it is.
  if (p.source_name.empty() && !p.source_url.empty()) p.source_name = "Project page";
  p.resolver = optional_text(root, "resolver", "declarative");
  p.save_compatibility = optional_text(root, "save_compatibility", "shared");

  // Asset paths are joined to this folder, as read_derived_discs does, so it has to be set before
  // the later steps run.
  p.directory = manifest.parent_path();

  if (format_version < 1 || format_version > 5) manifest_fail("unsupported format_version");
  // The cast cannot lose anything, since the value is known to be 1 to 5.
  p.format_version = static_cast<int32_t>(format_version);
  if (!valid_id(p.id)) manifest_fail("invalid package id");
  if (!parse_semver(p.version).valid) manifest_fail("invalid semantic version");
  if (p.name.empty()) manifest_fail("package name is empty");
  if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0)
    manifest_fail("resolver must be declarative or builtin:<id>");
  if (p.save_compatibility != "shared" && p.save_compatibility != "isolated")
    manifest_fail("save_compatibility must be shared or isolated");
}

// Steps 5 to 7.
void read_targets_and_links(const toml::value &root, ModPackage &p) {
  for (const toml::value &e : entries(root, "target")) {
    ModTarget t;
    t.game_id = required_text(e, "game_id");
    t.exe_sha256 = optional_text(e, "exe_sha256");
    t.disc_sha256 = optional_text(e, "disc_sha256");
    if (t.game_id.empty()) manifest_fail("target game_id is empty");
    p.targets.push_back(std::move(t));
  }
  // Catches an absent target key as well as an empty array, as entries gives an empty list for
  // both.
  if (p.targets.empty()) manifest_fail("package has no [[target]] entries");

  for (const toml::value &e : entries(root, "dependency")) {
    ModRequirement r;
    r.id = required_text(e, "id");
    r.version = optional_text(e, "version", "*");
    if (!valid_id(r.id)) manifest_fail("invalid dependency id");
    p.dependencies.push_back(std::move(r));
  }

  // Unlike the tables around it this is a plain array of strings; an element of another type
  // throws.
  if (root.contains("conflicts")) p.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
  for (const std::string &id : p.conflicts)
    if (!valid_id(id)) manifest_fail("invalid conflict id");
}

// Step 8; true when the manifest declares features.
bool read_features(const toml::value &root, ManifestContext &c) {
  ModPackage &p = c.package;
  if (!root.contains("feature")) {
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = p.name;
    legacy.author = p.author;
    legacy.description = p.description;
    legacy.group = "General";
    legacy.implicit = true;
    // The index is registered before the push, when the size is still the position the feature
    // will take. An index stays valid when the vector grows, where a pointer would not.
    c.feature_at.emplace(legacy.id, p.features.size());
    p.features.push_back(std::move(legacy));
    return false;
  }
  for (const toml::value &e : entries(root, "feature")) {
    ModFeature f;
    f.id = required_text(e, "id");
    f.name = required_text(e, "name");
    f.author = optional_text(e, "author");
    f.description = optional_text(e, "description");
    f.group = optional_text(e, "group", "General");
    f.default_enabled = defaulted_boolean(e, "default_enabled", false);
    f.hidden = defaulted_boolean(e, "hidden", false);
    // emplace refuses an id already present, so one call both detects the duplicate and registers
    // the feature.
    if (!valid_id(f.id) || !c.feature_at.emplace(f.id, p.features.size()).second)
      manifest_fail("invalid or duplicate feature id");
    if (f.name.empty()) manifest_fail("feature name is empty");
    p.features.push_back(std::move(f));
  }
  // Reached with an empty feature array: the key is present, so no legacy feature was made.
  if (p.features.empty()) manifest_fail("package has no [[feature]] entries");
  return true;
}

// The owning feature of an option or resource: named in a feature-style package, else "legacy".
std::string entry_feature(const toml::value &e, const ManifestContext &c) {
  return c.feature_style ? required_text(e, "feature") : std::string("legacy");
}

// Needs o.type to be set. Whatever the type, the default is stored as text, the form in which
// values are compared later.
void read_option_type(const toml::value &e, ModOption &o) {
  if (o.type == ModOptionType::boolean) {
    // The default is the string "true" or "false"; without the key it is "false".
    o.default_value = defaulted_text(e, "default", "false");
    if (o.default_value != "true" && o.default_value != "false") manifest_fail("boolean default must be true or false");
  } else if (o.type == ModOptionType::choice) {
    o.default_value = required_text(e, "default");
    for (const toml::value &c : toml::find(e, "choice").as_array()) {
      ModChoice choice;
      choice.value = required_text(c, "value");
      choice.label = required_text(c, "label");
      o.choices.push_back(std::move(choice));
    }
    // An option with an empty choice list fails here too, because no default can match.
    const bool declared = std::any_of(o.choices.begin(), o.choices.end(),
                                      [&](const ModChoice &c) { return c.value == o.default_value; });
    if (!declared) manifest_fail("choice default is not declared");
  } else {
    const int64_t def = required_integer(e, "default");
    o.min = required_integer(e, "min");
    o.max = required_integer(e, "max");
    o.step = defaulted_integer(e, "step", 1);
    // The order of the tests matters: on_step_grid is called only once the step is at least 1 and
    // the default lies between min and max.
    if (o.max < o.min || o.step < 1 || def < o.min || def > o.max || !on_step_grid(def, o.min, o.step))
      manifest_fail("invalid integer bounds/default");
    // Writing the parsed number back gives one spelling: a default of 1_000 or 0x10 is stored as
    // "1000" or "16".
    o.default_value = std::to_string(def);
  }
}

// Step 9.
void read_options(const toml::value &root, ManifestContext &c) {
  ModPackage &p = c.package;
  for (const toml::value &e : entries(root, "option")) {
    ModOption o;
    o.feature = entry_feature(e, c);
    o.id = required_text(e, "id");
    o.label = required_text(e, "label");
    o.description = optional_text(e, "description");
    o.group = optional_text(e, "group", "General");
    o.disabled_by = optional_text(e, "disabled_by");
    const std::string type = required_text(e, "type");
    if (!c.feature(o.feature)) manifest_fail("option references unknown feature");
    // The key joins feature and option id, so two features may use the same option id. The newline
    // keeps the parts apart: without it "a" with "bc" and "ab" with "c" would collide.
    if (!valid_id(o.id) || !c.option_at.emplace(o.feature + '\n' + o.id, p.options.size()).second)
      manifest_fail("invalid or duplicate option id");
    if (type == "boolean") o.type = ModOptionType::boolean;
    else if (type == "choice") o.type = ModOptionType::choice;
    else if (type == "integer") o.type = ModOptionType::integer;
    else manifest_fail("unknown option type");
    read_option_type(e, o);
    p.options.push_back(std::move(o));
  }
  for (const ModOption &o : p.options) {
    if (o.disabled_by.empty()) continue;
    if (o.disabled_by == o.id) manifest_fail("option disabled_by references itself");
    // The lookup uses the option's own feature, so a boolean of the same id in another feature is
    // not found.
    const ModOption *by = c.option(o.feature, o.disabled_by);
    if (!by || by->type != ModOptionType::boolean)
      manifest_fail("option disabled_by must name a boolean option in the same feature");
  }
}

// Step 10.
void read_resources(const toml::value &root, ManifestContext &c) {
  if (!root.contains("resource")) return;
  ModPackage &p = c.package;
  // The key alone demands version 5, even when its array is empty.
  if (p.format_version < 5) manifest_fail("resources require format_version 5");
  std::unordered_set<std::string> taken;  // feature id, '\n', resource id
  for (const toml::value &e : entries(root, "resource")) {
    ModResource r;
    r.feature = entry_feature(e, c);
    r.id = required_text(e, "id");
    r.label = required_text(e, "label");
    r.description = defaulted_text(e, "description");
    r.file_patterns = defaulted_text(e, "file_patterns");
    r.file_description = defaulted_text(e, "file_description");
    r.format = defaulted_text(e, "format", "file");
    r.required = defaulted_boolean(e, "required", false);
    if (!c.feature(r.feature)) manifest_fail("resource references unknown feature");
    // Uniqueness is per feature, as with options, but in a set of its own: a resource may share
    // its id with an option.
    if (!valid_id(r.id) || !taken.insert(r.feature + '\n' + r.id).second) manifest_fail("invalid or duplicate resource id");
    if (r.label.empty()) manifest_fail("resource label is empty");
    // "folder" is accepted too and stored as written, so code that reads the format has to expect
    // both words for a directory.
    if (r.format != "file" && r.format != "directory" && r.format != "folder")
      manifest_fail("resource format must be file or directory");
    p.resources.push_back(std::move(r));
  }
}

// Needs k.feature, because the options are looked up in that feature. They are stored in the order
// listed, which is the order the constraint is about.
void read_ordered_integer(const toml::value &e, const ManifestContext &c, ModConstraint &k) {
  const ModPackage &p = c.package;
  const std::string direction = required_text(e, "direction");
  k.options = toml::find<std::vector<std::string>>(e, "options");
  if (direction == "nondecreasing") k.direction = ModConstraintDirection::nondecreasing;
  else if (direction == "nonincreasing") k.direction = ModConstraintDirection::nonincreasing;
  else manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
  // With fewer than two options there would be nothing to compare.
  if (k.options.size() < 2) manifest_fail("ordered_integer requires at least two options");
  std::unordered_set<std::string> seen;
  for (const std::string &id : k.options) {
    const ModOption *o = c.option(k.feature, id);
    if (!o || o->type != ModOptionType::integer) manifest_fail("ordered_integer must reference same-feature integer options");
    if (!seen.insert(id).second) manifest_fail("ordered_integer contains a duplicate option");
  }
  // The pointer is used without a null check because the loop above has shown that each listed id
  // names an option of this feature.
  const ModValueSource defaults = [&](const std::string &id) { return c.option(k.feature, id)->default_value; };
  std::string why;
  // The defaults must already satisfy the constraint, otherwise the package would be in conflict
  // before the user changed anything. This is the same check runtime_constraint_satisfied makes
  // with the selected values.
  if (!constraint_satisfied(p, k, defaults, &why)) manifest_fail("constraint defaults are invalid: " + why);
}

// The required feature may be declared anywhere in the manifest, since all features are read by
// now. Without an option the constraint asks only that the feature be enabled.
void read_requires_feature(const toml::value &e, const ManifestContext &c, ModConstraint &k) {
  const ModPackage &p = c.package;
  if (p.format_version < 4) manifest_fail("requires_feature constraints require format_version 4");
  k.requires_feature = required_text(e, "requires_feature");
  if (!c.feature(k.requires_feature)) manifest_fail("requires_feature references unknown feature");
  k.requires_option = defaulted_text(e, "requires_option");
  k.requires_value = defaulted_text(e, "requires_value");
  // Both or neither. A value that is not a string reads as empty, so requires_option = "mode" with
  // an unquoted requires_value = true fails here.
  if (k.requires_option.empty() != k.requires_value.empty())
    manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
  if (k.requires_option.empty()) return;
  const ModOption *o = c.option(k.requires_feature, k.requires_option);
  if (!o) manifest_fail("requires_feature references unknown option");
  // apply_feature_requirements writes this value into the selection without checking it, so an
  // invalid one has to be stopped here.
  if (!valid_option_value(*o, k.requires_value)) manifest_fail("requires_feature references invalid option value");
}

// Step 11.
void read_constraints(const toml::value &root, ManifestContext &c) {
  ModPackage &p = c.package;
  if (!root.contains("constraint")) return;
  if (p.format_version < 3) manifest_fail("constraints require format_version 3");
  for (const toml::value &e : entries(root, "constraint")) {
    ModConstraint k;
    k.feature = required_text(e, "feature");
    const std::string kind = required_text(e, "kind");
    if (!c.feature(k.feature)) manifest_fail("constraint references unknown feature");
    if (kind == "ordered_integer") {
      k.kind = ModConstraintKind::ordered_integer;
      read_ordered_integer(e, c, k);
    } else if (kind == "requires_feature") {
      k.kind = ModConstraintKind::requires_feature;
      read_requires_feature(e, c, k);
    } else {
      manifest_fail("unknown constraint kind");
    }
    // Declaration order is kept, and it decides which failure package_constraints_satisfied
    // reports first.
    p.constraints.push_back(std::move(k));
  }
}

// Step 14.
void read_plugins(const toml::value &root, ManifestContext &c) {
  if (!root.contains("plugin")) return;
  ModPackage &p = c.package;
  // The made-up legacy feature cannot own a plugin; the manifest has to declare its features.
  if (!c.feature_style) manifest_fail("plugins require explicit [[feature]] ownership");
  if (p.format_version < 5) manifest_fail("plugins require format_version 5");
  const toml::array &list = entries(root, "plugin");
  for (size_t i = 0; i < list.size(); ++i) {
    const toml::value &e = list[i];
    ModPlugin g;
    g.feature = required_text(e, "feature");
    if (!c.feature(g.feature)) manifest_fail("plugin references unknown feature");
    g.id = required_text(e, "id");
    if (!valid_id(g.id)) manifest_fail("invalid plugin id");
    // Without an order a plugin takes its position in the list, so the third gets 2. Explicit
    // orders are taken as they are, and may equal another plugin's.
    g.order = defaulted_integer(e, "order", static_cast<int64_t>(i));
    read_conditions(e, p, g.feature, g.conditions, "plugin");
    p.plugins.push_back(std::move(g));
  }
}

// Step 15.
void read_derived_discs(const toml::value &root, ManifestContext &c) {
  if (!root.contains("derived_disc")) return;
  ModPackage &p = c.package;
  // The reverse of the plugin rule: only a package without declared features may have these, and
  // their conditions are read for "legacy".
  if (c.feature_style)
    manifest_fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
  for (const toml::value &e : entries(root, "derived_disc")) {
    ModDerivedDisc d;
    d.kind = defaulted_text(e, "kind", "vcdiff");
    const std::string patch = required_text(e, "patch");
    d.patch_sha256 = required_text(e, "patch_sha256");
    d.output_size = required_integer(e, "output_size");
    d.output_sha256 = required_text(e, "output_sha256");
    if (d.kind != "vcdiff") manifest_fail("derived_disc kind must be vcdiff");
    // The name is checked before it is joined to the package folder below.
    if (!safe_archive_name(patch)) manifest_fail("derived_disc patch path is unsafe");
    if (!valid_sha256_text(d.patch_sha256) || !valid_sha256_text(d.output_sha256))
      manifest_fail("derived_disc hashes must be lowercase SHA-256");
    // TOML integers are signed, so zero and negative sizes are refused here, before the size is
    // compared with that of a real file.
    if (d.output_size < 1) manifest_fail("derived_disc output_size must be positive");
    read_conditions(e, p, "legacy", d.conditions, "derived_disc");
    if (!d.conditions.empty()) {
      // Copies the first condition, in the container's order, into the pair of fields; any further
      // ones are found only in conditions.
      d.when_option = d.conditions.begin()->first;
      d.when_value = d.conditions.begin()->second;
    }
    d.patch = p.directory / patch;
    std::error_code ec;
    // Only presence is checked while reading; the hash is compared when the disc is built. With
    // the error code, a path that cannot be examined counts as missing instead of throwing.
    if (!std::filesystem::is_regular_file(d.patch, ec)) manifest_fail("derived_disc patch asset is missing: " + patch);
    p.derived_discs.push_back(std::move(d));
  }
}

}  // namespace

// Rule failures travel as exceptions and end here as false with a message that starts with the
// manifest's path. The package is usable only on true: a parse failure leaves out untouched, while
// a failing rule leaves it partly filled.
bool ModPackageManager::read_manifest(const std::filesystem::path &manifest, ModPackage &out, std::string *error) {
  try {
    const toml::value root = parse_toml_file(manifest);
    out = ModPackage{};
    try {
      // The context works on out itself, so each step sees what the earlier ones stored there.
      ManifestContext context{out};
      read_package_keys(root, manifest, out);
      read_targets_and_links(root, out);
      // Has to be stored before the options are read, since entry_feature depends on it. Likewise
      // features come before whatever names them, and options before constraints.
      context.feature_style = read_features(root, context);
      read_options(root, context);
      read_resources(root, context);
      read_constraints(root, context);
      read_patches(root, context);
      read_overlays(root, context);
      read_plugins(root, context);
      read_derived_discs(root, context);
    } catch (const toml::type_error &e) {
      // Rethrown from inside the outer try, where root is still at hand to describe the error; the
      // outer handler then makes the message.
      throw described_type_error(root, e);
    }
  } catch (const std::exception &e) {
    if (error) *error = manifest.string() + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace FerruleV4
