// The manifest entries that change the game: guarded patches (whole, option-driven or sparse),
// disc overlays checked against their files, and the condition keys they share with plugins and
// derived discs. Every range test over a guard of L bytes is written as offset <= L first, then
// L - offset against the width, so that no 64-bit offset can overflow it.
#include <limits>
#include <vector>

#include "mods/mod_manifest_internal.h"

namespace FerruleV4 {

namespace {

// Sector sizes of the two disc offset spaces, used by check_range to find the sector and the room
// left in it. The same offset means different places in each: 23520 is the start of raw sector 10,
// but lies inside user sector 11.
constexpr int64_t kRawSectorSize = 2352;
constexpr int64_t kUserSectorSize = 2048;

// width bytes from offset fit inside a guard of size bytes.
bool fits_guard(int64_t offset, uint64_t width, size_t size) {
  // A negative offset becomes a huge unsigned value and fails the first test. With an 8-byte
  // guard, offset 4 and width 4 fit because 8 - 4 leaves 4, while offset 6 leaves only 2 and is
  // refused.
  const uint64_t off = static_cast<uint64_t>(offset);
  return off <= size && size - off >= width;
}

// Returns null both for an option the feature does not have and for one of another type, so
// callers report the two cases with one message. The package's options must already be read when a
// patch entry refers to them.
const ModOption *integer_option(const ModPackage &p, const std::string &feature, const std::string &id) {
  const ModOption *o = find_option(p, feature, id);
  return o && o->type == ModOptionType::integer ? o : nullptr;
}

// The guest address plus a field offset is a multiple of 4; modulo 2^64, which keeps the low bits.
bool word_aligned(int64_t address, int64_t offset) {
  // The fields are read before check_range has limited the address, so a signed sum could overflow
  // here. Address 0x80010002 with field offset 2 passes, since the sum ends in 4; each part alone
  // would not.
  return (static_cast<uint64_t>(address) + static_cast<uint64_t>(offset)) % 4 == 0;
}

// Reads the form where one option's value fills part of the guard. patch.feature, patch.target,
// patch.offset and patch.expected must be set before the call, because the option lookup, the
// width test and the MIPS rules all depend on them.
void read_replace_from(const toml::value &entry, const ModPackage &p, ModPatch &patch) {
  if (p.format_version < 2) manifest_fail("replace_from requires format_version 2");
  const toml::value &rf = toml::find(entry, "replace_from");
  check_known_keys(rf, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from has unknown field: ");
  patch.replace_from_option = required_text(rf, "option");
  const std::string encoding = required_text(rf, "encoding");
  patch.replace_from_offset = defaulted_integer(rf, "offset", 0);
  if (patch.replace_from_offset < 0) manifest_fail("replace_from offset must not be negative");
  patch.replace_from_addend = defaulted_integer(rf, "addend", 0);
  patch.omit_when_default = defaulted_boolean(rf, "omit_when_default", false);
  if (!parse_value_encoding(encoding, patch.replace_from_encoding)) manifest_fail("replace_from encoding is unsupported");
  const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
  // The plain encodings work from format_version 2; only these two additions need 3. The test has
  // to wait until the encoding text has been parsed.
  if ((mips || patch.omit_when_default) && p.format_version < 3)
    manifest_fail("typed MIPS encodings and omit_when_default require format_version 3");
  const ModOption *o = integer_option(p, patch.feature, patch.replace_from_option);
  if (!o) manifest_fail("replace_from must reference a same-feature integer option");
  // The enumerator's number is the index into the width table, so the table and the enum must keep
  // the same order.
  const auto width = static_cast<uint64_t>(kModValueEncodingWidth[static_cast<int>(patch.replace_from_encoding)]);
  if (!fits_guard(patch.replace_from_offset, width, patch.expected.size()))
    manifest_fail("replace_from value exceeds expected byte range");
  // Checks the option's whole range now, so no value a player can select later will fail to fit
  // the encoding.
  if (!option_range_fits_encoding(*o, patch.replace_from_encoding, patch.replace_from_addend))
    manifest_fail("replace_from option range/addend does not fit encoding");
  if (!mips) return;
  // The size test must come before linked_lui_ori_pair below, which reads eight bytes from the
  // guard without knowing its length. For main_exe, patch.offset holds the guest address, so the
  // modulo test is instruction alignment.
  if (patch.target != ModPatchTarget::main_exe || patch.expected.size() != 8 || patch.replace_from_addend != 0 ||
      patch.offset % 4 != 0 || patch.replace_from_offset != 0)
    manifest_fail(
        "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
        "addend");
  if (!linked_lui_ori_pair(patch.expected.data()))
    manifest_fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// A half-open run of guard bytes: start 4 with length 2 covers bytes 4 and 5.
struct ByteRange {
  uint64_t start;
  uint64_t length;
};

// One sparse field; ranges receives the guard bytes it owns.
ModPatchField read_field(const toml::value &f, const ModPackage &p, const ModPatch &patch, std::vector<ByteRange> &ranges) {
  check_known_keys(f, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field has unknown field: ");
  ModPatchField field;
  field.offset = defaulted_integer(f, "offset", 0);
  if (field.offset < 0) manifest_fail("sparse patch field offset must not be negative");
  // An addend alone already marks the field as dynamic. A literal with a stray addend is therefore
  // refused as a mix of both forms, and an addend without an option fails the next check instead
  // of being ignored.
  const bool literal = f.contains("replace");
  const bool dynamic = f.contains("option") || f.contains("encoding") || f.contains("addend");
  // Equal flags mean that both forms are present or neither is.
  if (literal == dynamic) manifest_fail("sparse patch field requires exactly one of literal replace or option encoding");
  const size_t size = patch.expected.size();
  const auto off = static_cast<uint64_t>(field.offset);
  if (dynamic) {
    if (!f.contains("option") || !f.contains("encoding")) manifest_fail("sparse dynamic field requires option and encoding");
    field.option = required_text(f, "option");
    if (!parse_value_encoding(required_text(f, "encoding"), field.encoding))
      manifest_fail("sparse dynamic field encoding is unsupported");
    field.addend = defaulted_integer(f, "addend", 0);
    const ModOption *o = integer_option(p, patch.feature, field.option);
    if (!o) manifest_fail("sparse dynamic field must reference a same-feature integer option");
    if (!option_range_fits_encoding(*o, field.encoding, field.addend))
      manifest_fail("sparse dynamic field option range/addend does not fit encoding");
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
      // The order of these tests matters: fits_guard must prove that eight bytes remain from off
      // before linked_lui_ori_pair reads them. Unlike replace_from, a sparse field may sit
      // anywhere in a longer guard, so alignment is tested on the address plus the field offset.
      if (patch.target != ModPatchTarget::main_exe || field.addend != 0 || !word_aligned(patch.offset, field.offset) ||
          !fits_guard(field.offset, 8, size) || !linked_lui_ori_pair(patch.expected.data() + off))
        manifest_fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
      // Only the two 16-bit immediates are claimed, which are the low halves of the little-endian
      // instruction words. A field at offset 8 owns bytes 8-9 and 12-13; the opcode and register
      // bytes 10-11 and 14-15 stay unclaimed.
      ranges = {{off, 2}, {off + 4, 2}};
    } else {
      const auto width = static_cast<uint64_t>(kModValueEncodingWidth[static_cast<int>(field.encoding)]);
      if (!fits_guard(field.offset, width, size)) manifest_fail("sparse patch field exceeds expected guard");
      ranges = {{off, width}};
    }
  } else {
    // An empty literal is refused because parse_hex_bytes accepts empty text, and a field of no
    // bytes would own no range.
    if (!parse_hex_bytes(required_text(f, "replace"), field.replace) || field.replace.empty())
      manifest_fail("sparse patch literal field must be non-empty hex");
    if (!fits_guard(field.offset, field.replace.size(), size)) manifest_fail("sparse patch field exceeds expected guard");
    ranges = {{off, field.replace.size()}};
  }
  return field;
}

// Reads the sparse form, where the guard may be long and only the bytes named by fields change.
// Like read_replace_from, it needs the target, address and expected bytes to be in patch already.
void read_fields(const toml::value &entry, const ModPackage &p, ModPatch &patch) {
  if (p.format_version < 4) manifest_fail("sparse patch fields require format_version 4");
  const toml::array &list = toml::find(entry, "fields").as_array();
  if (list.empty()) manifest_fail("sparse patch fields must not be empty");
  std::vector<ByteRange> owned;  // every earlier field's ranges
  for (const toml::value &f : list) {
    std::vector<ByteRange> ranges;
    // read_field throws unless the field fits the guard, so its ranges can be compared without
    // further checks.
    ModPatchField field = read_field(f, p, patch, ranges);
    // Every range lies inside the guard here, so the sums cannot overflow.
    for (const ByteRange &a : ranges)
      for (const ByteRange &b : owned)
        if (a.start < b.start + b.length && b.start < a.start + a.length) manifest_fail("sparse patch fields overlap");
    // Added only after the comparison, so a field is tested against earlier fields and not against
    // itself. Touching ranges are allowed: 0-3 and a field starting at 4 pass, while one starting
    // at 2 overlaps.
    owned.insert(owned.end(), ranges.begin(), ranges.end());
    patch.fields.push_back(std::move(field));
  }
}

// Reads a numeric condition on an option. It is separate from the textual conditions of
// read_conditions, and a patch may carry both.
void read_when_integer(const toml::value &entry, const ModPackage &p, ModPatch &patch) {
  if (p.format_version < 4) manifest_fail("when_integer requires format_version 4");
  const toml::value &w = toml::find(entry, "when_integer");
  check_known_keys(w, {"option", "op", "value"}, "when_integer has unknown field: ");
  patch.has_when_integer = true;
  patch.when_integer_option = required_text(w, "option");
  if (!parse_integer_predicate_op(required_text(w, "op"), patch.when_integer_op))
    manifest_fail("when_integer op must be eq, ne, lt, le, gt, or ge");
  patch.when_integer_value = required_integer(w, "value");
  const ModOption *o = integer_option(p, patch.feature, patch.when_integer_option);
  if (!o) manifest_fail("when_integer must reference a same-feature integer option");
  // Bounds come first because on_step_grid below expects a value that is not under min.
  if (patch.when_integer_value < o->min || patch.when_integer_value > o->max)
    manifest_fail("when_integer value is outside option bounds");
  // Only eq and ne need a value the option can really take. With min 0, max 20 and step 5, "lt 12"
  // is a useful threshold and passes, but "eq 12" could never hold and is refused.
  const bool equality = patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
  if (equality && !on_step_grid(patch.when_integer_value, o->min, o->step))
    manifest_fail("when_integer equality value is not selectable");
}

// Steps 2 and 6 of a patch: the target with its address or offset, and the range rule.
void read_target(const toml::value &e, ModPatch &patch) {
  // "disc" is accepted as another spelling of disc_raw. An overlay does not accept it.
  const std::string target = required_text(e, "target");
  if (target == "main_exe") patch.target = ModPatchTarget::main_exe;
  else if (target == "disc_raw" || target == "disc") patch.target = ModPatchTarget::disc_raw;
  else if (target == "disc_user") patch.target = ModPatchTarget::disc_user;
  else manifest_fail("patch target must be main_exe, disc_raw, or disc_user");
  // The manifest key depends on the target, address for main_exe and offset for the discs, but
  // both land in patch.offset. Later code must look at patch.target before it interprets that
  // number.
  if (patch.target == ModPatchTarget::main_exe) {
    patch.offset = required_integer(e, "address");
    if (patch.offset < 0) manifest_fail("patch address is negative");
  } else {
    patch.offset = required_integer(e, "offset");
    if (patch.offset < 0) manifest_fail("patch offset is negative");
  }
}

// Tests the range of the whole guard. Replacement bytes need no test of their own, since each
// patch form keeps them inside the guard. It relies on read_target having refused negative
// offsets.
void check_range(const ModPatch &patch) {
  const auto length = static_cast<int64_t>(patch.expected.size());
  if (patch.target == ModPatchTarget::main_exe) {
    constexpr int64_t kSpace = int64_t{1} << 32;
    // Written as a subtraction so that offset plus length is never formed. At address 0xFFFFFFFC
    // four bytes remain, so a 4-byte guard passes and a 5-byte guard fails.
    if (patch.offset > kSpace - 1 || length > kSpace - patch.offset)
      manifest_fail("main_exe patch exceeds 32-bit guest address space");
    return;
  }
  const int64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorSize : kUserSectorSize;
  // The remainder is the position inside the sector. A raw offset of 2350 leaves 2 bytes, so a
  // 3-byte guard there is refused and must be split into two patches.
  if (length > sector - patch.offset % sector) manifest_fail("disc patch may not cross a sector boundary");
  // The sector number has to fit in 32 unsigned bits.
  if (patch.offset / sector > int64_t{0xFFFFFFFF}) manifest_fail("disc patch LBA exceeds runtime index range");
}

}  // namespace

// Merges both ways of writing a condition into one map, then checks the merged result. An entry
// without any of the keys leaves the map as it was, which means no condition.
void read_conditions(const toml::value &entry, const ModPackage &package, const std::string &feature,
                     std::map<std::string, std::string> &conditions, const std::string &kind) {
  const std::string when_option = optional_text(entry, "when_option");
  const std::string when_value = optional_text(entry, "when_value");
  // An empty string counts the same as a missing key, so setting only one of the two to a
  // non-empty text is an error.
  if (when_option.empty() != when_value.empty()) manifest_fail(kind + " condition requires both when_option and when_value");
  if (!when_option.empty()) conditions[when_option] = when_value;
  if (entry.contains("when")) {
    for (const auto &[key, value] : toml::find<std::map<std::string, std::string>>(entry, "when")) {
      const auto held = conditions.find(key);
      // Repeating a condition with the same value is harmless. If when_option and when_value say
      // mode is "hard", a when table with mode "hard" passes and one with mode "easy" fails. The
      // values are compared as text.
      if (held != conditions.end() && held->second != value) manifest_fail(kind + " has conflicting conditions for " + key);
      conditions[key] = value;
    }
  }
  // Runs over the whole map, so pairs from either form obey the same rules. The lookup uses the
  // entry's own feature; an option of another feature counts as unknown.
  for (const auto &[key, value] : conditions) {
    const ModOption *o = find_option(package, feature, key);
    if (!o) manifest_fail(kind + " references unknown option");
    if (!valid_option_value(*o, value)) manifest_fail(kind + " condition has invalid option value");
  }
}

// Reads each entry in a fixed order: feature, target and guard first, then the replacement form
// that is checked against them, then range and conditions. A failure throws and leaves earlier
// entries in the package.
void read_patches(const toml::value &root, ManifestContext &c) {
  ModPackage &p = c.package;
  const toml::array &list = entries(root, "patch");
  for (size_t i = 0; i < list.size(); ++i) {
    const toml::value &e = list[i];
    ModPatch patch;
    // Without declared features every patch belongs to the feature "legacy", which must already be
    // in the package or the next test fails.
    patch.feature = c.feature_style ? required_text(e, "feature") : std::string("legacy");
    if (!find_feature(p, patch.feature)) manifest_fail("patch references unknown feature");
    read_target(e, patch);
    if (!parse_hex_bytes(required_text(e, "expected"), patch.expected) || patch.expected.empty())
      manifest_fail("patch expected must be non-empty hex");
    const int forms = int(e.contains("replace")) + int(e.contains("replace_from")) + int(e.contains("fields"));
    if (forms != 1) manifest_fail("patch requires exactly one of replace, replace_from, or fields");
    if (e.contains("replace")) {
      // A whole replacement must match the guard's length, so the range check on the guard covers
      // the written bytes too.
      if (!parse_hex_bytes(required_text(e, "replace"), patch.replace) || patch.replace.size() != patch.expected.size())
        manifest_fail("patch expected/replace must be equal-length non-empty hex");
    } else if (e.contains("replace_from")) {
      read_replace_from(e, p, patch);
    } else {
      read_fields(e, p, patch);
    }
    check_range(patch);
    // The position in the array is the default, so entries without an order keep their manifest
    // sequence. The fourth entry gets 3.
    patch.order = defaulted_integer(e, "order", static_cast<int64_t>(i));
    read_conditions(e, p, patch.feature, patch.conditions, "patch");
    // Copies one condition into the single-condition fields. The map is sorted by key, so with
    // conditions on "b" and "a" the copy is "a", whatever the manifest's order; conditions holds
    // the full set.
    if (!patch.conditions.empty()) {
      patch.when_option = patch.conditions.begin()->first;
      patch.when_value = patch.conditions.begin()->second;
    }
    if (e.contains("when_integer")) read_when_integer(e, p, patch);
    p.patches.push_back(std::move(patch));
  }
}

namespace {

// Ties an overlay to the state of a feature that may belong to another package. Only the form of
// the two ids is checked here, not whether such a package or feature exists.
void read_when_feature(const toml::value &entry, const ModPackage &p, ModOverlay &overlay) {
  if (p.format_version < 4) manifest_fail("overlay when_feature requires format_version 4");
  const toml::value &w = toml::find(entry, "when_feature");
  check_known_keys(w, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
  overlay.when_feature_package = required_text(w, "package");
  overlay.when_feature_id = required_text(w, "feature");
  overlay.when_feature_enabled = required_boolean(w, "enabled");
  if (!valid_id(overlay.when_feature_package) || !valid_id(overlay.when_feature_id))
    manifest_fail("overlay when_feature references an invalid id");
  overlay.has_when_feature = true;
}

// Steps 2 to 5 of one overlay entry.
ModOverlay read_overlay(const toml::value &e, const ModPackage &p, size_t index) {
  ModOverlay overlay;
  overlay.feature = required_text(e, "feature");
  if (!find_feature(p, overlay.feature)) manifest_fail("overlay references unknown feature");
  const std::string target = required_text(e, "target");
  if (target == "disc_raw") overlay.target = ModPatchTarget::disc_raw;
  else if (target == "disc_user") overlay.target = ModPatchTarget::disc_user;
  else manifest_fail("overlay target must be disc_raw or disc_user");
  overlay.offset = required_integer(e, "offset");
  if (overlay.offset < 0) manifest_fail("overlay offset is negative");
  const std::string file = required_text(e, "file");
  // Must come before the join below: with std::filesystem, an absolute right-hand path would
  // replace the package directory instead of extending it.
  if (!safe_archive_name(file)) manifest_fail("overlay file path is unsafe");
  overlay.file = p.directory / file;
  overlay.sha256 = required_text(e, "sha256");
  overlay.expected_sha256 = optional_text(e, "expected_sha256");
  // expected_sha256 is optional, and empty means it was not given. Upper-case digits are refused
  // because the payload hash is compared as text with fingerprint_text's lower-case output.
  if (!valid_sha256_text(overlay.sha256) || (!overlay.expected_sha256.empty() && !valid_sha256_text(overlay.expected_sha256)))
    manifest_fail("overlay hashes must be lowercase SHA-256");

  std::vector<uint8_t> bytes;
  std::string why;
  // The payload is read only to be hashed and measured. The overlay keeps path, hash and size, and
  // the bytes are released on return.
  if (!read_file(overlay.file, bytes, &why)) manifest_fail(why);
  if (bytes.empty()) manifest_fail("overlay payload is empty");
  const std::string_view view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  if (fingerprint_text(view) != overlay.sha256) manifest_fail("overlay payload checksum failed");
  overlay.size = bytes.size();
  // Ensures that offset plus size can be formed in 64 unsigned bits. The cast is sound because
  // negative offsets were refused above. No sector rule applies here, so an overlay may span many
  // sectors.
  if (overlay.size > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(overlay.offset))
    manifest_fail("overlay range overflows");

  overlay.order = defaulted_integer(e, "order", static_cast<int64_t>(index));
  read_conditions(e, p, overlay.feature, overlay.conditions, "overlay");
  if (e.contains("when_feature")) read_when_feature(e, p, overlay);
  return overlay;
}

}  // namespace

// Needs the package's features, options and targets to be read first, since entries refer to the
// first two and the final rule walks the targets.
void read_overlays(const toml::value &root, ManifestContext &c) {
  if (!root.contains("overlay")) return;
  ModPackage &p = c.package;
  if (!c.feature_style) manifest_fail("disc overlays require explicit [[feature]] ownership");
  const toml::array &list = entries(root, "overlay");
  for (size_t i = 0; i < list.size(); ++i) p.overlays.push_back(read_overlay(list[i], p, i));
  // An empty overlay array places no demand on the targets.
  if (p.overlays.empty()) return;
  for (const ModTarget &t : p.targets)
    if (!valid_sha256_text(t.disc_sha256))
      manifest_fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

}  // namespace FerruleV4
