// The launcher's mod provider: one flat table over the runtime's package store. The read slots
// copy one row into the caller's record; the changing slots edit the store's selections, refresh
// the preview plan and keep the store's error text; the commits hand over to the runtime.
#include <cstring>
#include <iterator>
#include <system_error>

#include "mods/mod_packages_internal.h"
#include "mods/mod_runtime_internal.h"

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;

// The text up to its first NUL, cut to the array's N - 1 bytes, and a NUL.
template <size_t N>
void copy_text(char (&out)[N], const std::string &text) {
  // N comes from the array's type, so the bound cannot drift from the field's size and a bare
  // pointer does not compile. For a 4-byte field, "abcdef" gives n = 3 and is stored as "abc" with
  // its NUL.
  const size_t n = strnlen(text.c_str(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A char8_t source makes the path constructor read the bytes as UTF-8 on every platform, where
// plain char would mean the platform's own narrow encoding. The text must not be null; the slots
// check that first.
fs::path utf8_path(const char *text) { return fs::path(reinterpret_cast<const char8_t *>(text)); }

// The reverse of utf8_path: u8string yields char8_t units, which are copied one by one into the
// plain chars that copy_text takes.
std::string utf8_text(const fs::path &path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

// The selected version of an installed id; null for an id that is not installed or has none.
const ModPackage *selected(const char *package_id) {
  // A null id is answered here, so the slots can pass the launcher's pointer straight in.
  return package_id ? state().manager.selected_package(package_id) : nullptr;
}

// The index-th id of the installed map, walked from the nearer end.
const std::string *package_id_at(int index) {
  const ModPackageManager::InstalledMap &installed = state().manager.installed;
  if (index < 0 || size_t(index) >= installed.size()) return nullptr;
  // With 10 packages, index 8 has from_end 2 and is reached by two steps back from the end, while
  // index 3 has from_end 7 and takes three steps forward. A valid index gives a from_end of at
  // least 1, so end() itself is never dereferenced.
  const size_t from_end = installed.size() - size_t(index);
  const auto it = size_t(index) < from_end ? std::next(installed.begin(), index)
                                           : std::prev(installed.end(), std::ptrdiff_t(from_end));
  // The address of the map's own key: it holds only while that package stays in the installed map,
  // so use it before any change to the store.
  return &it->first;
}

void copy_links(LatticeLauncherCModAuthorLink (&out)[8], int &count, const ModPackage &p) {
  // Counts the links actually copied, not those in the manifest: a package with 11 links reports
  // 8, and the launcher can loop to this count without leaving the array.
  count = 0;
  for (const ModAuthorLink &link : p.author_links) {
    if (count == 8) break;
    copy_text(out[count].name, link.name);
    copy_text(out[count].url, link.url);
    ++count;
  }
}

// Expects the version in use: feature_enabled looks the feature up by id in the selected version,
// not in p.
bool package_enabled(const ModPackage &p) {
  for (const ModFeature &f : p.features)
    if (state().manager.feature_enabled(p.id, f.id)) return true;
  return false;
}

// How an option row reads its values: package-wide (the legacy values) or the feature's effective ones.
enum class ValueScope { package, feature };

std::string option_value(const ModPackage &p, const ModOption &o, ValueScope scope) {
  // Goes through the manager, which finds the stored value in the right place for implicit and
  // declared features alike and falls back to the default.
  if (scope == ValueScope::feature) return state().manager.feature_option_value(p.id, o.feature, o.id);
  // The package scope sees only the package-wide values. A value stored under a declared feature
  // does not show here; the row then carries the manifest's default.
  const ModSelection &s = stored_or_default(state().manager.selections, p.id);
  const auto it = s.values.find(o.id);
  return it != s.values.end() ? it->second : o.default_value;
}

void fill_option(LatticeLauncherCModOption *out, const ModPackage &p, const ModOption &o, ValueScope scope) {
  // Clearing the whole record first lets the later steps set only what applies: disabled stays 0
  // unless the condition below holds.
  std::memset(out, 0, sizeof *out);
  copy_text(out->id, o.id);
  copy_text(out->label, o.label);
  copy_text(out->description, o.description);
  copy_text(out->group, o.group);
  copy_text(out->value, option_value(p, o, scope));
  copy_text(out->default_value, o.default_value);
  out->type = int(o.type);
  out->min = o.min;
  out->max = o.max;
  out->step = o.step;
  out->choice_count = int(o.choices.size());
  // The option is greyed out while the option it names, in the same feature, reads "true". Both
  // are read in the same scope, so the row agrees with the value the launcher shows for that other
  // option.
  if (!o.disabled_by.empty())
    if (const ModOption *by = find_option(p, o.feature, o.disabled_by))
      out->disabled = option_value(p, *by, scope) == "true" ? 1 : 0;
}

bool fill_choice(LatticeLauncherCModChoice *out, const ModOption *o, int index) {
  // A null option is a normal case, as feature_choice_get passes on a failed lookup. A negative
  // index turns into a huge size_t and fails the same test.
  if (!o || size_t(index) >= o->choices.size()) return false;
  std::memset(out, 0, sizeof *out);
  copy_text(out->value, o->choices[size_t(index)].value);
  copy_text(out->label, o->choices[size_t(index)].label);
  return true;
}

// The index-th option or resource of one feature, in manifest order, and how many there are.
template <typename Row>
const Row *nth_of_feature(const std::vector<Row> &rows, const char *feature_id, int index) {
  // The index counts down only on rows of the feature, because the second test runs only when the
  // first holds. With index 1, the first matching row compares 1 with 0 and leaves 0, and the
  // second matching row is returned. Callers rule out negative indexes.
  for (const Row &r : rows)
    if (r.feature == feature_id && index-- == 0) return &r;
  return nullptr;
}
template <typename Row>
int count_of_feature(const std::vector<Row> &rows, const std::string &feature_id) {
  int n = 0;
  // The comparison adds 0 or 1. It uses the same test as nth_of_feature, so every index below this
  // count finds a row.
  for (const Row &r : rows) n += r.feature == feature_id;
  return n;
}

bool involves(const ModResolution::Diagnostic &d, const char *package_id, const char *feature_id) {
  // A diagnostic names two sides, and either may be the one asked about, so a conflict shows up
  // under both features.
  return (d.package == package_id && d.feature == feature_id) ||
         (d.other_package == package_id && d.other_feature == feature_id);
}

// ---- read slots ----

int package_count(void *) { return int(state().manager.installed.size()); }

int package_get(void *, int index, LatticeLauncherCModPackage *out) {
  // A null record skips the lookup, and the single test below then covers bad index, missing
  // record and missing version.
  const std::string *id = out ? package_id_at(index) : nullptr;
  // The index runs over installed ids, so a package whose selection names a version that is not
  // installed is counted by package_count but gives 0 here.
  const ModPackage *p = id ? state().manager.selected_package(*id) : nullptr;
  if (!p) return 0;
  // Written only once the row is known to exist, so a refusal leaves the caller's record as it
  // was.
  std::memset(out, 0, sizeof *out);
  copy_text(out->id, p->id);
  copy_text(out->version, p->version);
  copy_text(out->name, p->name);
  copy_text(out->author, p->author);
  copy_links(out->author_links, out->author_link_count, *p);
  copy_text(out->description, p->description);
  copy_text(out->license, p->license);
  copy_text(out->source_name, p->source_name);
  copy_text(out->source_url, p->source_url);
  out->enabled = package_enabled(*p) ? 1 : 0;
  // Counts the options of all features together, which is the range option_get's index runs over.
  out->option_count = int(p->options.size());
  out->inactive = out->enabled ? 0 : 1;
  return 1;
}

int option_get(void *, const char *package_id, int index, LatticeLauncherCModOption *out) {
  // The index is checked for its sign here, since the next line's cast to size_t relies on it
  // being non-negative.
  const ModPackage *p = out && index >= 0 ? selected(package_id) : nullptr;
  if (!p || size_t(index) >= p->options.size()) return 0;
  fill_option(out, *p, p->options[size_t(index)], ValueScope::package);
  return 1;
}

int choice_get(void *, const char *package_id, const char *option_id, int index, LatticeLauncherCModChoice *out) {
  const ModPackage *p = out && option_id && index >= 0 ? selected(package_id) : nullptr;
  if (!p) return 0;
  for (const ModOption &o : p->options)
    if (o.id == option_id) return fill_choice(out, &o, index) ? 1 : 0;
  return 0;
}

int version_count(void *, const char *package_id) {
  if (!package_id) return 0;
  // Reads the map directly instead of through the selection, so versions are still listed when the
  // selected one is missing.
  const auto it = state().manager.installed.find(package_id);
  return it == state().manager.installed.end() ? 0 : int(it->second.size());
}

int version_get(void *, const char *package_id, int index, LatticeLauncherCModVersion *out) {
  if (!out || !package_id || index < 0) return 0;
  const auto it = state().manager.installed.find(package_id);
  if (it == state().manager.installed.end() || size_t(index) >= it->second.size()) return 0;
  // Rows follow the map's key order, so an index means the same version until something is
  // installed or removed.
  auto version = it->second.begin();
  std::advance(version, index);
  std::memset(out, 0, sizeof *out);
  copy_text(out->version, version->first);
  const ModPackage *in_use = state().manager.selected_package(package_id);
  // At most one row is marked, namely the version the selection resolves to, whether it was named
  // or picked as the highest.
  out->selected = in_use && in_use->version == version->first ? 1 : 0;
  // Only the version in use, with at least one enabled feature, counts as active. With 1.0.0 and
  // 2.0.0 installed and 2.0.0 in use and enabled, the rows give 1 and 0.
  out->inactive = out->selected && package_enabled(*in_use) ? 0 : 1;
  return 1;
}

// The pointer looks into last_error itself, so the text must be copied before the next changing
// slot or commit replaces it.
const char *error_text(void *) { return state().last_error.c_str(); }

int feature_count(void *) {
  size_t n = 0;
  for (const auto &[id, versions] : state().manager.installed)
    if (const ModPackage *p = state().manager.selected_package(id)) n += p->features.size();
  return int(n);
}

int feature_get(void *, int index, LatticeLauncherCModFeature *out) {
  if (!out || index < 0) return 0;
  size_t rest = size_t(index);
  for (const auto &[id, versions] : state().manager.installed) {
    const ModPackage *p = state().manager.selected_package(id);
    if (!p) continue;
    // The flat index is used up package by package: with 2 features in the first package and 3 in
    // the second, index 3 leaves rest 1 after the first and lands on the second feature of the
    // second.
    if (rest >= p->features.size()) {
      rest -= p->features.size();
      continue;
    }
    const ModFeature &f = p->features[rest];
    std::memset(out, 0, sizeof *out);
    copy_text(out->feature_id, f.id);
    copy_text(out->package_id, p->id);
    copy_text(out->version, p->version);
    copy_text(out->package_name, p->name);
    copy_text(out->name, f.name);
    // A feature may name its own author; otherwise the package's stands in. The links always come
    // from the package.
    copy_text(out->author, f.author.empty() ? p->author : f.author);
    copy_links(out->author_links, out->author_link_count, *p);
    copy_text(out->description, f.description);
    copy_text(out->source_name, p->source_name);
    copy_text(out->source_url, p->source_url);
    copy_text(out->group, f.group);
    // Takes the first preview diagnostic that touches this feature as a summary; diagnostic_get
    // lists them all. The preview is read, not the active plan, so the row reflects the user's
    // latest choices.
    for (const ModResolution::Diagnostic &d : state().preview.diagnostics)
      if (involves(d, p->id.c_str(), f.id.c_str())) {
        copy_text(out->diagnostic, d.message);
        out->has_diagnostic = 1;
        break;
      }
    out->enabled = state().manager.feature_enabled(p->id, f.id) ? 1 : 0;
    out->option_count = count_of_feature(p->options, f.id);
    out->hidden = f.hidden ? 1 : 0;
    return 1;
  }
  return 0;
}

int feature_option_get(void *, const char *package_id, const char *feature_id, int index,
                       LatticeLauncherCModOption *out) {
  // All conditions fold into one null pointer: a bad argument, an unknown package and an index
  // past the feature's options end in the same 0.
  const ModPackage *p = out && feature_id && index >= 0 ? selected(package_id) : nullptr;
  const ModOption *o = p ? nth_of_feature(p->options, feature_id, index) : nullptr;
  if (!o) return 0;
  fill_option(out, *p, *o, ValueScope::feature);
  return 1;
}

int feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id, int index,
                       LatticeLauncherCModChoice *out) {
  const ModPackage *p = out && feature_id && option_id && index >= 0 ? selected(package_id) : nullptr;
  // find_option may return null for an unknown option, which fill_choice turns into 0.
  return p && fill_choice(out, find_option(*p, feature_id, option_id), index) ? 1 : 0;
}

int diagnostic_count(void *, const char *package_id, const char *feature_id) {
  if (!package_id || !feature_id) return 0;
  int n = 0;
  // Applies the same test to the same list as diagnostic_get, so the two agree as long as no
  // change renews the preview in between.
  for (const ModResolution::Diagnostic &d : state().preview.diagnostics) n += involves(d, package_id, feature_id);
  return n;
}

int diagnostic_get(void *, const char *package_id, const char *feature_id, int index,
                   LatticeLauncherCModDiagnostic *out) {
  if (!out || !package_id || !feature_id || index < 0) return 0;
  for (const ModResolution::Diagnostic &d : state().preview.diagnostics) {
    // Only diagnostics that involve the feature use up the index; the others fail the first test
    // before the decrement is reached.
    if (!involves(d, package_id, feature_id) || index-- != 0) continue;
    // The launcher wants the opposite side of the conflict. If A/x and B/y clash, asking for A/x
    // reports B/y, and asking for B/y reports A/x.
    const bool asked_first = d.package == package_id && d.feature == feature_id;
    std::memset(out, 0, sizeof *out);
    out->kind = 2;
    copy_text(out->resource, d.resource);
    copy_text(out->message, d.message);
    copy_text(out->other_package, asked_first ? d.other_package : d.package);
    copy_text(out->other_feature, asked_first ? d.other_feature : d.feature);
    return 1;
  }
  return 0;
}

int feature_resource_count(void *, const char *package_id, const char *feature_id) {
  const ModPackage *p = feature_id ? selected(package_id) : nullptr;
  // An unknown package simply has no resources; there is no separate error result.
  return p ? count_of_feature(p->resources, feature_id) : 0;
}

int feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                         LatticeLauncherCModResource *out) {
  const ModPackage *p = out && feature_id && index >= 0 ? selected(package_id) : nullptr;
  const ModResource *r = p ? nth_of_feature(p->resources, feature_id, index) : nullptr;
  if (!r) return 0;
  // Looked up by the row's own ids, so it reads the selection's entry for exactly this resource;
  // the path is empty while the user has picked none.
  const fs::path path = state().manager.feature_resource_path(p->id, r->feature, r->id);
  bool valid = false;
  if (!path.empty()) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // The format picks the test: both directory spellings need a directory, every other format a
    // regular file. The error_code overload keeps a failing lookup from throwing out of the slot,
    // and such a path counts as not valid.
    valid = !ec && (r->format == "directory" || r->format == "folder" ? fs::is_directory(status)
                                                                       : fs::is_regular_file(status));
  }
  std::memset(out, 0, sizeof *out);
  copy_text(out->id, r->id);
  copy_text(out->label, r->label);
  copy_text(out->description, r->description);
  copy_text(out->path, utf8_text(path));
  // A path of the wrong kind, such as a file where a directory is wanted, gets the same status as
  // one that does not exist.
  copy_text(out->status, valid ? "Selected" : path.empty() ? "Not selected" : "Selected path is missing");
  copy_text(out->file_patterns, r->file_patterns);
  copy_text(out->file_description, r->file_description);
  out->required = r->required ? 1 : 0;
  out->path_valid = valid ? 1 : 0;
  copy_text(out->format, r->format);
  return 1;
}

// ---- changing slots ----

// One change to the store: on success the preview is resolved again (only once a disc has been
// committed; before that it is an empty plan) and the error cleared; on failure the store's text
// is kept and the preview stays.
template <typename Change>
int mutate(Change &&change) {
  // All store edits from the launcher pass through here, so the preview and the error text cannot
  // fall out of step with the selections.
  RuntimeMods &m = state();
  std::string why;
  if (!change(m.manager, &why)) {
    m.last_error = why;
    return 0;
  }
  // Must come before resolve, which takes the game id and both hashes as its inputs.
  hash_disc_if_needed(m);
  store_plan(m.preview, m.source_disc.empty() ? ModResolution{}
                                              : m.manager.resolve(m.game_id, m.exe_sha256, m.disc_sha256));
  m.last_error.clear();
  return 1;
}

// The installed map was rebuilt or shrunk: no plan may keep pointers into it.
void forget_package_pointers(RuntimeMods &m) {
  // Must run after every change that can destroy ModPackage objects and before the plans are read
  // again. Only the package lists go; the plugins and resources of the active plan stay, so
  // run_plugins keeps its list.
  m.active.packages.clear();
  m.preview.packages.clear();
}

int install_package(void *, const char *archive) {
  if (!archive) return 0;
  return mutate([&](ModPackageManager &store, std::string *why) {
    std::string id, version;
    // Returns the id and version found in the archive, which the caller does not know beforehand
    // and the selection below needs.
    if (!store.install_archive(utf8_path(archive), &id, &version, why)) return false;
    // The result is held back instead of returned at once, because the pointers have to be dropped
    // even when the scan fails.
    const bool scanned = store.scan(why);
    forget_package_pointers(state());
    // The new version becomes the selected one only after a good scan, since select_version
    // refuses versions that are not in the installed map.
    return scanned && store.select_version(id, version, why);
  });
}

int remove_package(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  return mutate([&](ModPackageManager &store, std::string *why) {
    const bool removed = store.remove_version(package_id, version, why);
    // A refused removal leaves the map as it was, so the plans may keep their pointers.
    if (removed) forget_package_pointers(state());
    return removed;
  });
}

int enable_package(void *, const char *package_id, int enabled) {
  if (!package_id) return 0;
  // The store accepts this only for packages whose single feature is implicit; others get an error
  // and must use feature_enable.
  return mutate([&](ModPackageManager &store, std::string *why) { return store.set_enabled(package_id, enabled != 0, why); });
}

int select_package(void *, const char *package_id, const char *version) {
  if (!package_id || !version) return 0;
  return mutate([&](ModPackageManager &store, std::string *why) { return store.select_version(package_id, version, why); });
}

int set_option(void *, const char *package_id, const char *option_id, const char *value) {
  if (!package_id || !option_id || !value) return 0;
  return mutate(
      [&](ModPackageManager &store, std::string *why) { return store.set_option(package_id, option_id, value, why); });
}

// The implicit feature of a package without declared features stands for the whole package.
bool implicit_feature(const ModPackageManager &store, const char *package_id, const char *feature_id) {
  // Asks the version in use, so the answer can change when another version is selected.
  const ModFeature *f = store.selected_feature(package_id, feature_id);
  return f && f->implicit;
}

int feature_enable(void *, const char *package_id, const char *feature_id, int enabled) {
  if (!package_id || !feature_id) return 0;
  return mutate([&](ModPackageManager &store, std::string *why) {
    // An implicit feature keeps its state in the package's selection, and set_feature_enabled
    // would refuse it. The redirect lets the launcher treat both kinds of package as feature rows.
    if (implicit_feature(store, package_id, feature_id)) return store.set_enabled(package_id, enabled != 0, why);
    return store.set_feature_enabled(package_id, feature_id, enabled != 0, why);
  });
}

int feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                       const char *value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  return mutate([&](ModPackageManager &store, std::string *why) {
    // The same redirect for values: those of an implicit feature live package-wide, where
    // option_value's package scope reads them.
    if (implicit_feature(store, package_id, feature_id)) return store.set_option(package_id, option_id, value, why);
    return store.set_feature_option(package_id, feature_id, option_id, value, why);
  });
}

