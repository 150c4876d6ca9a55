// What each active package adds to the plan: derived discs and guarded writes from its patches
// (or its built-in resolver), verified overlays, plugins and resources.
#include <algorithm>
#include <cassert>

#include "mods/mod_packages_internal.h"
#include "mods/mod_resolve_internal.h"

namespace FerruleV4 {
namespace {

// Appends to the plan what one active package asks for under its selection. Patches pass a filter
// on feature, conditions and integer test, are sorted by their order value, and become full,
// option-encoded or sparse writes; a package with another resolver has its table function fill the
// writes instead. Overlays, plugins and resources follow for both kinds. Failures are added to
// plan.errors and the work goes on, so one run can report several. Nothing here compares packages'
// entries with each other; that happens once all have contributed.
bool feature_counts(const ModPackage &p, const ModSelection &selection, const std::string &feature_id) {
  const ModFeature *feature = find_feature(p, feature_id);
  return feature && is_feature_enabled(p, selection, *feature);
}

bool integer_test_holds(ModIntegerPredicateOp op, int64_t left, int64_t right) {
  switch (op) {
    case ModIntegerPredicateOp::eq: return left == right;
    case ModIntegerPredicateOp::ne: return left != right;
    case ModIntegerPredicateOp::lt: return left < right;
    case ModIntegerPredicateOp::le: return left <= right;
    case ModIntegerPredicateOp::gt: return left > right;
    case ModIntegerPredicateOp::ge: return left >= right;
  }
  // Reached when op holds a value outside the enumerators, which then counts as a test that fails.
  return false;
}

// The option's value plus the addend, within 0 and the encoding's largest value.
bool encodable_value(const ModPackage &p, const ModSelection &selection, const std::string &feature,
                     const std::string &option, int64_t addend, ModValueEncoding encoding, uint64_t &out) {
  int64_t value = 0, sum = 0;
  if (!parse_canonical_int64(effective_option_value(p, selection, feature, option), value)) return false;
  // Signed overflow is undefined in C++, so the builtin detects it instead of a check after the
  // addition.
  if (__builtin_add_overflow(value, addend, &sum)) return false;
  // The sign is tested before the cast, which would turn -1 into a huge number. With a largest
  // value of 255, 250 plus 10 is refused rather than cut to 4, and out stays untouched.
  if (sum < 0 || uint64_t(sum) > kModValueEncodingMax[int(encoding)]) return false;
  out = uint64_t(sum);
  return true;
}

// A span of the encoded value: (position, bytes), one for the plain encodings, two for LUI/ORI.
using Span = std::pair<uint64_t, std::vector<uint8_t>>;
std::vector<Span> encoded_spans(uint64_t value, ModValueEncoding encoding, uint64_t at) {
  // LUI carries the upper half and ORI the lower, each in the low two bytes of its 4-byte
  // little-endian instruction. For 0x12345678, at receives 34 12 and at + 4 receives 78 56. ORI
  // zero-extends, so the upper half needs no carry correction.
  if (encoding == ModValueEncoding::mips_lui_ori_u32)
    return {{at, {uint8_t(value >> 16), uint8_t(value >> 24)}}, {at + 4, {uint8_t(value), uint8_t(value >> 8)}}};
  std::vector<uint8_t> bytes(static_cast<size_t>(kModValueEncodingWidth[int(encoding)]));
  // Least significant byte first: 0x1234 in two bytes becomes 34 12.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(value >> (8 * i));
  std::vector<Span> spans;
  spans.emplace_back(at, std::move(bytes));
  return spans;
}

// The result has a guard but neither replace nor fields. The caller must fill exactly one of them,
// or valid_shape rejects the write later.
ModResolution::Write base_write(const ModPackage &p, const ModPatch &patch) {
  ModResolution::Write w;
  w.target = patch.target;
  w.offset = uint64_t(patch.offset);
  w.expected = patch.expected;
  w.package = p.id;
  w.feature = patch.feature;
  return w;
}

void option_write(const ModPackage &p, const ModSelection &selection, const ModPatch &patch, ModResolution &plan) {
  const std::string text = effective_option_value(p, selection, patch.feature, patch.replace_from_option);
  // The comparison is on text and comes before encoding, so an omitted default is never parsed and
  // cannot raise an encoding error.
  if (patch.omit_when_default) {
    const ModOption *option = find_option(p, patch.feature, patch.replace_from_option);
    if (option && text == option->default_value) return;
  }
  uint64_t value = 0;
  if (!encodable_value(p, selection, patch.feature, patch.replace_from_option, patch.replace_from_addend,
                       patch.replace_from_encoding, value)) {
    plan.errors.push_back(p.id + "/" + patch.feature + ": could not encode replace_from option " +
                          patch.replace_from_option);
    return;
  }
  ModResolution::Write w = base_write(p, patch);
  // Starting from the guard keeps the bytes around the encoded value unchanged, and gives replace
  // the same length as expected.
  w.replace = w.expected;
  // The LUI/ORI pair is placed at the start of the patch, and replace_from_offset is not used for
  // it.
  const uint64_t at =
      patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32 ? 0 : uint64_t(patch.replace_from_offset);
  for (const Span &span : encoded_spans(value, patch.replace_from_encoding, at)) {
    assert(span.first + span.second.size() <= w.replace.size());
    std::copy(span.second.begin(), span.second.end(), w.replace.begin() + ptrdiff_t(span.first));
  }
  // A value that encodes to the bytes already there normally needs no write. With
  // omit_when_default the write is kept, so a non-default choice still owns its bytes in the
  // conflict checks.
  if (w.replace == w.expected && !patch.omit_when_default) return;
  plan.writes.push_back(std::move(w));
}

void sparse_write(const ModPackage &p, const ModSelection &selection, const ModPatch &patch, ModResolution &plan) {
  ModResolution::Write w = base_write(p, patch);
  for (const ModPatchField &field : patch.fields) {
    std::vector<Span> spans;
    // A field without an option carries literal bytes; otherwise its bytes come from the option's
    // value.
    if (field.option.empty()) {
      spans.emplace_back(uint64_t(field.offset), field.replace);
    } else {
      uint64_t value = 0;
      if (!encodable_value(p, selection, patch.feature, field.option, field.addend, field.encoding, value)) {
        plan.errors.push_back(p.id + "/" + patch.feature + ": could not encode sparse field option " + field.option);
        // One field that cannot be encoded abandons the whole patch, so no partial write reaches
        // the plan.
        return;
      }
      spans = encoded_spans(value, field.encoding, uint64_t(field.offset));
    }
    for (Span &span : spans) {
      assert(span.first + span.second.size() <= w.expected.size());
      // Bytes equal to the guard are not claimed, which lets another package change them without a
      // collision. For LUI/ORI each half is judged alone, so a change in the lower half may own
      // just the ORI bytes.
      if (std::equal(span.second.begin(), span.second.end(), w.expected.begin() + ptrdiff_t(span.first))) continue;
      w.fields.push_back({span.first, std::move(span.second)});
    }
  }
  if (w.fields.empty()) return;
  // valid_shape demands ascending fields, but a LUI/ORI pair emits spans at +0 and +4 and another
  // field may lie between them or be listed out of order.
  std::stable_sort(w.fields.begin(), w.fields.end(),
                   [](const auto &a, const auto &b) { return a.offset < b.offset; });
  plan.writes.push_back(std::move(w));
}

void declarative_writes(const ModPackage &p, const ModSelection &selection, ModResolution &plan) {
  // Derived discs are taken only from legacy packages whose selection is enabled, with conditions
  // looked up under the feature id "legacy".
  if (is_legacy_package(p) && selection.enabled)
    for (const ModDerivedDisc &d : p.derived_discs)
      if (conditions_match(p, selection, "legacy", d.conditions))
        plan.derived_discs.push_back(
            {d.kind, d.patch, d.patch_sha256, uint64_t(d.output_size), d.output_sha256, p.id});
  std::vector<const ModPatch *> selected;
  for (const ModPatch &patch : p.patches) {
    if (!feature_counts(p, selection, patch.feature)) continue;
    if (!conditions_match(p, selection, patch.feature, patch.conditions)) continue;
    if (patch.has_when_integer) {
      int64_t value = 0;
      // An option whose text is not a canonical integer makes the test fail, which skips the patch
      // without an error.
      if (!parse_canonical_int64(effective_option_value(p, selection, patch.feature, patch.when_integer_option),
                                 value) ||
          !integer_test_holds(patch.when_integer_op, value, patch.when_integer_value))
        continue;
    }
    selected.push_back(&patch);
  }
  // The sort is stable, so patches with equal order keep their sequence in the package. The
  // sequence matters, since the earlier of two clashing writes is kept.
  std::stable_sort(selected.begin(), selected.end(), [](const ModPatch *a, const ModPatch *b) { return a->order < b->order; });
  for (const ModPatch *patch : selected) {
    // Fields take precedence over replace_from_option, and that over the literal replace bytes.
    if (!patch->fields.empty()) sparse_write(p, selection, *patch, plan);
    else if (!patch->replace_from_option.empty()) option_write(p, selection, *patch, plan);
    else {
      ModResolution::Write w = base_write(p, *patch);
      w.replace = patch->replace;
      plan.writes.push_back(std::move(w));
    }
  }
}

// The enabled state of another package's feature for an overlay's when_feature.
bool other_feature_enabled(const ModOverlay &o, const ModActiveSet &active,
                           const std::map<std::string, ModSelection> &selections) {
  const auto it = active.find(o.when_feature_package);
  // An inactive package counts as having the feature disabled, so an overlay that asks for
  // when_feature_enabled = false applies when the other package is absent.
  if (it == active.end()) return false;
  const ModFeature *feature = find_feature(*it->second, o.when_feature_id);
  if (!feature) return false;
  return is_feature_enabled(*it->second, stored_or_default(selections, o.when_feature_package), *feature);
}

bool plain_conditions_hold(const ModPackage &p, const ModSelection &selection, const std::string &feature,
                           const std::map<std::string, std::string> &conditions) {
  // All pairs must match, and an empty map holds.
  for (const auto &[option, value] : conditions)
    if (effective_option_value(p, selection, feature, option) != value) return false;
  return true;
}

template <typename Entry>
void sort_by_order(std::vector<const Entry *> &entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry *a, const Entry *b) { return a->order < b->order; });
}

