// The active plan applied to the running machine: its executable writes at the first dispatch of
// the boot entry and after snapshot loads, its disc writes and overlays to every sector read. Each
// change is guarded by the bytes it expects; a failed guard refuses the plan's RAM part or turns
// disc patching off, with one line on stderr.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/bus/memory.h"
#include "debug/fntrace.h"
#include "mods/mod_runtime_internal.h"

namespace FerruleV4 {

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// Writes one executable write through the bus and marks its bytes as code written at run time.
void apply_main_write(const ModResolution::Write &w) {
  const uint32_t base = uint32_t(w.offset);
  if (w.fields.empty()) {
    for (size_t i = 0; i < w.replace.size(); ++i) psx_write_byte(base + uint32_t(i), w.replace[i]);
    dirty_ram_mark_executable_range(base & kPhysMask, uint32_t(w.replace.size()));
    return;
  }
  for (const ModResolution::Write::Field &f : w.fields) {
    const uint32_t at = base + uint32_t(f.offset);
    for (size_t i = 0; i < f.bytes.size(); ++i) psx_write_byte(at + uint32_t(i), f.bytes[i]);
    dirty_ram_mark_executable_range(at & kPhysMask, uint32_t(f.bytes.size()));
  }
}

// Applies every executable write; the number applied.
size_t apply_main_writes(const ModResolution &plan) {
  size_t n = 0;
  for (const ModResolution::Write &w : plan.writes)
    if (w.target == ModPatchTarget::main_exe) {
      apply_main_write(w);
      ++n;
    }
  return n;
}

void accept_boot(RuntimeMods &m, bool accepted) {
  m.boot_checked = true;
  m.boot_accepted = accepted;
  note_boot_check_need(m);
}

// Guest address to the plan's own byte there; a later write's byte wins.
std::map<uint32_t, uint8_t> plan_bytes(const ModResolution &plan) {
  std::map<uint32_t, uint8_t> bytes;
  for (const ModResolution::Write &w : plan.writes) {
    if (w.target != ModPatchTarget::main_exe) continue;
    const uint32_t base = uint32_t(w.offset);
    if (w.fields.empty()) {
      for (size_t i = 0; i < w.replace.size(); ++i) bytes[base + uint32_t(i)] = w.replace[i];
    } else {
      for (const ModResolution::Write::Field &f : w.fields)
        for (size_t i = 0; i < f.bytes.size(); ++i) bytes[base + uint32_t(f.offset) + uint32_t(i)] = f.bytes[i];
    }
  }
  return bytes;
}

// What one sector's pass has to do: the plan indices listed under it, or none.
struct PassLists {
  const std::vector<uint64_t> *writes = nullptr;
  const std::vector<uint64_t> *overlays = nullptr;
};

const std::vector<uint64_t> *listed(const ModSectorIndex &map, uint32_t lba) {
  const auto it = map.find(lba);
  return it == map.end() ? nullptr : &it->second;
}

PassLists lists_for(const RuntimeMods &m, uint32_t lba, bool raw) {
  return raw ? PassLists{listed(m.raw_write_lbas, lba), listed(m.raw_overlay_lbas, lba)}
             : PassLists{listed(m.user_write_lbas, lba), listed(m.user_overlay_lbas, lba)};
}

// One pass over a sector in one addressing: guards, then writes, then overlays. False when a
// guard failed; disc patching is then off and nothing of this pass was written.
bool patch_pass(RuntimeMods &m, uint32_t lba, bool raw, const PassLists &lists, uint8_t *data, uint64_t length) {
  const ModResolution &plan = m.active;
  const uint64_t start = uint64_t(lba) * length, end = start + length;
  const ModPatchTarget target = raw ? ModPatchTarget::disc_raw : ModPatchTarget::disc_user;

  if (lists.writes) {
    const auto applies = [&](const ModResolution::Write &w) {
      return w.target == target && w.offset >= start && w.offset + w.expected.size() <= end;
    };
    for (const uint64_t i : *lists.writes) {
      const ModResolution::Write &w = plan.writes[i];
      if (!applies(w)) continue;
      const uint8_t *at = data + (w.offset - start);
      const auto diff = std::mismatch(w.expected.begin(), w.expected.end(), at).first;
      if (diff == w.expected.end()) continue;
      const size_t pos = size_t(w.offset - start) + size_t(diff - w.expected.begin());
      std::fprintf(stderr,
                   "ferrule: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay "
                   "disabled)\n",
                   plan.fingerprint.c_str(), lba, pos);
      m.disc_rejected = true;
      return false;
    }
    for (const uint64_t i : *lists.writes) {
      const ModResolution::Write &w = plan.writes[i];
      if (!applies(w)) continue;
      uint8_t *at = data + (w.offset - start);
      if (w.fields.empty()) std::memcpy(at, w.replace.data(), w.replace.size());
      for (const ModResolution::Write::Field &f : w.fields) std::memcpy(at + f.offset, f.bytes.data(), f.bytes.size());
    }
  }
  if (lists.overlays) {
    for (const uint64_t i : *lists.overlays) {
      const ModResolution::Overlay &o = plan.overlays[i];
      const uint64_t from = std::max(start, o.offset), to = std::min(end, o.offset + o.payload.size());
      if (from < to) std::memcpy(data + (from - start), o.payload.data() + (from - o.offset), to - from);
    }
  }
  return true;
}


}  // namespace