int feature_resource_set_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                              const char *path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  return mutate([&](ModPackageManager &store, std::string *why) {
    // There is no redirect for resources: the store refuses them for an implicit feature, whose
    // resource path is always empty.
    return store.set_feature_resource_path(package_id, feature_id, resource_id, utf8_path(path), why);
  });
}

int commit_disc(void *, const char *disc) {
  RuntimeMods &m = state();
  std::string why;
  // A null disc becomes an empty path. The commit does not pass through mutate, so the runtime's
  // text is copied to last_error here.
  if (!mod_runtime_commit(disc ? utf8_path(disc) : fs::path(), &why)) {
    m.last_error = why;
    return 0;
  }
  m.last_error.clear();
  return 1;
}

int commit_netplay(void *, const char *) {
  std::string ignored;
  // The text is dropped and last_error emptied, so this slot answers 1 whatever the runtime
  // reports.
  mod_runtime_clear_for_netplay(&ignored);
  state().last_error.clear();
  return 1;
}

// The context is null because each slot ignores its first argument and works on the one runtime
// state. The entries must keep the order of the struct's members, as C++ requires of designated
// initializers.
const LatticeLauncherCModProvider provider = {
    .context = nullptr,
    .package_count = package_count,
    .package_get = package_get,
    .option_get = option_get,
    .choice_get = choice_get,
    .version_count = version_count,
    .version_get = version_get,
    .install = install_package,
    .remove = remove_package,
    .enable = enable_package,
    .select = select_package,
    .set_option = set_option,
    .commit = commit_disc,
    .error = error_text,
    .feature_count = feature_count,
    .feature_get = feature_get,
    .feature_option_get = feature_option_get,
    .feature_choice_get = feature_choice_get,
    .feature_enable = feature_enable,
    .feature_set_option = feature_set_option,
    .diagnostic_count = diagnostic_count,
    .diagnostic_get = diagnostic_get,
    .package_extension = nullptr,  // the launcher's defaults
    .package_file_description = nullptr,
    .commit_netplay = commit_netplay,
    .feature_resource_count = feature_resource_count,
    .feature_resource_get = feature_resource_get,
    .feature_resource_set_path = feature_resource_set_path,
};

}  // namespace

// The table is a constant that lasts as long as the program, so the launcher may keep the pointer
// and must not free it.
const LatticeLauncherCModProvider *mod_runtime_launcher_provider() { return &provider; }

}  // namespace FerruleV4