void overlays(const ModPackage &p, const ModSelection &selection, const ModActiveSet &active,
              const std::map<std::string, ModSelection> &selections, ModResolution &plan) {
  std::vector<const ModOverlay *> selected;
  for (const ModOverlay &o : p.overlays)
    if (feature_counts(p, selection, o.feature) && plain_conditions_hold(p, selection, o.feature, o.conditions) &&
        (!o.has_when_feature || other_feature_enabled(o, active, selections) == o.when_feature_enabled))
      selected.push_back(&o);
  sort_by_order(selected);
  for (const ModOverlay *o : selected) {
    std::vector<uint8_t> bytes;
    std::string error;
    // The payload is read on each resolve, so a file that went missing after installation surfaces
    // as an error here.
    if (!read_file(o->file, bytes, &error)) {
      plan.errors.push_back(p.id + "/" + o->feature + ": " + error);
      continue;
    }
    // The size test is cheap and spares hashing a file of the wrong length. The hash must match
    // too, since the plan's canonical text names the overlay by that hash alone.
    if (bytes.size() != o->size ||
        fingerprint_text(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size())) != o->sha256) {
      plan.errors.push_back(p.id + "/" + o->feature + ": overlay payload changed after installation");
      continue;
    }
    plan.overlays.push_back({o->target, uint64_t(o->offset), std::move(bytes), o->sha256, o->expected_sha256, p.id,
                             o->feature});
  }
}

