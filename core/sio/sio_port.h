// The serial port's record, shared by the port (sio.cpp) and its snapshot walk
// (sio_snapshot.cpp). C++ only; not part of the module's interface.
#ifndef FERRULE_CORE_SIO_PORT_H
#define FERRULE_CORE_SIO_PORT_H

#include <cstdint>

// The device the port is exchanging bytes with.
enum SioDevice : uint32_t { kNone = 0, kPad = 1, kCard = 2 };

// The port's registers and timing: everything its snapshot section saves but the pad's and the
// card's parts (sio_pad, sio_card) and g_sio_timing_active.
struct SioPort {
  // Registers.
  uint8_t tx_data;
  uint8_t rx_data;
  uint16_t stat, mode, baud, ctrl;
  // Byte and acknowledge timing.
  int32_t shift_active;
  uint8_t shift_byte;
  int32_t shift_remaining;
  int32_t tx_buffered;
  uint8_t tx_buffer;
  int32_t shift_ack_irq_en, tx_buffer_ack_irq_en;
  int32_t pending_ack, ack_remaining, pending_ack_irq_en;
  int32_t ack_visible_reads;
  uint32_t bus_owner, bus_byte_index;
  uint32_t active_device, selected_slot;
  // The interrupt a byte's acknowledge raises after its delay.
  int32_t irq_pending, irq_countdown;
  uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
  uint32_t irq_pending_byte_seq;
};
extern SioPort sio_port;

// Bytes exchanged (diagnostics; a load restarts it at the saved interrupt's byte).
extern uint32_t sio_trace_seq;

#endif
