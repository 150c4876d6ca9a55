// The controller's state, shared by its register file (cdrom_regs.cpp) and its command set
// (cdrom_commands.cpp). One drive, module-level state, emulation thread only.
#pragma once

#include <cstdint>

#include "cdrom/iso_reader_c.h"

namespace cdrom {

constexpr int kFifoSize = 16;
constexpr uint64_t kPresentDelay = 5000; // cycles between raising an interrupt and asserting line 2

// Status byte bits.
enum : uint8_t {
  kStatError = 0x01,
  kStatMotor = 0x02,
  kStatSeekError = 0x04,
  kStatIdError = 0x08,
  kStatShellOpen = 0x10,
  kStatReading = 0x20,
  kStatSeeking = 0x40,
  kStatPlaying = 0x80,
};

// Interrupt numbers in irq_flag.
enum : uint8_t { kIntDataReady = 1, kIntComplete = 2, kIntAck = 3, kIntDataEnd = 4, kIntError = 5 };

struct QueuedCommand {
  uint8_t cmd;
  uint8_t params[kFifoSize];
  int32_t param_count;
  int32_t valid;
};

struct PendingResponse {
  uint8_t cmd;
  int32_t active;
  int32_t stage;
  uint64_t due;
};

struct Lid {
  uint64_t close_due;
  uint8_t closing;
  uint8_t was_open;
};

struct State {
  uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
  uint8_t param_fifo[kFifoSize];
  int32_t param_count;
  uint8_t response_fifo[kFifoSize];
  int32_t response_count, response_read;
  QueuedCommand queued_cmd;
  PendingResponse pending;
  uint64_t cdrom_irq_present_due;
  int32_t cdrom_intc_request_latched;
  int32_t cdrom_irq_generation, cdrom_intc_latched_generation;
  uint8_t pending_dataready, pending_dataready_stat;
  int32_t pending_dataready_slot;
  uint64_t pending_present_due;
  Lid s_lid;
  int32_t s_lid_irq_pending;
  uint8_t cd_pending_vol[4], cd_decode_vol[4];
  // Commands.
  uint8_t seek_min, seek_sec, seek_sect;
  int32_t s_setloc_lba, setloc_pending, setloc_seek_far;
  int32_t last_sector_lba;
  uint8_t cd_muted, filter_file, filter_channel;
  IsoHandle *iso_handle;
};

extern State s;

uint64_t now();
// Response bytes into the FIFO (beyond 16 dropped), read position 0.
void set_response(const uint8_t *bytes, int count);
// Raises interrupt n: the flag at once, line 2 no earlier than now + 5,000.
void raise_irq(uint8_t n);
// Arms the second response of cmd, due d cycles from now.
void arm_pending(uint8_t cmd, uint64_t d);

// cdrom_commands.cpp
void exec_command(uint8_t cmd);
void process_pending();
// Commands' part of cdrom_init.
void commands_reset();

} // namespace cdrom
