// The memory card on the serial port: the card protocol as the port drives it, the parked
// transactions of both ports, the card workarounds and the card diagnostics. The queries other
// parts of the machine make are declared in core/sio/sio.h.
#ifndef FERRULE_CORE_SIO_CARD_H
#define FERRULE_CORE_SIO_CARD_H

#include <cstdint>

#include "core/sio/sio_pad.h"

// A card transaction as the snapshot and the parking keep it.
struct McSlotState {
  uint32_t state;
  uint8_t cmd;
  uint16_t sector;
  uint8_t sector_msb, sector_lsb;
  uint8_t data[128];
  uint32_t data_idx;
  uint8_t checksum;
  uint8_t flag;
};

struct McSnapshot {
  McSlotState cur;
  uint32_t slot;
  McSlotState parked[2];
};

void mc_init();
SioReply mc_process_byte(uint8_t byte);
uint32_t mc_current_state();
uint32_t mc_current_slot();
// Starts a transaction on port from no active device: the parked copy's FLAG is taken, a
// transaction still parked there is abandoned.
void mc_begin(uint32_t port);
// A byte other than 0x01 with no device active: loads the port's parked transaction; true when
// it was under way on that same port and resumes with this byte.
bool mc_resume(uint32_t port);
void mc_park();          // the pad is addressed while a transaction runs
void mc_deselect();      // select fell while the card was the active device
void mc_clear_states();  // select fell: current and parked transactions cleared, FLAGs kept
void mc_reset();         // CTRL reset
// The port's DATA read while the card sends sector data, checksum or end byte.
void mc_note_data_read(uint8_t byte);
// The port's TX write of a byte, for the hand-off diagnostics.
void mc_note_tx(uint8_t byte, uint16_t ctrl);
// An acknowledge of the card, for the hand-off diagnostics (their kind numbers).
void mc_note_ack(int kind);
// The end steps of every register access and tick: the unstick check and coalesced flushes.
void mc_end_step();
void mc_snapshot_get(McSnapshot &s);
void mc_snapshot_set(const McSnapshot &s);
bool mc_any_active();
void mc_reset_env(); // PSX_KITE_CARD_UNSTICK is read again

#endif