void plugins(const ModPackage &p, const ModSelection &selection, ModResolution &plan) {
  std::vector<const ModPlugin *> selected;
  for (const ModPlugin &entry : p.plugins)
    if (feature_counts(p, selection, entry.feature) && plain_conditions_hold(p, selection, entry.feature, entry.conditions))
      selected.push_back(&entry);
  sort_by_order(selected);
  const auto &registry = registered_plugins();
  for (const ModPlugin *entry : selected) {
    const auto it = registry.find(entry->id);
    // An entry with neither an activate nor a vblank callback would have nothing to run, so it is
    // treated like an unregistered one.
    if (it != registry.end() && (it->second.activate || it->second.vblank))
      plan.plugins.push_back({entry->id, p.id, entry->feature});
    else
      plan.errors.push_back(p.id + "/" + entry->feature + ": trusted plugin is unavailable: " + entry->id);
  }
}

void resources(const ModPackage &p, const ModSelection &selection, ModResolution &plan) {
  for (const ModResource &r : p.resources) {
    if (!feature_counts(p, selection, r.feature)) continue;
    std::filesystem::path path = effective_resource_path(p, selection, r.feature, r.id);
    // An empty path means nothing was chosen, which is an error only for a required resource; an
    // optional one is left out of the plan.
    if (path.empty()) {
      if (r.required) plan.errors.push_back(p.id + "/" + r.feature + ": required resource not selected: " + r.id);
      continue;
    }
    plan.resources.push_back({p.id, r.feature, r.id, std::move(path)});
  }
}

}  // namespace

void contribute_package(const ModPackage &package, const ModSelection &selection, const ModActiveSet &active,
                        const std::map<std::string, ModSelection> &selections, ModResolution &plan) {
  if (package.resolver == "declarative") {
    declarative_writes(package, selection, plan);
  } else {
    const auto &table = builtin_resolvers();
    // The min keeps substr from throwing on a name shorter than 8 characters. "builtin:abc" gives
    // "abc", the same key that check_package tested.
    const auto it = table.find(package.resolver.substr(std::min<size_t>(8, package.resolver.size())));
    if (it != table.end()) {
      // The context holds pointers to the caller's objects, so it is valid only for the duration
      // of this call.
      const ModBuiltinResolverContext context{&active, &selections};
      // The general message is added only if the list is still empty, so it does not bury a more
      // precise one. An error from an earlier package suppresses it as well, but the plan fails
      // either way.
      if (!it->second(package, selection, context, plan.writes, plan.errors) && plan.errors.empty())
        plan.errors.push_back(package.id + ": built-in resolver failed");
    }
  }
  overlays(package, selection, active, selections, plan);
  plugins(package, selection, plan);
  resources(package, selection, plan);
}

}  // namespace FerruleV4
