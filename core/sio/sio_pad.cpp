// Digital and analog pad on the first port: answers to the controller protocol, configuration
// mode and the rumble motors.
#include "core/sio/sio_pad.h"

#include <cstring>
#include <initializer_list>

#include "core/sio/sio.h"

extern "C" {
// Nonzero lets 0x45-0x47, 0x4C and 0x4D be answered outside configuration mode, while 0x43 no
// longer enters that mode and 0x44 and 0x4F go unanswered.
int32_t g_pad_legacy_cfg;
}

namespace {

// The low digit counts the 16-bit words after ID and 0x5A: 0x41 means one, a 4-byte answer; 0x73
// and 0xF3 mean three, an 8-byte answer.
constexpr uint8_t kIdDigital = 0x41, kIdAnalog = 0x73, kIdConfig = 0xF3;

// Answers of the configuration commands, by command - 0x46 (0x48-0x4B are never answered).
constexpr uint8_t pad_config_answers[7][8] = {
    {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, // 0x46
    {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}, // 0x47
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // 0x48
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // 0x49
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // 0x4A
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // 0x4B
    {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, // 0x4C
};

// Host-set state; survives transactions.
uint8_t pad_connected;
// Active low: a clear bit is a pressed button, so 0xFFFF is none pressed.
uint16_t pad_buttons;
uint8_t pad_stick[4]; // left X, left Y, right X, right Y
uint8_t pad_analog;
// Mode change waiting for an idle pad: -1 none, 0 digital, 1 analog.
int8_t pad_type_req;
uint8_t analog_mode_locked;
uint8_t pad_in_config;
uint8_t pad_supports_config;
// For each of the six parameter bytes of 0x42, the motor it drives: 0 small, 1 large, anything
// else none.
uint8_t pad_rumble_map[6];
uint8_t pad_rumble_small, pad_rumble_large;
int32_t sio_multitap_analog_hack;

// Protocol state.
uint32_t pad_state; // 0 idle, 1 expecting the command, 2 sending the answer
// Port latched by the 0x01 byte, -1 after a protocol reset; the end of a transaction leaves it
// set.
int32_t pad_active_logical;
uint8_t pad_current_cmd;
uint8_t pad_response[8];
uint8_t pad_response_len, pad_response_idx;

void stop_motors() { pad_rumble_small = pad_rumble_large = 0; }

// The buffer holds 8 bytes and nothing checks the length here, so callers must not pass more.
void set_answer(std::initializer_list<uint8_t> bytes) {
  pad_response_len = 0;
  for (uint8_t b : bytes)
    pad_response[pad_response_len++] = b;
}

void set_answer8(const uint8_t *bytes) {
  std::memcpy(pad_response, bytes, 8);
  pad_response_len = 8;
}

void set_config_zero() { set_answer({0xF3, 0x5A, 0, 0, 0, 0, 0, 0}); }

// ID, 0x5A and the buttons, then the sticks in reply order (right X, right Y, left X, left Y).
void set_read_answer(uint8_t id, bool with_sticks) {
  set_answer({id, 0x5A, (uint8_t)(pad_buttons & 0xFF), (uint8_t)(pad_buttons >> 8)});
  if (with_sticks) {
    pad_response[4] = pad_stick[2];
    pad_response[5] = pad_stick[3];
    pad_response[6] = pad_stick[0];
    pad_response[7] = pad_stick[1];
    pad_response_len = 8;
  }
}

// Builds the answer to a command; false when the command is not answered.
bool build_answer(uint8_t cmd, uint8_t id) {
  // Works even without configuration support. In configuration mode the sticks are sent for a
  // digital pad too, because ID 0xF3 promises eight bytes.
  if (cmd == 0x42) {
    set_read_answer(id, pad_analog || pad_in_config);
    return true;
  }
  if (!pad_supports_config)
    return false;
  const bool legacy = g_pad_legacy_cfg != 0;
  // The answer is fixed before the parameter that switches the mode arrives: entering still
  // returns a normal reading, leaving returns zeros.
  if (cmd == 0x43) {
    if (legacy || pad_in_config)
      set_config_zero();
    else
      set_read_answer(id, pad_analog);
    return true;
  }
  if (!legacy && !pad_in_config)
    return false;
  switch (cmd) {
  case 0x44:
  case 0x4F:
    if (legacy)
      return false;
    set_config_zero();
    return true;
  case 0x45: set_answer({0xF3, 0x5A, 0x03, (uint8_t)(pad_analog ? 1 : 0), 0x01, 0x02, 0x01, 0x00}); return true;
  case 0x46:
  case 0x47:
  case 0x4C: set_answer8(pad_config_answers[cmd - 0x46]); return true;
  case 0x4D:
    if (legacy) {
      set_config_zero();
    } else {
      set_answer({0xF3, 0x5A});
      // Copies the old map now, since answer_byte overwrites it with the new one while these bytes
      // go out.
      std::memcpy(pad_response + 2, pad_rumble_map, 6);
      pad_response_len = 8;
    }
    return true;
  default: return false;
  }
}

// Only the exchange is forgotten; mode, rumble map, motors and latched port survive into the next
// transaction.
void end_transaction() {
  pad_state = 0;
  pad_current_cmd = 0;
  std::memset(pad_response, 0, sizeof pad_response);
  pad_response_len = pad_response_idx = 0;
}

SioReply command_byte(uint8_t cmd) {
  // Byte 0 of the answer is returned by this call, so answer_byte continues from byte 1.
  pad_response_idx = 1;
  if (pad_active_logical == 0 && (pad_connected & 1)) {
    const uint8_t id = pad_in_config ? kIdConfig : pad_analog ? kIdAnalog : kIdDigital;
    if (build_answer(cmd, id)) {
      pad_current_cmd = cmd;
      pad_state = 2;
      return {pad_response[0], true};
    }
  }
  end_transaction();
  return {0xFF, false};
}

SioReply answer_byte(uint8_t byte) {
  const int i = pad_response_idx;
  // Parameters start with answer byte 2, as the one received along with 0x5A is ignored. With map
  // {0, 1, ...}, the transfer 01 42 00 p0 p1 puts p0 in the small motor and p1 in the large. A
  // 4-byte digital answer ends after p1, so later map entries are not reached.
  const int p = i - 2;
  if (p >= 0 && p < 6) {
    if (pad_current_cmd == 0x42) {
      if (pad_rumble_map[p] == 0)
        pad_rumble_small = byte;
      else if (pad_rumble_map[p] == 1)
        pad_rumble_large = byte;
    } else if (pad_current_cmd == 0x4D) {
      pad_rumble_map[p] = byte;
    }
  }
  if (!g_pad_legacy_cfg && pad_active_logical == 0) {
    // Only the first parameter counts: 1 enters configuration mode, any other value leaves it.
    if (pad_current_cmd == 0x43 && p == 0) {
      pad_in_config = byte == 1;
    } else if (pad_current_cmd == 0x44 && p == 0) {
      pad_analog = byte == 1;
      // The game's choice of mode overrides a host request still waiting.
      pad_type_req = -1;
    } else if (pad_current_cmd == 0x44 && p == 1) {
      // 3 locks the mode against host requests, 2 unlocks it, other values change nothing.
      if (byte == 3)
        analog_mode_locked = 1;
      else if (byte == 2)
        analog_mode_locked = 0;
    }
  }
  if (i < pad_response_len) {
    const uint8_t rx = pad_response[i];
    pad_response_idx = (uint8_t)(i + 1);
    // The last byte goes out without an acknowledge and leaves the pad idle: in a 4-byte answer,
    // bytes 1 and 2 are acknowledged and byte 3 is not.
    if (i + 1 < pad_response_len)
      return {rx, true};
    end_transaction();
    return {rx, false};
  }
  end_transaction();
  return {0xFF, false};
}

} // namespace

void pad_protocol_reset() {
  end_transaction();
  pad_active_logical = -1;
}

void pad_init() {
  pad_connected = 0;
  pad_buttons = 0xFFFF;
  std::memset(pad_stick, 0x80, sizeof pad_stick);
  pad_analog = 0;
  pad_type_req = -1;
  analog_mode_locked = 0;
  pad_in_config = 0;
  pad_supports_config = 1;
  // 0xFF assigns no motor, so 0x42 parameters move nothing until a map is set with 0x4D.
  std::memset(pad_rumble_map, 0xFF, sizeof pad_rumble_map);
  stop_motors();
  pad_protocol_reset();
}

// Unlike pad_init, this leaves the pad connected and port 0 latched. Neither touches the legacy
// flag.
void pad_canonicalize() {
  end_transaction();
  pad_active_logical = 0;
  pad_connected |= 1;
  pad_analog = 0;
  pad_type_req = -1;
  std::memset(pad_stick, 0x80, sizeof pad_stick);
  pad_buttons = 0xFFFF;
  pad_supports_config = 1;
  pad_in_config = 0;
  analog_mode_locked = 0;
  std::memset(pad_rumble_map, 0xFF, sizeof pad_rumble_map);
  stop_motors();
}

SioReply pad_process_byte(uint8_t byte, uint32_t selected_port) {
  switch (pad_state) {
  case 0:
    // Applied only between transactions, so ID and answer length cannot disagree within one. In
    // configuration mode or under a lock the request keeps waiting.
    if (pad_type_req >= 0 && !pad_in_config && !analog_mode_locked) {
      pad_analog = (uint8_t)pad_type_req;
      pad_type_req = -1;
    }
    // Any other first byte gets no acknowledge and leaves the pad idle. The port check also keeps
    // the shift in range.
    if (byte == 0x01 && selected_port < 2 && (pad_connected & (1u << selected_port))) {
      pad_active_logical = (int32_t)selected_port;
      pad_state = 1;
      return {0xFF, true};
    }
    return {0xFF, false};
  case 1: return command_byte(byte);
  case 2: return answer_byte(byte);
  default: end_transaction(); return {0xFF, false};
  }
}

// Buttons and sticks are not saved; after a load the pad keeps those the host last set.
void pad_snapshot_get(PadSnapshot &s) {
  s.analog = pad_analog;
  s.connected = pad_connected;
  s.state = pad_state;
  s.active_port = pad_active_logical;
  std::memcpy(s.response, pad_response, 8);
  s.response_len = pad_response_len;
  s.response_idx = pad_response_idx;
  s.cmd = pad_current_cmd;
  s.in_config = pad_in_config;
  s.type_req = pad_type_req;
  std::memcpy(s.rumble_map, pad_rumble_map, 6);
  s.rumble_small = pad_rumble_small;
  s.rumble_large = pad_rumble_large;
}

void pad_snapshot_set(const PadSnapshot &s, bool has_rumble) {
  pad_analog = s.analog;
  pad_connected = s.connected;
  pad_state = s.state;
  pad_active_logical = s.active_port;
  std::memcpy(pad_response, s.response, 8);
  pad_response_len = s.response_len;
  pad_response_idx = s.response_idx;
  pad_current_cmd = s.cmd;
  pad_in_config = s.in_config;
  // Any saved value is reduced to the three that are valid: -7 becomes -1, 5 becomes 1.
  pad_type_req = (int8_t)(s.type_req < 0 ? -1 : s.type_req > 0 ? 1 : 0);
  // A longer length would make answer_byte read past the 8-byte buffer, so the transaction is
  // dropped instead.
  if (pad_response_len > 8 || pad_state > 2)
    end_transaction();
  if (has_rumble) {
    std::memcpy(pad_rumble_map, s.rumble_map, 6);
    pad_rumble_small = s.rumble_small;
    pad_rumble_large = s.rumble_large;
  } else {
    // Without a saved map, the first 0x42 parameter drives the small motor and the second the
    // large.
    const uint8_t legacy_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(pad_rumble_map, legacy_map, 6);
    stop_motors();
  }
}

extern "C" {

void sio_set_pad_connected(uint32_t port, int connected) {
  if (port != 0)
    return;
  if (connected) {
    pad_connected |= 1;
  } else {
    pad_connected &= (uint8_t)~1u;
    // No poll reaches an unplugged pad, so nothing else would turn the motors off.
    stop_motors();
  }
}

void sio_set_pad_config_capable(uint32_t port, int capable) {
  if (port != 0)
    return;
  pad_supports_config = capable ? 1 : 0;
  if (!capable) {
    // Without support 0x43 is no longer answered, so the game could not leave the mode itself.
    pad_in_config = 0;
    stop_motors();
  }
}

void sio_set_pad_state_slot(uint32_t port, uint16_t buttons) {
  if (port == 0)
    pad_buttons = buttons;
}

void sio_set_pad_sticks(uint32_t port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (port != 0)
    return;
  pad_stick[0] = lx;
  pad_stick[1] = ly;
  pad_stick[2] = rx;
  pad_stick[3] = ry;
}

void sio_set_pad_analog(uint32_t port, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry) {
  if (port != 0)
    return;
  // Takes effect at once, even under a lock; a waiting request is dropped so that it cannot undo
  // this later.
  pad_type_req = -1;
  sio_set_pad_sticks(port, lx, ly, rx, ry);
  pad_analog = analog ? 1 : 0;
}

void sio_request_pad_type(uint32_t port, int analog) {
  if (port != 0)
    return;
  const uint8_t want = analog ? 1 : 0;
  // Asking for the mode already in use cancels an earlier opposite request.
  pad_type_req = pad_analog == want ? -1 : (int8_t)want;
}

void sio_set_legacy_cfg(int flag) {
  pad_in_config = 0;
  g_pad_legacy_cfg = flag ? 1 : 0;
}

int sio_get_legacy_cfg(void) { return g_pad_legacy_cfg; }

// Either pointer may be null; the small motor is also the return value. Other ports and an
// unplugged pad report both motors off.
uint8_t sio_get_pad_rumble(uint32_t port, uint8_t *small_motor, uint8_t *large_motor) {
  const bool on = port == 0 && (pad_connected & 1);
  const uint8_t s = on ? pad_rumble_small : 0, l = on ? pad_rumble_large : 0;
  if (small_motor)
    *small_motor = s;
  if (large_motor)
    *large_motor = l;
  return s;
}

uint16_t sio_get_pad_buttons(void) { return pad_buttons; }
uint16_t sio_get_pad_buttons_slot(uint32_t port) { return port == 0 ? pad_buttons : 0xFFFF; }
int sio_get_pad_connected(uint32_t port) { return port == 0 ? (pad_connected & 1) : 0; }
int sio_get_pad_analog(uint32_t port) { return port == 0 ? pad_analog : 0; }

void sio_get_pad_sticks(uint32_t port, uint8_t out[4]) {
  if (!out)
    return;
  // Other ports report centred sticks, 0x80 on each axis.
  if (port != 0) {
    std::memset(out, 0x80, 4);
    return;
  }
  // Reply order: right X, right Y, left X, left Y.
  out[0] = pad_stick[2];
  out[1] = pad_stick[3];
  out[2] = pad_stick[0];
  out[3] = pad_stick[1];
}

void sio_connect_pad(uint32_t port) {
  if (port == 0)
    pad_connected |= 1;
}

void sio_set_pad_state(uint16_t buttons) { pad_buttons = buttons; }

// No multitap is emulated: the setters ignore their argument and the queries answer 0. Only the
// analog flag is stored and read back.
void sio_set_multitap(int) {}
void sio_set_multitap_port(int) {}
int sio_get_multitap(void) { return 0; }
int sio_pad_on_multitap(uint32_t) { return 0; }
int sio_get_multitap_port(void) { return 0; }
void sio_set_multitap_analog(int flag) { sio_multitap_analog_hack = flag ? 1 : 0; }
int sio_get_multitap_analog(void) { return sio_multitap_analog_hack; }

} // extern "C"