void note_boot_check_need(const RuntimeMods &m) {
  fntrace_need(FNTRACE_NEED_MODS, m.initialized && !m.boot_checked && !m.active.writes.empty());
}

}  // namespace FerruleV4

using FerruleV4::RuntimeMods;
using FerruleV4::state;

extern "C" void mod_runtime_on_dispatch(uint32_t pc) {
  RuntimeMods &m = state();
  if (!m.initialized || m.boot_checked) return;
  if ((pc & FerruleV4::kPhysMask) != m.entry_pc) return;
  const FerruleV4::ModResolution &plan = m.active;
  for (const auto &w : plan.writes) {
    if (w.target != FerruleV4::ModPatchTarget::main_exe) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t addr = uint32_t(w.offset) + uint32_t(i);
      if (psx_read_byte(addr) == w.expected[i]) continue;
      std::fprintf(stderr, "ferrule: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                   plan.fingerprint.c_str(), addr);
      FerruleV4::accept_boot(m, false);
      return;
    }
  }
  FerruleV4::apply_main_writes(plan);
  FerruleV4::accept_boot(m, true);
  if (!plan.writes.empty()) std::printf("ferrule: applied mod plan %s\n", plan.fingerprint.c_str());
}

extern "C" void mod_runtime_on_savestate_loaded(void) {
  RuntimeMods &m = state();
  if (!m.initialized || !m.active.ok) return;
  const FerruleV4::ModResolution &plan = m.active;
  if (m.boot_checked && !m.boot_accepted) return;  // a rejected plan stays unwritten for the run
  if (m.boot_checked) {
    if (FerruleV4::apply_main_writes(plan))
      std::printf("ferrule: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
    return;
  }
  if (plan.writes.empty()) {
    FerruleV4::accept_boot(m, true);
    return;
  }
  // Loaded before the entry in this run: the guards hold the stock bytes, or the plan's own when
  // the snapshot was taken after the plan had been applied.
  const std::map<uint32_t, uint8_t> own = FerruleV4::plan_bytes(plan);
  for (const auto &w : plan.writes) {
    if (w.target != FerruleV4::ModPatchTarget::main_exe) continue;
    for (size_t i = 0; i < w.expected.size(); ++i) {
      const uint32_t addr = uint32_t(w.offset) + uint32_t(i);
      const uint32_t guest = psx_read_byte(addr);
      if (guest == w.expected[i]) continue;
      const auto it = own.find(addr);
      if (it != own.end() && guest == it->second) continue;
      std::fprintf(stderr, "ferrule: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                   plan.fingerprint.c_str(), addr);
      return;
    }
  }
  const size_t applied = FerruleV4::apply_main_writes(plan);
  FerruleV4::accept_boot(m, true);
  if (applied) std::printf("ferrule: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

extern "C" void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *data, int length) {
  RuntimeMods &m = state();
  if (!m.initialized || !m.disc_patches_enabled || m.disc_rejected) return;
  if (!data || length <= 0) return;
  if (!raw) {
    const FerruleV4::PassLists user = FerruleV4::lists_for(m, lba, false);
    if (user.writes || user.overlays) FerruleV4::patch_pass(m, lba, false, user, data, uint64_t(length));
    return;
  }
  const FerruleV4::PassLists raw_lists = FerruleV4::lists_for(m, lba, true);
  // Mode 2 Form 1 (mode byte 2, submode form bit clear): its user data gets the user-data pass too.
  const bool form1 = length > 2071 && data[15] == 2 && (data[18] & 0x20) == 0;
  const FerruleV4::PassLists user = form1 ? FerruleV4::lists_for(m, lba, false) : FerruleV4::PassLists{};
  const bool raw_changes = raw_lists.writes || raw_lists.overlays;
  // A guard failing in the user-data pass must not leave the raw pass's writes behind: the sector
  // is then given back as read.
  std::array<uint8_t, FerruleV4::kModRawSector> copy;
  std::vector<uint8_t> long_copy;
  uint8_t *kept = nullptr;
  if (raw_changes && user.writes) {
    if (size_t(length) <= copy.size()) {
      kept = copy.data();
    } else {
      long_copy.resize(size_t(length));
      kept = long_copy.data();
    }
    std::memcpy(kept, data, size_t(length));
  }
  if (raw_changes && !FerruleV4::patch_pass(m, lba, true, raw_lists, data, uint64_t(length))) return;
  if (!user.writes && !user.overlays) return;
  if (!FerruleV4::patch_pass(m, lba, false, user, data + FerruleV4::kModForm1UserOffset, FerruleV4::kModUserSector) &&
      kept)
    std::memcpy(data, kept, size_t(length));
}
