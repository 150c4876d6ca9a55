// The shared rules of the mod package module: the package code and its tests use these; nothing
// outside mods/ does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_packages.h"

namespace FerruleV4 {

// --- mod_packages.cpp: package model ---
bool valid_id(std::string_view text);
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t> &out);
bool parse_canonical_int64(std::string_view text, int64_t &out);
// (value - min) as an unsigned difference is a multiple of step; false for a step below 1.
bool on_step_grid(int64_t value, int64_t min, int64_t step);
bool option_range_fits_encoding(const ModOption &option, ModValueEncoding encoding, int64_t addend);
// The 8 guard bytes hold LUI rt, imm then ORI rt, rt, imm for one non-zero rt.
bool linked_lui_ori_pair(const uint8_t *guard);
const ModFeature *find_feature(const ModPackage &package, std::string_view feature_id);
const ModOption *find_option(const ModPackage &package, std::string_view feature_id, std::string_view option_id);
bool parse_value_encoding(std::string_view text, ModValueEncoding &out);
bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp &out);

// --- mod_packages.cpp: semantic versions ---
struct Semver {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;
  bool valid = false;
};
Semver parse_semver(std::string_view text);
int compare_semver(std::string_view a, std::string_view b);
bool version_satisfies(std::string_view version, std::string_view requirement);

// --- mod_packages.cpp: option value rules ---
// Option id to its current value text.
using ModValueSource = std::function<std::string(const std::string &option_id)>;
bool valid_option_value(const ModOption &option, std::string_view text);
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint, const ModValueSource &values,
                          std::string *error = nullptr);

// --- mod_packages.cpp: package files ---
inline constexpr uint64_t kModReadFileLimit = 268435456;  // 256 MiB
bool read_file(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error = nullptr);
bool safe_archive_name(std::string_view name);
// SHA-256 of the bytes as 64 lowercase hex digits.
std::string fingerprint_text(std::string_view bytes);

// --- mod_deflate.cpp: Deflate decoder ---
struct DeflateBits {
  const uint8_t *next;  // next input byte not yet in the buffer
  const uint8_t *end;
  uint64_t bit_buffer;  // lowest bit: the stream's next bit
  uint32_t bit_count;
};
struct DeflateHuffman {
  uint16_t counts[16];           // symbols per code length
  std::vector<uint16_t> symbols; // by code length, then symbol
};
// One whole raw Deflate stream into out (empty on entry), which ends holding exactly `expected`
// bytes; false for any deviation.
bool inflate_deflate(const uint8_t *data, size_t size, uint64_t expected, std::vector<uint8_t> &out);
// A canonical code from one length per symbol; false for lengths above 15, no codes at all or an
// over-subscribed code (an incomplete one is accepted).
bool build_huffman(const std::vector<uint8_t> &lengths, DeflateHuffman &h);
bool decode_symbol(DeflateBits &in, const DeflateHuffman &h, uint16_t &symbol);

// --- mod_archive.cpp: ZIP archives ---
struct ZipEntry {
  std::string name;  // as stored, '\\' replaced by '/'; a trailing '/' stays
  uint16_t method = 0;  // 0 stored, 8 Deflate
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_offset = 0;
  bool directory = false;  // the stored name ended with '/'
};
// The end record and the central directory of a whole archive in memory, every entry checked, up
// to the root manifest's presence; writes nothing.
bool read_zip_directory(const std::vector<uint8_t> &archive, std::vector<ZipEntry> &entries,
                        std::string *error = nullptr);

// --- mod_selection.cpp: selections and effective values ---
// The stored selection of the package, or a default one (never stored).
const ModSelection &stored_or_default(const std::map<std::string, ModSelection> &selections,
                                      const std::string &package_id);
// Exactly one feature, the implicit "legacy" one.
bool is_legacy_package(const ModPackage &package);
// The version the selection selects: its version text exactly, else the highest by
// compare_semver (the first in byte order among equals); null when none.
const ModPackage *find_selected(const ModPackageManager::InstalledMap &installed, const std::string &package_id,
                                const ModSelection &selection);
bool is_feature_enabled(const ModPackage &package, const ModSelection &selection, const ModFeature &feature);
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection);
// The stored value (under a feature the package declares), else the option's default, else "".
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   std::string_view feature_id, std::string_view option_id);
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              std::string_view feature_id, std::string_view resource_id);
// Every option id of the map has exactly the value text given for it.
bool conditions_match(const ModPackage &package, const ModSelection &selection, std::string_view feature_id,
                      const std::map<std::string, std::string> &conditions);

// --- mod_constraints.cpp: constraints and requirement cascades ---
// One constraint; it binds only while its feature is declared and enabled.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *error = nullptr);
// Every constraint in manifest order; the first failure's feature and message go to the outputs.
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string &failed_feature, std::string &error);
// Enables (explicitly) what the feature requires, with the required option values, recursively;
// in_progress holds the chain being applied. On failure the changes made so far stay.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature_id,
                                std::set<std::string> &in_progress, std::string *error = nullptr);
// Disables (explicitly) every enabled feature whose requirement fails, in passes until one
// changes nothing.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection);

// --- mod_state_file.cpp: the selection state file ---
// A TOML basic string: backslash, quote, LF and CR by their named escapes, other control bytes
// (tab aside) and DEL as \u00XX, every other byte as it is.
std::string quote_toml(std::string_view text);

}  // namespace FerruleV4
