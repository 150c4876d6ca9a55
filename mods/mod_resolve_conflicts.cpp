// Plan-wide checks after every package contributed: one derived disc, each plugin once, valid
// writes that agree where they meet, overlays that agree with writes and with each other. The
// earlier entry stays; the later one is dropped and reported.
#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <functional>

#include "mods/mod_resolve_internal.h"

namespace FerruleV4 {

// Filters the plan's plugins, writes and overlays by moving each entry into a kept list unless it
// repeats or contradicts one already there. Writes are compared through their owned spans, meaning
// the bytes they replace, and through their guards, meaning the bytes they expect to find. Exact
// repeats vanish silently, while contradictions go through report, whose error makes resolve
// reject the plan. Writes must be filtered before overlays, because overlays are compared with the
// writes that were kept.
std::string overlap_resource(ModPatchTarget target, uint64_t first, uint64_t second) {
  char buf[64];
  std::snprintf(buf, sizeof buf, ":0x%" PRIx64 "-0x%" PRIx64, std::max(first, second), std::min(first, second) + 1);
  return write_target_name(target) + std::string(buf);
}

namespace {

using Write = ModResolution::Write;
using SpanFn = std::function<bool(uint64_t start, const uint8_t *guard, const uint8_t *owned, uint64_t length)>;

// Each owned span of the write in span order; the function returns true to stop.
bool for_each_owned_span(const Write &w, const SpanFn &fn) {
  // A write without fields owns its whole range, so it forms a single span.
  if (w.fields.empty()) return fn(w.offset, w.expected.data(), w.replace.data(), w.replace.size());
  // The guard covers the whole write, so its pointer is advanced by the field offset to line up
  // with the field's bytes. This needs a write that passed valid_shape, or the pointers could
  // leave the guard.
  for (const Write::Field &f : w.fields)
    if (fn(w.offset + f.offset, w.expected.data() + f.offset, f.bytes.data(), f.bytes.size())) return true;
  return false;
}

bool writes_overlap(const Write &a, const Write &b) {
  return for_each_owned_span(a, [&](uint64_t sa, const uint8_t *, const uint8_t *, uint64_t la) {
    return for_each_owned_span(b, [&](uint64_t sb, const uint8_t *, const uint8_t *, uint64_t lb) {
      // Ranges are half-open, so spans that merely touch, such as 0x100-0x104 and 0x104-0x108, do
      // not overlap.
      return sa < sb + lb && sb < sa + la;
    });
  });
}

// The lowest commonly owned address where the guards or the owned bytes differ.
bool write_overlap_mismatch(const Write &a, const Write &b, uint64_t &address) {
  return for_each_owned_span(a, [&](uint64_t sa, const uint8_t *ga, const uint8_t *oa, uint64_t la) {
    return for_each_owned_span(b, [&](uint64_t sb, const uint8_t *gb, const uint8_t *ob, uint64_t lb) {
      // The loop covers just the intersection and is empty when the spans are apart. Spans arrive
      // in ascending order, so the first difference found is the lowest.
      for (uint64_t x = std::max(sa, sb); x < std::min(sa + la, sb + lb); ++x)
        if (ga[x - sa] != gb[x - sb] || oa[x - sa] != ob[x - sb]) {
          address = x;
          return true;
        }
      return false;
    });
  });
}

bool valid_shape(const Write &w) {
  if (w.expected.empty()) return false;
  // A full write replaces bytes in place, so both sides must have the same length.
  if (w.fields.empty()) return w.replace.size() == w.expected.size();
  if (!w.replace.empty()) return false;
  uint64_t end = 0;
  for (const Write::Field &f : w.fields) {
    // Fields must be ascending and disjoint; one may start exactly where the last ended. The
    // offset is tested before the subtraction so that it cannot wrap. With an 8-byte guard, a
    // 3-byte field at offset 6 fails because 3 is more than 8 - 6.
    if (f.bytes.empty() || f.offset < end || f.offset > w.expected.size() ||
        f.bytes.size() > w.expected.size() - f.offset)
      return false;
    end = f.offset + f.bytes.size();
  }
  return true;
}

bool same_fields(const Write &a, const Write &b) {
  // The four-iterator form also compares lengths, so a field list that is a prefix of the other is
  // not equal.
  return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(),
                    [](const Write::Field &x, const Write::Field &y) { return x.offset == y.offset && x.bytes == y.bytes; });
}

void report(ModResolution &plan, const std::string &what, const std::string &resource, const std::string &package,
            const std::string &feature, const std::string &other_package, const std::string &other_feature) {
  ModResolution::Diagnostic d{package + "/" + feature + what + resource + " with " + other_package + "/" + other_feature,
                              resource, package, feature, other_package, other_feature};
  // The message is copied into errors before the diagnostic is moved. Both lists are needed:
  // errors fails the plan, diagnostics keeps the parts separate.
  plan.errors.push_back(d.message);
  plan.diagnostics.push_back(std::move(d));
}

void check_plugins(ModResolution &plan) {
  std::vector<ModResolution::Plugin> kept;
  for (ModResolution::Plugin &p : plan.plugins) {
    const auto q = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return k.id == p.id; });
    // A repeat from the same package and feature is dropped without a report; the same id from
    // another owner is a collision.
    if (q == kept.end()) kept.push_back(std::move(p));
    else if (q->package != p.package || q->feature != p.feature)
      report(plan, " collides at ", "plugin:" + p.id, p.package, p.feature, q->package, q->feature);
  }
  plan.plugins = std::move(kept);
}

