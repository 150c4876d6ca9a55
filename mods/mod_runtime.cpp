// The mod runtime's record: start-up over the mods root, the reset for a netplay session, the
// accessors start-up asks, and the commit that makes a resolved plan the active one.
#include <cstdio>
#include <utility>

#include "mods/mod_runtime_internal.h"

namespace FerruleV4 {

namespace {

// Holds the one record that the mod runtime works from and moves it between three states: reset,
// initialized and committed. Initialization clears the record, scans the packages under a root and
// marks it initialized only at the end; a commit then resolves a plan, checks it and swaps it in.
// The dispatch and sector hooks read the active plan, its sector maps and the flags from this
// record, so a commit changes them only after its last step that can fail. The netplay reset drops
// both plans but leaves the record initialized, so a later commit can build them again.
void clear_sector_maps(RuntimeMods &m) {
  m.raw_write_lbas.clear();
  m.user_write_lbas.clear();
  m.raw_overlay_lbas.clear();
  m.user_overlay_lbas.clear();
}

// Both plans empty, with their indices, the derived disc and the run's flags.
void drop_plans(RuntimeMods &m) {
  store_plan(m.active, ModResolution{});
  store_plan(m.preview, ModResolution{});
  clear_sector_maps(m);
  m.effective_disc.clear();
  m.boot_checked = false;
  m.boot_accepted = false;
  m.disc_patches_enabled = false;
  m.disc_rejected = false;
  // Runs last because it reads the active plan's writes and boot_checked, which are reset above.
  note_boot_check_need(m);
}

void set_error(std::string *error, const std::string &text) {
  if (error) *error = text;
}

// The failing step must have left its message in last_error before this is called.
bool commit_failed(RuntimeMods &m, std::string *error) {
  set_error(error, m.last_error);
  return false;
}

// Every overlay that names its stock bytes finds them on the source disc.
bool stock_ranges_match(RuntimeMods &m, const ModResolution &plan) {
  for (const ModResolution::Overlay &o : plan.overlays) {
    if (o.expected_sha256.empty()) continue;
    std::string digest, why;
    const bool hashed = sha256_disc_range(m.source_disc, o.target, o.offset, o.payload.size(), digest, &why);
    if (hashed && digest == o.expected_sha256) continue;
    // The conditional covers the whole "or": a digest that differs, or a read that failed without
    // a reason, gets the checksum text, while a read that failed with a reason passes that reason
    // on.
    m.last_error = hashed || why.empty() ? o.package + "/" + o.feature + ": stock overlay range checksum failed" : why;
    return false;
  }
  return true;
}

}  // namespace

void index_plan_sectors(RuntimeMods &m) {
  clear_sector_maps(m);
  const ModResolution &plan = m.active;
  for (uint64_t i = 0; i < plan.writes.size(); ++i) {
    const ModResolution::Write &w = plan.writes[i];
    if (w.target == ModPatchTarget::disc_raw) m.raw_write_lbas[uint32_t(w.offset / kModRawSector)].push_back(i);
    else if (w.target == ModPatchTarget::disc_user) m.user_write_lbas[uint32_t(w.offset / kModUserSector)].push_back(i);
  }
  for (uint64_t i = 0; i < plan.overlays.size(); ++i) {
    const ModResolution::Overlay &o = plan.overlays[i];
    if (o.payload.empty()) continue;
    const bool raw = o.target == ModPatchTarget::disc_raw;
    const uint64_t unit = raw ? kModRawSector : kModUserSector;
    ModSectorIndex &map = raw ? m.raw_overlay_lbas : m.user_overlay_lbas;
    // The last byte decides the last sector. A user overlay of 200 bytes at 4000 ends at byte 4199
    // and is listed under sectors 1 and 2. Without the minus one, an overlay ending exactly on a
    // boundary would also be listed under the sector after it.
    const uint64_t last = (o.offset + o.payload.size() - 1) / unit;
    for (uint64_t lba = o.offset / unit; lba <= last; ++lba) map[uint32_t(lba)].push_back(i);
  }
}

void hash_disc_if_needed(RuntimeMods &m) {
  if (m.disc_hashed || m.source_disc.empty() || m.manager.installed.empty()) return;
  // A disc that cannot be read has no hash.
  std::string digest, ignored;
  if (!sha256_file(m.source_disc, digest, &ignored)) digest.clear();
  m.disc_sha256 = digest;
  // Set after a failed read too, so an unreadable disc is not tried again until the path changes
  // or the runtime is initialized anew.
  m.disc_hashed = true;
}

RuntimeMods &state() {
  static RuntimeMods mods;
  return mods;
}

void store_plan(ModResolution &slot, ModResolution &&plan) {
  slot = std::move(plan);
  slot.packages.clear();
}

bool mod_runtime_initialize(const std::filesystem::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const std::filesystem::path &exe_path, std::string *error) {
  RuntimeMods &m = state();
  // Everything from an earlier run goes before the first step that can fail, so a failed start
  // leaves no old plan behind and initialized stays false.
  m.manager.set_root({});
  drop_plans(m);
  m.game_id.clear();
  m.last_error.clear();
  m.exe_sha256.clear();
  m.disc_sha256.clear();
  m.disc_hashed = false;
  m.source_disc.clear();
  m.entry_pc = 0;
  m.initialized = false;

  m.manager.set_root(mods_root);
  m.game_id = game_id;
  // Drops the segment bits, so 0x80010000 becomes 0x00010000. The dispatch hook masks its pc the
  // same way before comparing.
  m.entry_pc = entry_pc & 0x1FFFFFFFu;
  if (!m.manager.scan(&m.last_error) || !m.manager.load_state(&m.last_error)) {
    set_error(error, m.last_error);
    return false;
  }
  // An executable that cannot be read is no failure: resolution sees an empty hash.
  if (!sha256_file(exe_path, m.exe_sha256, &m.last_error)) {
    m.exe_sha256.clear();
    m.last_error.clear();
  }
  m.initialized = true;
  return true;
}

bool mod_runtime_clear_for_netplay(std::string *error) {
  RuntimeMods &m = state();
  if (!m.initialized) {
    set_error(error, "");
    return true;
  }
  // This also turns disc patching off, so mod_runtime_enable_disc_patches has to be called again
  // before sectors are patched. The source disc and its hash stay, and a later commit of the same
  // disc need not read it again.
  drop_plans(m);
  m.last_error.clear();
  set_error(error, "");
  std::fputs("ferrule: mods cleared for netplay (vanilla session)\n", stdout);
  return true;
}

bool mod_runtime_commit(const std::filesystem::path &disc_path, std::string *error) {
  RuntimeMods &m = state();
  if (!m.initialized) return true;
  if (disc_path.compare(m.source_disc) != 0) {
    // The image is read again only for another path.
    m.source_disc = disc_path;
    m.disc_sha256.clear();
    m.disc_hashed = false;
  }
  hash_disc_if_needed(m);
  ModResolution plan = m.manager.resolve(m.game_id, m.exe_sha256, m.disc_sha256);
  // A copy goes to the preview, since the plan itself is still needed below with its package list.
  // It is stored before the check, so a plan that failed to resolve can be shown too.
  store_plan(m.preview, ModResolution(plan));
  if (!plan.ok) {
    m.last_error.clear();
    for (size_t i = 0; i < plan.errors.size(); ++i) m.last_error += (i ? "\n" : "") + plan.errors[i];
    return commit_failed(m, error);
  }
  if (!stock_ranges_match(m, plan)) return commit_failed(m, error);
  std::filesystem::path derived;
  if (!materialize_derived_disc(m, plan, derived, &m.last_error)) return commit_failed(m, error);
  // The last step that can fail: the selections are saved only for a plan that passed every check,
  // and the active plan is still the old one if saving fails.
  if (!m.manager.save_state(&m.last_error)) return commit_failed(m, error);

  store_plan(m.active, std::move(plan));
  // Reads m.active, so it must follow the store above.
  index_plan_sectors(m);
  m.effective_disc = derived;
  // The new plan has not been checked against RAM yet, so the next dispatch of the boot entry
  // checks and applies it.
  m.boot_checked = false;
  m.boot_accepted = false;
  note_boot_check_need(m);
  m.last_error.clear();
  return true;
}

std::filesystem::path mod_runtime_effective_disc_path() { return state().effective_disc; }

std::string mod_runtime_fingerprint() { return state().active.fingerprint; }

}  // namespace FerruleV4

extern "C" void mod_runtime_enable_disc_patches(void) { FerruleV4::state().disc_patches_enabled = true; }
