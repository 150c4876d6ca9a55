// The machine's bring-up order, per-boot reset, resync after a snapshot load and snapshot
// section list, in start-up's order.
#include "core/machine.h"

#include <cstring>
#include <iterator>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/psx_icache.h"
#include "core/device_records.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

namespace {

constexpr uint32_t kResetVector = 0xBFC00000u;
constexpr uint32_t kBootSr = 0x00400000u; // BEV: exceptions through the ROM vector

// The walked sections of a snapshot in the container's order.
constexpr PsxSnapshotSection kSections[] = {
    {4, PSX_DEV_IRQ, nullptr},
    {5, PSX_DEV_TIMERS, nullptr},
    {6, PSX_DEV_SLOTS, psx_cycles_snapshot_walk},
    {7, PSX_DEV_GPU, nullptr},
    {8, PSX_DEV_GPU, gpu_vram_snapshot_walk},
    {9, PSX_DEV_SPU, nullptr},
    {10, PSX_DEV_SPU, spu_ram_walk},
    {11, PSX_DEV_CDROM, nullptr},
    {12, PSX_DEV_DMA, nullptr},
    {13, PSX_DEV_SIO, nullptr},
    {15, PSX_DEV_MDEC, nullptr},
    {16, PSX_DEV_SLOTS, psx_icache_snapshot_walk},
};

// The devices' per-boot resets after the GPU's, in start-up's order.
constexpr PsxDeviceSlot kResetOrder[] = {PSX_DEV_DMA, PSX_DEV_MDEC, PSX_DEV_TIMERS, PSX_DEV_IRQ, PSX_DEV_SIO};

void reset_slot(PsxDeviceSlot slot) {
  if (const PsxDevice *d = psx_device_at(slot); d && d->reset)
    d->reset();
}

// The resync after a load: the interrupt state first, then the devices in slot order.
constexpr PsxDeviceSlot kResyncOrder[] = {PSX_DEV_IRQ,    PSX_DEV_SIO,        PSX_DEV_CDROM,
                                          PSX_DEV_DMA,    PSX_DEV_TIMERS,     PSX_DEV_SPU_EVENTS,
                                          PSX_DEV_GPU,    PSX_DEV_MDEC,       PSX_DEV_SPU};

} // namespace

extern "C" {

void psx_machine_reset_for_boot(void) {
  psx_dispatch_set_ram_code_handler(dirty_ram_dispatch);
  psx_cycles_reset_for_boot();
  g_debug_current_func_addr = 0;
  g_debug_last_store_pc = 0;
  g_call_unit_depth = 0;
  g_psx_dispatch_depth = 0;
}

void psx_machine_init_memory(const char *bios_path) { memory_init(bios_path); }

void psx_machine_init_gpu(void) {
  psx_device_register_board();
  reset_slot(PSX_DEV_GPU);
}

void psx_machine_init_devices(void) {
  for (PsxDeviceSlot slot : kResetOrder)
    reset_slot(slot);
  psx_device_events_changed();
  psx_event_step_conservative_env_init();
}

void psx_machine_init_spu(void) {
  reset_slot(PSX_DEV_SPU);
  psx_device_events_changed();
}

void psx_machine_init_cpu(CPUState *cpu) {
  std::memset(cpu, 0, sizeof *cpu);
  psx_icache_reset();
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
  memory_install_cpu_access(cpu);
  cpu->pc = kResetVector;
  cpu->cop0[12] = kBootSr;
}

void psx_machine_bind_cpu(CPUState *cpu) {
  memory_set_sr_ptr(&cpu->cop0[12]);
  psx_irq_set_cause_ptr(&cpu->cop0[13]);
  debug_server_set_cpu(cpu);
}

void psx_machine_resync_after_restore(CPUState *cpu) {
  psx_cycles_resync_after_restore(cpu);
  for (PsxDeviceSlot slot : kResyncOrder)
    if (const PsxDevice *d = psx_device_at(slot); d && d->resync)
      d->resync();
  psx_device_events_changed();
}

const PsxSnapshotSection *psx_machine_snapshot_sections(uint32_t *count) {
  if (count)
    *count = (uint32_t)std::size(kSections);
  return kSections;
}

int (*psx_machine_section_walk(const PsxSnapshotSection *s))(PstCursor *c, int loading) {
  if (!s)
    return nullptr;
  if (s->walk)
    return s->walk;
  const PsxDevice *d = s->slot < PSX_DEV_SLOTS ? psx_device_at(s->slot) : nullptr;
  return d ? d->walk : nullptr;
}

} // extern "C"
