/* The snapshot cursor compiled as C: a walk over three fields in both directions. */
#include "core/snapshot/pst_cursor.h"

typedef struct CFields {
  uint8_t a;
  uint16_t b;
  uint64_t c;
} CFields;

int pst_cursor_c_walk(PstCursor *cur, int loading, CFields *f) {
  return pst_rw_u8(cur, loading, &f->a) && pst_rw_u16(cur, loading, &f->b) && pst_rw_u64(cur, loading, &f->c);
}

/* Saves {a, b, c} into buf (11 bytes) and loads it back into out; the size pass's count. */
uint64_t pst_cursor_c_round_trip(uint8_t *buf, uint8_t a, uint16_t b, uint64_t c, uint8_t out[11]) {
  CFields in = {a, b, c}, back = {0, 0, 0};
  PstCursor count = pst_cursor(0, 0);
  PstCursor w = pst_cursor(buf, 11);
  PstCursor r = pst_cursor(buf, 11);
  if (!pst_cursor_c_walk(&count, 0, &in) || !pst_cursor_c_walk(&w, 0, &in) || !pst_cursor_c_walk(&r, 1, &back))
    return 0;
  out[0] = back.a;
  out[1] = (uint8_t)back.b;
  out[2] = (uint8_t)(back.b >> 8);
  for (int i = 0; i < 8; ++i)
    out[3 + i] = (uint8_t)(back.c >> (8 * i));
  return count.count;
}
