// Recording devices for the bus tests: every neighbour the memory module and the interrupt
// controller call, each logging its calls and answering with values the tests choose, so that
// the routing of every register by address and width can be checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace busfake {

struct Call {
  std::string what;  // the neighbour function called
  uint32_t a = 0;    // its arguments (0 when it has fewer)
  uint32_t b = 0;
  uint32_t c = 0;
  bool operator==(const Call &) const = default;
};

struct State {
  std::vector<Call> log;
  // Register values the devices answer (one value per device).
  uint32_t sio = 0, dma = 0, timers = 0, cdrom = 0, gpuread = 0, gpustat = 0, mdec = 0, spu = 0;
  uint16_t spu_ctrl = 0;          // SPUCNT as spu_get_global_state reports it
  int hold_imask_bit7 = 0;        // sio_card_should_hold_imask_bit7
  int card_protocol_active = 0;   // sio_card_protocol_active
  uint32_t sio_seq = 0;           // sio_get_seq
  int game_started = 0;           // fntrace_is_game_started
  uint32_t in_exception = 0;      // psx_get_in_exception
  uint32_t ls_replay_value = 0;   // what ls_read_hook answers in replay
  uint64_t cycles = 0;            // psx_get_cycle_count (the batch included)
  uint32_t mmio_syncs = 0;        // psx_devices_mmio_sync calls
  uint32_t mmio_written = 0;      // psx_devices_mmio_written calls
  uint32_t vblank_ticks = 0;      // gpu_vblank_tick calls
  std::vector<uint64_t> vblank_at; // psx_get_cycle_count at each tick
};

State &state();
// Empty log, default answers, every neighbour global cleared.
void reset();
// The calls whose name is `what`.
std::vector<Call> calls(const std::string &what);

}  // namespace busfake
