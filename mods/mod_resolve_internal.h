// The pieces of resolution shared by mod_resolve*.cpp and their tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "mods/mod_resolution.h"

namespace FerruleV4 {

using ModActiveSet = std::map<std::string, const ModPackage *>;

// "main_exe", "disc_raw", or "disc_user" for any other value.
const char *write_target_name(ModPatchTarget target);
// Two lowercase hex digits per byte.
std::string hex_bytes(const std::vector<uint8_t> &bytes);

// --- mod_resolve_contrib.cpp ---
// Everything one active package adds to the plan: derived discs and writes (or its built-in
// resolver's writes), overlays, plugins, resources; failures go to plan.errors.
void contribute_package(const ModPackage &package, const ModSelection &selection, const ModActiveSet &active,
                        const std::map<std::string, ModSelection> &selections, ModResolution &plan);

// --- mod_resolve_conflicts.cpp ---
// "main_exe:0x103-0x104" for the single byte at the address (two addresses: the larger one and
// the smaller one plus 1).
std::string overlap_resource(ModPatchTarget target, uint64_t first, uint64_t second);
// One derived disc at most, each plugin once, valid and agreeing writes, agreeing overlays; the
// later entry of a conflict is dropped and reported.
void check_plan_conflicts(ModResolution &plan);

// --- mod_resolve.cpp ---
std::string canonical_resolution(const std::vector<const ModPackage *> &packages,
                                 const std::map<std::string, ModSelection> &selections,
                                 const std::vector<ModResolution::Write> &writes,
                                 const std::vector<ModResolution::Overlay> &overlays,
                                 const std::vector<ModResolution::DerivedDisc> &derived_discs,
                                 const std::vector<ModResolution::Plugin> &plugins,
                                 const std::vector<ModResolution::Resource> &resources,
                                 const std::string &source_disc);

}  // namespace FerruleV4
