// The package store: the manager's construction, its root and the scan of
// <root>/packages/<id>/<version>/manifest.toml into the installed map.
#include <system_error>
#include <utility>

#include "mods/mod_packages.h"

namespace FerruleV4 {

namespace fs = std::filesystem;

namespace {

// A folder, or a link to one. The listing gives the type; a link (or no type) is followed. A link
// whose target is gone is no folder; any other failure to query goes to ec.
bool is_folder(const fs::directory_entry &entry, std::error_code &ec) {
  std::error_code query;
  const bool folder = entry.is_directory(query);
  if (query && query != std::errc::no_such_file_or_directory) ec = query;
  return folder && !query;
}

// The next entry, unless an error is pending (a step that succeeds would clear it).
void step(fs::directory_iterator &it, std::error_code &ec) {
  if (!ec) it.increment(ec);
}

}  // namespace

ModPackageManager::ModPackageManager(fs::path root_folder) : root(std::move(root_folder)) {}

void ModPackageManager::set_root(fs::path root_folder) {
  root = std::move(root_folder);
  installed.clear();
  selections.clear();
}

bool ModPackageManager::scan(std::string *error) {
  installed.clear();
  const fs::path packages = root / "packages";
  std::error_code ec;  // shared by every listing, step and query below; the first error stops all
  const fs::file_status status = fs::status(packages, ec);
  if (ec || !fs::exists(status)) return true;  // nothing installed
  ec.clear();
  const fs::directory_iterator end;
  fs::directory_iterator ids(packages, ec);
  for (; !ec && ids != end; step(ids, ec)) {
    if (!is_folder(*ids, ec)) continue;
    const std::string id_name = ids->path().filename().string();
    fs::directory_iterator versions(ids->path(), ec);
    for (; !ec && versions != end; step(versions, ec)) {
      if (!is_folder(*versions, ec)) continue;
      const fs::path manifest = versions->path() / "manifest.toml";
      if (!fs::exists(manifest, ec)) continue;
      ModPackage package;
      std::string dropped;
      if (!read_manifest(manifest, package, &dropped)) continue;
      if (package.id != id_name || package.version != versions->path().filename().string()) {
        if (error) *error = "package path does not match manifest id/version: " + manifest.string();
        return false;
      }
      std::string id = package.id;
      std::string version = package.version;
      installed[std::move(id)][std::move(version)] = std::move(package);
    }
  }
  if (ec) {
    if (error) *error = "cannot scan packages: " + ec.message();
    return false;
  }
  return true;
}

}  // namespace FerruleV4
