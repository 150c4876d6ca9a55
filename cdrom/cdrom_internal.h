// The controller's state, shared by its files: the register file (cdrom_regs.cpp), the command
// set (cdrom_commands.cpp), sector reading (cdrom_sectors.cpp), speed control (cdrom_speed.cpp),
// CD audio (cdrom_xa.cpp) and diagnostics (cdrom_diag.cpp). One drive, module-level state,
// emulation thread only.
#pragma once

#include <cstdint>

#include "cdrom/cdrom_xa.h"
#include "cdrom/iso_reader_c.h"

namespace cdrom {

constexpr int kFifoSize = 16;
constexpr uint64_t kPresentDelay = 5000; // cycles between raising an interrupt and asserting line 2
constexpr int kRingSlots = 8;
constexpr int kSlotBytes = 2340;          // a raw sector without its 12 sync bytes
constexpr int kRawBytes = 2352;
constexpr int kUserBytes = 2048;
constexpr int32_t kSingleSpeedSector = 451584; // cycles per sector at 75 sectors a second
constexpr int32_t kDoubleSpeedSector = 225792;
constexpr int32_t kFrameCycles = 564480;       // one 60 Hz frame
constexpr int32_t kMinAccelDelay = 500;        // no accelerated delay is shorter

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

// Mode register bits.
enum : uint8_t {
  kModeCdda = 0x01,       // allow CD-DA reads (not consulted)
  kModeAutoPause = 0x02,  // CD-DA stops at the end of a track
  kModeReport = 0x04,     // CD-DA position reports
  kModeFilter = 0x08,     // XA filter: only the Setfilter file and channel
  kModeWholeSector = 0x20,// 2,340-byte sectors instead of 2,048
  kModeXa = 0x40,         // XA-ADPCM sectors go to the decoder
  kModeDoubleSpeed = 0x80,
};

// Request register: bit 7 asks for the current sector's data.
constexpr uint8_t kRequestData = 0x80;

// Interrupt numbers in irq_flag.
enum : uint8_t { kIntDataReady = 1, kIntComplete = 2, kIntAck = 3, kIntDataEnd = 4, kIntError = 5 };

// A command written to the controller that its main loop has not taken yet (the status
// register's busy bit): it runs at due, once no interrupt is pending; due 0 while one is (the
// main loop's delay starts when the guest acknowledges it).
struct QueuedCommand {
  uint8_t cmd;
  uint8_t params[kFifoSize];
  int32_t param_count;
  int32_t valid;
  uint64_t due;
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

struct SectorSlot {
  uint8_t data[kSlotBytes];
  int32_t size; // bytes held, 0 when empty
  int32_t pos;  // next byte to hand out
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
  // A data ready that arrived over an unacknowledged interrupt.
  uint8_t pending_dataready, pending_dataready_stat;
  int32_t pending_dataready_slot;
  uint64_t pending_present_due;
  Lid s_lid;
  int32_t s_lid_irq_pending;
  uint8_t cd_pending_vol[4], cd_decode_vol[4]; // LL, LR, RL, RR; 128 = unity
  // Seek target.
  uint8_t seek_min, seek_sec, seek_sect;
  int32_t s_setloc_lba, setloc_pending, setloc_seek_far;
  // Where the head rests while it neither reads nor plays (the LBA it would take next).
  int32_t head_lba;
  // Read stream: the position of the next sector (absolute, binary) and the cycles until it.
  int32_t reading;
  uint8_t read_cmd;
  int32_t read_min, read_sec, read_sect;
  int32_t read_delay;
  // Sector ring.
  SectorSlot s_sector_ring[kRingSlots];
  int32_t s_ring_write, s_ring_read;
  // Last delivered sector.
  uint8_t last_sector_buffer[kSlotBytes];
  int32_t last_sector_lba, last_sector_size, last_sector_frame;
  uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
  uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
  // Counters.
  uint64_t s_ring_dropped, s_ring_starved, s_int1_pended, s_int1_lost, s_dataready_fires;
  uint8_t cd_muted, filter_file, filter_channel;
  // XA stream.
  int32_t xa_stream_active;
  uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding; // 255 when no stream
  int32_t xa_hist_l[2], xa_hist_r[2];                          // newest first
  XaZigzag xa_zigzag; // the interpolator, carried across the stream's sectors (not in snapshots)
  // CD-DA playback.
  int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
  uint64_t cdda_sectors_played;
  // Where a Play without a track resumes: the next sector when Pause (or auto-pause, its last
  // sector) stopped playback; -1 once a read, seek or new track moved the head.
  int32_t cdda_paused_lba;
  // The current sector deadline (diagnostics).
  uint64_t s_cd_timing_next_due;
  IsoHandle *iso_handle;
};

extern State s;

// ---- cdrom_regs.cpp ----
uint64_t now();
// Response bytes into the FIFO (beyond 16 dropped), read position 0.
void set_response(const uint8_t *bytes, int count);
// Raises interrupt n: the flag at once, line 2 no earlier than now + 5,000.
void raise_irq(uint8_t n);
// Arms the second response of cmd, due d cycles from now.
void arm_pending(uint8_t cmd, uint64_t d);
void fire_cdrom_irq();
void process_lid_state();
void present_cdrom_irq();
uint8_t to_bcd(int v);
// A disc LBA (plus the 150-sector lead-in when absolute) as three BCD bytes.
void lba_to_bcd_msf(int32_t position, uint8_t out[3]);

// ---- cdrom_commands.cpp ----
void exec_command(uint8_t cmd);
void process_pending();
// Commands' part of cdrom_init.
void commands_reset();
void stop_read();
void stop_cdda();
void reset_xa_stream();

// ---- cdrom_sectors.cpp ----
void start_read_stream(uint8_t cmd);
int read_sector_at(int32_t minute, int32_t second, int32_t sector);
void advance_read_position();
int32_t read_position_lba();
// The sector step of cdrom_advance (a consumer hold may keep the countdown still).
void sector_step(uint32_t elapsed);
void present_pended_dataready();
// Sector delivery as a second response (a restored snapshot's 06h/1Bh).
void pending_read_response();
void sectors_reset();
// The data port, status bit 6 and the request register.
uint8_t data_port_read();
bool data_available();
void request_write(uint8_t value);

// ---- cdrom_timing.cpp: how long the drive takes ----
// From a command's arrival (or the acknowledge it waited for) to its first response.
uint64_t first_response_cycles(uint8_t cmd);
// The second responses that depend on the drive's state, taken when the command runs.
uint64_t getid_cycles();
uint64_t pause_cycles();
uint64_t stop_cycles();
// The head's position now: the next sector of a read or play, else where it rests.
int32_t head_position();
// Moving the head from its position to lba and finding the sector there, at the mode's speed;
// with the motor off, its spin-up first.
int32_t seek_cycles(int32_t lba);
// The spin-up before anything is read: 0 while the motor runs.
int32_t spin_up_cycles();

// ---- cdrom_speed.cpp ----
// A delay the divisor or the instant budget shortens (at least 500 cycles).
int32_t accelerated(int32_t base);
// The consumer hold; true when it holds this call.
bool consumer_hold(uint32_t elapsed);
void consumer_hold_reset();
void burst_note_sector();
void speed_reset();
uint64_t accel_consumer_waits();
uint64_t accel_consumer_wait_cycles();
// The guest has not taken the last sector yet.
bool guest_behind();

// ---- load_accel.cpp ----
// A warm route is being served: its period (564,480 / its rate, at least 500) and its rate.
bool warm_route_active();
int32_t warm_route_period();
int32_t warm_route_rate();
// While a route is served and the guest is behind, the countdown stands still (true: held).
bool warm_route_hold(uint32_t elapsed);
bool warm_route_holding();
void warm_route_note_sector();
// The tracker fed by every Setloc with its target.
void warm_route_note_setloc(int32_t lba);
// cdrom_init's part: the routes removed and disabled.
void warm_routes_reset();

// ---- cdrom_xa.cpp ----
int maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t header_mode, uint8_t file, uint8_t channel,
                           uint8_t submode, uint8_t coding);
void process_cdda_stream(uint32_t elapsed);

// ---- cdrom_diag.cpp ----
// The trace ring records while trace_on is set (PSX_CD_TRACE or the debug server; -1 until the
// switch is read): a register access costs one test when it is off.
extern int trace_on;
void trace_record(char kind, uint32_t address, int32_t value, uint8_t extra);
inline void trace_cdrom(char kind, uint32_t address, int32_t value, uint8_t extra) {
  if (__builtin_expect(trace_on != 0, 0))
    trace_record(kind, address, value, extra);
}
void record_command_history(char kind, uint8_t cmd, const uint8_t *params, int count);
void record_sector_history(int32_t lba, int32_t length, uint8_t entered_ring, uint8_t decoded_xa,
                           const uint8_t *first_bytes);
// Timing records: one per sector step; flags as the record's flag byte.
enum : uint8_t {
  kTimingRing = 0x01,
  kTimingRefill = 0x02,
  kTimingPended = 0x04,
  kTimingLost = 0x08,
  kTimingArmed = 0x10,
  kTimingExposed = 0x20,
};
void cd_timing_open(int32_t lba);
void cd_timing_note(uint8_t flag);
// The pended data ready was presented: its interrupt belongs to the sector that pended it.
void cd_timing_pended_armed();
// Probes of armed delays.
enum CdProbe { kProbeReadStart, kProbePause, kProbeSeek, kProbeMotor, kProbeStop };
void cd_timing_probe(CdProbe kind, int32_t delay);
// The netplay bisect log's line for a command issued, queued or completed ("ISSUE", "QUEUE", "DONE").
void cd_bisect_line(const char *tag, uint8_t cmd, const uint8_t *params, int count);
// Events traced so far.
uint64_t trace_sequence();

} // namespace cdrom
