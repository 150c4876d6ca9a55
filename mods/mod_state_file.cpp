// The selection state file <root>/state.toml: read at start-up (format versions 1 and 2), written
// whole at each commit (version 2) that changes it, through state.toml.tmp.<pid>, flushed and
// renamed over the old file, so that a failed save leaves the old one as it was and no temporary.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "config/config_internal.h"
#include "mods/mod_manifest_internal.h"
#include "platform/platform.h"

namespace FerruleV4 {

namespace fs = std::filesystem;

namespace {

// A rule of the state file that failed; what() is the message after the path.
struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A values table: strings as they are, booleans and integers as their text.
std::map<std::string, std::string> read_values(const toml::value &table, const char *message) {
  std::map<std::string, std::string> values;
  for (const auto &[key, v] : table.as_table()) {
    if (v.is_string()) values[key] = v.as_string();
    else if (v.is_boolean()) values[key] = v.as_boolean() ? "true" : "false";
    else if (v.is_integer()) values[key] = std::to_string(v.as_integer());
    else throw StateError(message);
  }
  return values;
}

void read_packages(const toml::value &root, std::map<std::string, ModSelection> &selections) {
  for (const toml::value &e : entries(root, "package")) {
    const std::string id = required_text(e, "id");
    if (!valid_id(id)) throw StateError("invalid state package id");
    ModSelection selection;
    selection.enabled = defaulted_boolean(e, "enabled", false);
    selection.version = defaulted_text(e, "version");
    if (e.contains("values")) selection.values = read_values(e.at("values"), "state option values must be scalar");
    selections[id] = std::move(selection);  // a later table of the same id wins, features and all
  }
}

void read_features(const toml::value &root, std::map<std::string, ModSelection> &selections) {
  for (const toml::value &e : entries(root, "feature")) {
    const std::string package_id = required_text(e, "package_id");
    const std::string id = required_text(e, "id");
    if (!valid_id(package_id) || !valid_id(id)) throw StateError("invalid state feature identity");
    ModFeatureSelection feature;
    feature.enabled = required_boolean(e, "enabled");
    feature.is_explicit = true;
    if (e.contains("values")) feature.values = read_values(e.at("values"), "state feature option values must be scalar");
    if (e.contains("resources")) {
      for (const auto &[key, v] : e.at("resources").as_table()) {
        if (!valid_id(key)) throw StateError("invalid state feature resource id");
        if (!v.is_string()) throw StateError("state feature resource paths must be strings");
        feature.resources[key] = v.as_string();
      }
    }
    selections[package_id].features[id] = std::move(feature);
  }
}

// An id of lower-case letters, digits, '-' and '_' as a bare key; anything else (a '.' would make
// a dotted key) quoted.
void append_key(std::string &out, const std::string &key) {
  const bool bare = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
  out += bare ? key : quote_toml(key);
}

void append_table(std::string &out, const char *header, const std::map<std::string, std::string> &table) {
  if (table.empty()) return;
  out += header;
  for (const auto &[key, value] : table) {
    append_key(out, key);
    out += " = ";
    out += quote_toml(value);
    out += '\n';
  }
}

std::string state_text(const ModPackageManager::InstalledMap &installed,
                       const std::map<std::string, ModSelection> &selections) {
  std::string out = "format_version = 2\n";
  for (const auto &[id, selection] : selections) {
    out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
    if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
    // Only an installed feature-style version makes the package-level state meaningless; with no
    // version installed it is kept for a later installation.
    const ModPackage *package = find_selected(installed, id, selection);
    if (!package || is_legacy_package(*package)) {
      out += selection.enabled ? "enabled = true\n" : "enabled = false\n";
      append_table(out, "[package.values]\n", selection.values);
    }
  }
  for (const auto &[id, selection] : selections) {
    const ModPackage *package = find_selected(installed, id, selection);
    for (const auto &[feature_id, feature] : selection.features) {
      bool enabled = feature.enabled;
      if (!feature.is_explicit && package)
        if (const ModFeature *declared = find_feature(*package, feature_id)) enabled = declared->default_enabled;
      out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) + "\n";
      out += enabled ? "enabled = true\n" : "enabled = false\n";
      append_table(out, "[feature.values]\n", feature.values);
      append_table(out, "[feature.resources]\n", feature.resources);
    }
  }
  return out;
}

// All of text into fd, flushed to the disk; 0 or an errno value.
int write_flushed(int fd, const std::string &text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The file holds exactly text.
bool same_contents(const fs::path &path, const std::string &text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string have;
  char buf[4096];
  while (have.size() <= text.size()) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return have == text;
}

}  // namespace

std::string quote_toml(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      // TOML allows no other control byte (tab aside) inside a basic string.
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

bool ModPackageManager::load_state(std::string *error) {
  selections.clear();
  const fs::path path = root / "state.toml";
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (ec) {
    if (error) *error = path.string() + ": " + ec.message();
    return false;
  }
  if (!exists) return true;
  try {
    const toml::value document = parse_toml_file(path);
    try {
      const int64_t format_version = required_integer(document, "format_version");
      if (format_version != 1 && format_version != 2) throw StateError("unsupported state format_version");
      read_packages(document, selections);
      if (format_version == 2) read_features(document, selections);
    } catch (const toml::type_error &e) {
      throw described_type_error(document, e);
    }
  } catch (const std::exception &e) {
    if (error) *error = path.string() + ": " + e.what();
    return false;
  }
  return true;
}

bool ModPackageManager::save_state(std::string *error) const {
  // A commit that changes nothing writes nothing: the selection the file already holds stays as it
  // is, and an empty selection with no file to replace (in a mods folder, or where one may be) may
  // fail to be written without loss, no file reading as an empty selection: a read-only install
  // starts.
  const std::string text = state_text(installed, selections);
  const fs::path path = root / "state.toml";
  if (same_contents(path, text)) return true;
  std::error_code ec;
  const fs::file_status root_status = fs::status(root, ec);
  const bool nothing_to_keep = selections.empty() && !fs::exists(path, ec) && !ec &&
                               (fs::is_directory(root_status) || !fs::exists(root_status));
  const auto fail = [&](const std::string &why) {
    if (nothing_to_keep) return true;
    if (error) *error = why;
    return false;
  };
  fs::create_directories(root, ec);
  if (ec) return fail("cannot create mods directory: " + ec.message());
  // A temporary of this process's own: two processes over one mods root (each start-up commits)
  // never write into the same file or rename it from under each other. It is locked while it is
  // written and goes when the save fails; those of saves that were killed go first.
  plat_remove_stale_temps_marked(root.c_str(), ".tmp.",
                                 [](const char *name) { return std::strcmp(name, "state.toml") == 0 ? 1 : 0; });
  const fs::path temporary = root / ("state.toml.tmp." + std::to_string(::getpid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write " + temporary.string());
  ::flock(fd, LOCK_EX);
  const int written = write_flushed(fd, text);
  if (::close(fd) != 0 || written != 0) {
    ::unlink(temporary.c_str());
    return fail("cannot finish " + temporary.string());
  }
  // rename replaces state.toml in one step; the old file stays when it fails.
  fs::rename(temporary, path, ec);
  if (ec) {
    ::unlink(temporary.c_str());
    return fail("cannot publish state: " + ec.message());
  }
  return true;
}

}  // namespace FerruleV4
