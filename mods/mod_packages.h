// Mod packages: the records a package manifest turns into, and the rules over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace FerruleV4 {

enum class ModPatchTarget : int32_t {
  main_exe = 0,   // guest memory of the boot executable, by guest address
  disc_raw = 1,   // raw 2352-byte sectors
  disc_user = 2,  // 2048-byte user-data sectors
};

enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };

enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };

enum class ModConstraintDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

// How an integer option value (plus an addend) becomes bytes inside a guard.
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };

// Width in bytes and largest encodable value, indexed by the encoding; the smallest is always 0.
inline constexpr int kModValueEncodingWidth[] = {1, 2, 4, 8};
inline constexpr uint64_t kModValueEncodingMax[] = {255u, 65535u, 4294967295u, 4294967295u};

struct ModAuthorLink {
  std::string name;
  std::string url;
};

struct ModTarget {
  std::string game_id;      // "*" for any game
  std::string exe_sha256;   // empty for any executable
  std::string disc_sha256;  // empty for any image
};

struct ModRequirement {
  std::string id;
  std::string version;  // requirement text, "*" when none is given
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group;
  bool default_enabled = false;
  bool hidden = false;
  bool implicit = false;  // only the implicit "legacy" feature of a legacy package
};

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;
  ModOptionType type = ModOptionType::boolean;
  std::string default_value;
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choices;
  std::string disabled_by;
};

struct ModConstraint {
  std::string feature;
  ModConstraintKind kind = ModConstraintKind::ordered_integer;
  ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
  std::vector<std::string> options;
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

struct ModPatchField {
  int64_t offset = 0;
  std::vector<uint8_t> replace;
  std::string option;
  ModValueEncoding encoding = ModValueEncoding::u8;
  int64_t addend = 0;
};

struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::main_exe;
  int64_t offset = 0;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replace;
  std::string replace_from_option;
  ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
  int64_t replace_from_offset = 0;
  int64_t replace_from_addend = 0;
  bool omit_when_default = false;
  std::string when_option;
  std::string when_value;
  std::map<std::string, std::string> conditions;
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

struct ModOverlay {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::disc_raw;
  int64_t offset = 0;
  std::filesystem::path file;
  std::string sha256;
  std::string expected_sha256;
  uint64_t size = 0;
  std::map<std::string, std::string> conditions;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_id;
  bool when_feature_enabled = true;
  int64_t order = 0;
};

struct ModPlugin {
  std::string feature;
  std::string id;
  std::map<std::string, std::string> conditions;
  int64_t order = 0;
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format;  // "file", "directory" or "folder"
  bool required = false;
};

struct ModDerivedDisc {
  std::string kind = "vcdiff";
  std::filesystem::path patch;
  std::string patch_sha256;
  int64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  std::map<std::string, std::string> conditions;
};

// One installed package version, as its manifest describes it.
struct ModPackage {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string save_compatibility = "shared";
  std::filesystem::path directory;
  std::vector<ModTarget> targets;
  std::vector<ModRequirement> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModDerivedDisc> derived_discs;
};

// The user's choices for one feature of a feature-style package.
struct ModFeatureSelection {
  bool enabled = false;
  bool is_explicit = false;  // enabled counts only when set; else the feature's default_enabled
  std::map<std::string, std::string> values;     // option id to value text
  std::map<std::string, std::string> resources;  // resource id to path text
};

// The user's selection for one package.
struct ModSelection {
  bool enabled = false;  // a legacy package on or off
  std::string version;   // empty: the highest installed version
  std::map<std::string, std::string> values;  // option values of a legacy package
  std::map<std::string, ModFeatureSelection> features;
};

struct ModResolution;  // mods/mod_resolution.h

// The one owner of the mod system's data: the mods root, every installed package version and the
// user's selections. Operations that can fail return false and put one message into error (when
// it is not null); on success error is left alone.
class ModPackageManager {
 public:
  // Package id to version text to the package, both ordered bytewise.
  using InstalledMap = std::map<std::string, std::map<std::string, ModPackage>>;

  explicit ModPackageManager(std::filesystem::path root_folder);
  // A new root; the installed packages and the selections are emptied.
  void set_root(std::filesystem::path root_folder);
  // Rebuilds installed from <root>/packages/<id>/<version>/manifest.toml; selections stay.
  bool scan(std::string *error = nullptr);
  // Reads and validates one manifest.toml; on failure the message is the path, ": " and why,
  // and out is partly filled.
  static bool read_manifest(const std::filesystem::path &manifest, ModPackage &out, std::string *error = nullptr);

  // Installs one ZIP archive as <root>/packages/<id>/<version> through a staging folder under
  // <root>/.staging; never over an installed version. The id and version go to the out texts.
  bool install_archive(const std::filesystem::path &archive, std::string *id_out = nullptr,
                       std::string *version_out = nullptr, std::string *error = nullptr);

  std::filesystem::path root;
  InstalledMap installed;
  std::map<std::string, ModSelection> selections;

  // ---- Selections: queries (mod_selection.cpp) ----
  // None creates a selection: a package without one is answered with a default ModSelection.
  // Pointers point into installed and stay valid until it changes.
  // The version in use: the stored version exactly (none when it is not installed), else the
  // highest installed one.
  const ModPackage *selected_package(const std::string &package_id) const;
  // The feature of the version in use, the implicit "legacy" one included.
  const ModFeature *selected_feature(const std::string &package_id, const std::string &feature_id) const;
  bool feature_enabled(const std::string &package_id, const std::string &feature_id) const;
  // Empty when no version is in use.
  std::string feature_option_value(const std::string &package_id, const std::string &feature_id,
                                   const std::string &option_id) const;
  std::filesystem::path feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                              const std::string &resource_id) const;

  // ---- Selections: changes (mod_selection_changes.cpp) ----
  // A refused change leaves every stored choice as it was. Feature changes are checked against
  // every constraint of the package before they are stored. None writes the state file.
  bool set_enabled(const std::string &package_id, bool enabled, std::string *error = nullptr);
  bool select_version(const std::string &package_id, const std::string &version, std::string *error = nullptr);
  bool set_option(const std::string &package_id, const std::string &option_id, const std::string &value,
                  std::string *error = nullptr);
  bool set_feature_enabled(const std::string &package_id, const std::string &feature_id, bool enabled,
                           std::string *error = nullptr);
  bool set_feature_option(const std::string &package_id, const std::string &feature_id, const std::string &option_id,
                          const std::string &value, std::string *error = nullptr);
  bool set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                 const std::string &resource_id, const std::filesystem::path &path,
                                 std::string *error = nullptr);
  // Deletes the version's folder and drops it from installed; the selections stay.
  bool remove_version(const std::string &package_id, const std::string &version, std::string *error = nullptr);

  // ---- Selection state file <root>/state.toml (mod_state_file.cpp) ----
  // Empties selections and reads the file into them; a missing file is an empty state. On
  // failure the message starts with the file's path and ": ".
  bool load_state(std::string *error = nullptr);
  // Writes every selection to state.toml.tmp.<pid>, flushed, then renamed over state.toml.
  bool save_state(std::string *error = nullptr) const;

  // ---- Resolution into one plan (mod_resolve*.cpp; the record in mods/mod_resolution.h) ----
  // The selected packages for this game, executable and source disc (hashes as lowercase hex),
  // every problem in the plan's errors. Reads the maps, creates no entry.
  ModResolution resolve(const std::string &game_id, const std::string &exe_sha256,
                        const std::string &disc_sha256) const;
};

}  // namespace FerruleV4
