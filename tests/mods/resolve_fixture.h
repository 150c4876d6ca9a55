// Package records for resolution tests, put straight into a manager's installed map (so a row can
// hold what a hand-edited store holds), with overlay files written into the mods root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_packages_internal.h"
#include "mods/mod_resolve_internal.h"
#include "mods/mod_resolution.h"
#include "tests/support/test_support.h"

namespace modtest {

// Feature-style: feature "main" on by default, a target for every game and image.
inline FerruleV4::ModPackage record(const std::string &id, const std::string &version = "1.0.0") {
  FerruleV4::ModPackage p;
  p.format_version = 5;
  p.id = id;
  p.version = version;
  p.targets.push_back({"*", "", ""});
  FerruleV4::ModFeature main;
  main.id = "main";
  main.default_enabled = true;
  p.features.push_back(main);
  return p;
}

// record() with a second feature "off", off by default, holding one integer option.
inline FerruleV4::ModPackage record_with_off_option(const std::string &id, const std::string &option,
                                                    const std::string &def) {
  FerruleV4::ModPackage p = record(id);
  FerruleV4::ModFeature off;
  off.id = "off";
  p.features.push_back(off);
  FerruleV4::ModOption o;
  o.feature = "off";
  o.id = option;
  o.label = option;
  o.type = FerruleV4::ModOptionType::integer;
  o.default_value = def;
  o.max = 255;
  p.options = {o};
  return p;
}

inline FerruleV4::ModPackage legacy_record(const std::string &id) {
  FerruleV4::ModPackage p = record(id);
  p.features[0].id = "legacy";
  p.features[0].default_enabled = false;
  p.features[0].implicit = true;
  return p;
}

inline FerruleV4::ModOption integer_option(const std::string &feature, const std::string &id, const std::string &def,
                                           int64_t min = 0, int64_t max = 255) {
  FerruleV4::ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = id;
  o.type = FerruleV4::ModOptionType::integer;
  o.default_value = def;
  o.min = min;
  o.max = max;
  return o;
}

inline std::vector<uint8_t> bytes(const std::string &hex) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(FerruleV4::parse_hex_bytes(hex, out)) << hex;
  return out;
}

inline FerruleV4::ModPatch whole_patch(uint64_t address, const std::string &expected, const std::string &replace,
                                       int64_t order = 0) {
  FerruleV4::ModPatch p;
  p.feature = "main";
  p.offset = int64_t(address);
  p.expected = bytes(expected);
  p.replace = bytes(replace);
  p.order = order;
  return p;
}

struct ResolveRoot {
  testsupport::TempDir dir;
  FerruleV4::ModPackageManager manager{dir.path()};

  FerruleV4::ModPackage &add(FerruleV4::ModPackage p) {
    p.directory = dir.path() + "/packages/" + p.id + "/" + p.version;
    return manager.installed[p.id][p.version] = std::move(p);
  }
  FerruleV4::ModResolution resolve() const { return manager.resolve("SLUS-00001", "e0", "d0"); }
};

inline std::string order_of(const FerruleV4::ModResolution &plan) {
  std::string t;
  for (const FerruleV4::ModPackage *p : plan.packages) t += (t.empty() ? "" : ",") + p->id;
  return t;
}

}  // namespace modtest
