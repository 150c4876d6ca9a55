// The controller on the serial port: the pad protocol as the port drives it. The host's pad
// setters are declared in core/sio/sio.h.
#ifndef FERRULE_CORE_SIO_PAD_H
#define FERRULE_CORE_SIO_PAD_H

#include <cstdint>

// A device's answer to one exchanged byte.
struct SioReply {
  uint8_t rx;
  bool ack;
};

// The pad's part of the port's snapshot payload.
struct PadSnapshot {
  uint8_t analog, connected;
  uint32_t state;
  int32_t active_port; // -1 none
  uint8_t response[8];
  uint8_t response_len, response_idx, cmd, in_config;
  int16_t type_req;
  uint8_t rumble_map[6];
  uint8_t rumble_small, rumble_large;
};

void pad_init();                 // reset values of sio_init
void pad_protocol_reset();       // idle, no command or answer
void pad_canonicalize();         // the netplay start state
SioReply pad_process_byte(uint8_t byte, uint32_t selected_port);
void pad_snapshot_get(PadSnapshot &s);
void pad_snapshot_set(const PadSnapshot &s, bool has_rumble);

#endif
