// The machine's bring-up order, per-boot reset, resync after a snapshot load and snapshot
// section list, in start-up's order.
#include "core/machine.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/poll_skip.h"
#include "core/cpu/psx_icache.h"
#include "core/gte/gte.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

namespace {

// Drives bring-up and restore through the device board: ranked_slots sorts the rows by a rank
// column, and both the device reset and the resync after a load follow that order, calling a
// record's hook where it has one. The snapshot list is built from the same rows plus the sections
// no device owns. CPU initialisation must precede binding, because binding hands out pointers into
// the context that initialisation zeroes.
constexpr uint32_t kResetVector = 0xBFC00000u;
constexpr uint32_t kBootSr = 0x00400000u; // BEV: exceptions through the ROM vector

// The sections outside the board's records, in the container's order.
constexpr PsxSnapshotSection kOwnSections[] = {
    {6, PSX_DEV_SLOTS, psx_cycles_snapshot_walk},
    {16, PSX_DEV_SLOTS, psx_icache_snapshot_walk},
};
// A row yields at most two sections, so the list can be filled without a bounds check.
constexpr uint32_t kMaxSections = 2 * PSX_DEV_SLOTS + std::size(kOwnSections);
PsxSnapshotSection s_sections[kMaxSections];

// The board's slots in the order of a rank column (reset or resync), ties in slot order.
template <typename Rank> uint32_t ranked_slots(uint32_t (&out)[PSX_DEV_SLOTS], Rank rank) {
  uint32_t count = 0;
  const PsxBoardRow *rows = psx_device_board(&count);
  for (uint32_t i = 0; i < count; ++i)
    out[i] = i;
  // Sorts slot numbers, not rows: ranks 2, 0, 2 give the order 1, 0, 2.
  std::stable_sort(out, out + count, [&](uint32_t a, uint32_t b) { return rank(rows[a]) < rank(rows[b]); });
  return count;
}

} // namespace

extern "C" {

void psx_machine_reset_for_boot(void) {
  psx_dispatch_set_ram_code_handler(dirty_ram_dispatch);
  psx_poll_skip_set_ledger(dirty_ram_poll_ledger);
  psx_cycles_reset_for_boot();
  // The I_MASK ring copies this value and the store address into its entries, so leftovers would
  // be credited to the new boot.
  g_debug_current_func_addr = 0;
  g_debug_last_store_pc = 0;
  g_call_unit_depth = 0;
  g_psx_dispatch_depth = 0;
}

void psx_machine_init_memory(const char *bios_path) { memory_init(bios_path); }

void psx_machine_reset_devices(void) {
  psx_device_register_board();
  uint32_t order[PSX_DEV_SLOTS];
  const uint32_t n = ranked_slots(order, [](const PsxBoardRow &r) { return r.reset_rank; });
  for (uint32_t i = 0; i < n; ++i)
    if (const PsxDevice *d = psx_device_at(order[i]); d && d->reset)
      d->reset();
  psx_device_events_changed();
  psx_event_step_conservative_env_init();
}

void psx_machine_init_cpu(CPUState *cpu) {
  std::memset(cpu, 0, sizeof *cpu);
  gte_cpu_canonicalize_backing(cpu); // LZCR holds the leading count of LZCS 0, 32, as a load leaves it
  psx_icache_reset();
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  memory_install_cpu_access(cpu);
  cpu->pc = kResetVector;
  cpu->cop0[12] = kBootSr;
}

void psx_machine_bind_cpu(CPUState *cpu) {
  memory_set_sr_ptr(&cpu->cop0[12]);
  // The interrupt controller keeps this pointer and updates IP2 through it at once, so the context
  // must stay at this address.
  psx_irq_set_cause_ptr(&cpu->cop0[13]);
  debug_server_set_cpu(cpu);
}

void psx_machine_resync_after_restore(CPUState *cpu) {
  // Runs before the devices because the interrupt controller's resync samples the cycle count as
  // its baseline for card-transfer progress.
  psx_cycles_resync_after_restore(cpu);
  uint32_t order[PSX_DEV_SLOTS];
  const uint32_t n = ranked_slots(order, [](const PsxBoardRow &r) { return r.resync_rank; });
  for (uint32_t i = 0; i < n; ++i)
    if (const PsxDevice *d = psx_device_at(order[i]); d && d->resync)
      d->resync();
  psx_device_events_changed();
}

const PsxSnapshotSection *psx_machine_snapshot_sections(uint32_t *count) {
  uint32_t rows = 0, n = 0;
  const PsxBoardRow *board = psx_device_board(&rows);
  for (uint32_t slot = 0; slot < rows; ++slot) {
    if (board[slot].section)
      s_sections[n++] = {board[slot].section, slot, nullptr};
    // Needs the walk as well as the id: with a null walk, psx_machine_section_walk would fall back
    // to the record's own walk.
    if (board[slot].section2 && board[slot].walk2)
      s_sections[n++] = {board[slot].section2, slot, board[slot].walk2};
  }
  for (const PsxSnapshotSection &own : kOwnSections)
    s_sections[n++] = own;
  // The sections without a device were appended last; ids 4, 5, 7, 6, 16 become 4, 5, 6, 7, 16.
  std::stable_sort(s_sections, s_sections + n,
                   [](const PsxSnapshotSection &a, const PsxSnapshotSection &b) { return a.id < b.id; });
  if (count)
    *count = n;
  return s_sections;
}

int (*psx_machine_section_walk(const PsxSnapshotSection *s))(PstCursor *c, int loading) {
  if (!s)
    return nullptr;
  if (s->walk)
    return s->walk;
  // Slot PSX_DEV_SLOTS fails this range test, so a section outside the board never reaches the
  // device lookup.
  const PsxDevice *d = s->slot < PSX_DEV_SLOTS ? psx_device_at(s->slot) : nullptr;
  return d ? d->walk : nullptr;
}

} // extern "C"
