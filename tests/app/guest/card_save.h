/* A memory-card save through the serial port, as a game's card library does it: select port 1,
 * send the write command for one 128-byte frame with its checksum, polling each answer and
 * acknowledge. Returns the end byte ('G' when the card took the frame). */
#ifndef APP_GUEST_CARD_SAVE_H
#define APP_GUEST_CARD_SAVE_H

#define JOY_DATA (*(volatile unsigned char *)0x1F801040u)
#define JOY_STAT (*(volatile unsigned short *)0x1F801044u)
#define JOY_MODE (*(volatile unsigned short *)0x1F801048u)
#define JOY_CTRL (*(volatile unsigned short *)0x1F80104Au)
#define JOY_BAUD (*(volatile unsigned short *)0x1F80104Eu)
#define I_STAT_REG (*(volatile unsigned *)0x1F801070u)

#define CARD_FRAME 0x40u   /* the first frame of block 1 */
#define CARD_FILL  0xA5u   /* byte i of the frame holds CARD_FILL ^ i */

static unsigned char card_xfer(unsigned char out, int want_ack) {
  JOY_DATA = out;
  while (!(JOY_STAT & 2u)) {
  }
  const unsigned char in = JOY_DATA;
  if (want_ack) {
    for (int n = 0; n < 100000 && !(I_STAT_REG & 0x80u); ++n) {
    }
    I_STAT_REG = ~0x80u;
    JOY_CTRL = 0x1013; /* acknowledge the port's interrupt */
  }
  return in;
}

static unsigned char card_save_frame(void) {
  JOY_MODE = 0x000D;
  JOY_BAUD = 0x0088;
  JOY_CTRL = 0x1003; /* port 1 selected, transmit on */
  card_xfer(0x81, 1);
  card_xfer('W', 1);
  card_xfer(0x00, 1);
  card_xfer(0x00, 1);
  const unsigned char msb = 0, lsb = CARD_FRAME;
  card_xfer(msb, 1);
  card_xfer(lsb, 1);
  unsigned char sum = msb ^ lsb;
  for (unsigned i = 0; i < 128; ++i) {
    const unsigned char b = (unsigned char)(CARD_FILL ^ i);
    sum ^= b;
    card_xfer(b, 1);
  }
  card_xfer(sum, 1);
  card_xfer(0x00, 1);
  card_xfer(0x00, 1);
  const unsigned char end = card_xfer(0x00, 0);
  JOY_CTRL = 0;
  return end;
}

#endif