// The reason the kept write k drops w, or false when they can stand together.
bool write_dropped(ModResolution &plan, const Write &k, const Write &w) {
  // Identical writes collapse into one even when they come from different packages, so the first
  // package stays as the owner.
  if (k.offset == w.offset && k.expected == w.expected && k.replace == w.replace && same_fields(k, w)) return true;
  const uint64_t lo = std::max(k.offset, w.offset);
  const uint64_t hi = std::min(k.offset + k.expected.size(), w.offset + w.expected.size());
  // Two guards that expect different bytes at one address cannot both match the same image, so
  // this fails even where neither write owns the byte.
  for (uint64_t x = lo; x < hi; ++x)
    if (k.expected[x - k.offset] != w.expected[x - w.offset]) {
      report(plan, " has an incompatible guard at ", overlap_resource(w.target, x, x), w.package, w.feature,
             k.package, k.feature);
      return true;
    }
  uint64_t x = 0;
  // The guards agree by now, so a mismatch here lies in the owned bytes. Two sparse writes may
  // share a guard and both stay: fields at offsets 0-4 and 4-8 never meet.
  if (writes_overlap(k, w) && write_overlap_mismatch(k, w, x)) {
    report(plan, " collides at ", overlap_resource(w.target, x, x), w.package, w.feature, k.package, k.feature);
    return true;
  }
  return false;
}

void check_writes(ModResolution &plan) {
  std::vector<Write> kept;
  for (Write &w : plan.writes) {
    // This comes first because the comparisons below index guards and fields without bounds
    // checks.
    if (!valid_shape(w)) {
      plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
      continue;
    }
    assert(w.offset + w.expected.size() >= w.offset);  // the reader keeps every range inside 64 bits
    bool dropped = false;
    // Addresses are comparable only within one target. Stopping at the first hit gives at most one
    // report per dropped write.
    for (const Write &k : kept)
      if (k.target == w.target && write_dropped(plan, k, w)) {
        dropped = true;
        break;
      }
    if (!dropped) kept.push_back(std::move(w));
  }
  plan.writes = std::move(kept);
}

// The first address of the overlay that differs from what the write owns there.
bool overlay_write_mismatch(const ModResolution::Overlay &o, const Write &w, uint64_t &address) {
  const uint64_t end = o.offset + o.payload.size();
  return for_each_owned_span(w, [&](uint64_t s, const uint8_t *, const uint8_t *owned, uint64_t len) {
    // Only owned bytes count; an overlay may differ from the guard bytes that a sparse write
    // leaves alone.
    for (uint64_t x = std::max(s, o.offset); x < std::min(s + len, end); ++x)
      if (o.payload[x - o.offset] != owned[x - s]) {
        address = x;
        return true;
      }
    return false;
  });
}

bool overlay_dropped(ModResolution &plan, const ModResolution::Overlay &o,
                     const std::vector<ModResolution::Overlay> &kept) {
  uint64_t x = 0;
  for (const Write &w : plan.writes)
    if (w.target == o.target && overlay_write_mismatch(o, w, x)) {
      report(plan, " collides at ", overlap_resource(o.target, x, x), o.package, o.feature, w.package, w.feature);
      return true;
    }
  for (const ModResolution::Overlay &k : kept) {
    if (k.target != o.target) continue;
    const uint64_t lo = std::max(k.offset, o.offset);
    const uint64_t hi = std::min(k.offset + k.payload.size(), o.offset + o.payload.size());
    if (lo >= hi) continue;
    // Same place, payload and expected hash is a repeat, dropped silently. Overlays that partly
    // overlap with equal bytes both stay.
    if (k.offset == o.offset && k.payload == o.payload && k.expected_sha256 == o.expected_sha256) return true;
    for (x = lo; x < hi; ++x)
      if (k.payload[x - k.offset] != o.payload[x - o.offset]) {
        report(plan, " collides at ", overlap_resource(o.target, x, x), o.package, o.feature, k.package, k.feature);
        return true;
      }
  }
  return false;
}

void check_overlays(ModResolution &plan) {
  std::vector<ModResolution::Overlay> kept;
  for (ModResolution::Overlay &o : plan.overlays) {
    assert(o.offset + o.payload.size() >= o.offset);
    if (!overlay_dropped(plan, o, kept)) kept.push_back(std::move(o));
  }
  plan.overlays = std::move(kept);
}

}  // namespace

void check_plan_conflicts(ModResolution &plan) {
  // No disc is removed here; the error alone makes resolve clear the list.
  if (plan.derived_discs.size() > 1) {
    std::string list;
    for (const ModResolution::DerivedDisc &d : plan.derived_discs) list += (list.empty() ? "" : ", ") + d.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + list);
  }
  check_plugins(plan);
  check_writes(plan);
  check_overlays(plan);
}

}  // namespace FerruleV4
