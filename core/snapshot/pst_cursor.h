/* The snapshot cursor every device steps through its own payload with. A write with cur null
 * only counts bytes (the size pass); every other step is bounds-checked and little-endian, and
 * returns 1 on success, 0 on failure (the cursor is then left where it was).
 *
 * The pst_rw_* steps serve a walk that both saves and loads: with loading 0 they write *v, with
 * loading 1 they read into *v. A device's walk reads into a temporary copy of its state, checks
 * it, and assigns only when the whole payload was read (pst_walk_all_or_nothing, for C++ walks).
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_PST_CURSOR_H
#define FERRULE_CORE_PST_CURSOR_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PstCursor {
  uint8_t *cur;   /* next byte; null during the size pass */
  uint8_t *end;   /* one past the last byte */
  uint64_t count; /* bytes written so far (write steps only) */
} PstCursor;

/* A cursor over [p, p + n); a null p gives the size pass. */
static inline PstCursor pst_cursor(void *p, size_t n) {
  PstCursor c;
  c.cur = (uint8_t *)p;
  c.end = p ? (uint8_t *)p + n : (uint8_t *)0;
  c.count = 0;
  return c;
}

/* Bytes left before end (0 with no buffer). */
static inline size_t pst_left(const PstCursor *c) {
  return (c->cur && c->end && c->end > c->cur) ? (size_t)(c->end - c->cur) : 0;
}

/* ---- writing ---------------------------------------------------------------------------------- */

static inline int pst_w_bytes(PstCursor *c, const void *p, size_t n) {
  if (c->cur) {
    if (pst_left(c) < n)
      return 0;
    if (n)
      memcpy(c->cur, p, n);
    c->cur += n;
  }
  c->count += n;
  return 1;
}

static inline int pst_w_u8(PstCursor *c, uint8_t v) { return pst_w_bytes(c, &v, 1); }

static inline int pst_w_u16(PstCursor *c, uint16_t v) {
  const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
  return pst_w_bytes(c, b, 2);
}

static inline int pst_w_u32(PstCursor *c, uint32_t v) {
  const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  return pst_w_bytes(c, b, 4);
}

static inline int pst_w_i32(PstCursor *c, int32_t v) { return pst_w_u32(c, (uint32_t)v); }

static inline int pst_w_u64(PstCursor *c, uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = (uint8_t)(v >> (8 * i));
  return pst_w_bytes(c, b, 8);
}

/* ---- reading ---------------------------------------------------------------------------------- */

static inline int pst_r_bytes(PstCursor *c, void *out, size_t n) {
  if (!c->cur || pst_left(c) < n)
    return 0;
  if (n)
    memcpy(out, c->cur, n);
  c->cur += n;
  return 1;
}

static inline int pst_r_u8(PstCursor *c, uint8_t *out) { return pst_r_bytes(c, out, 1); }

static inline int pst_r_u16(PstCursor *c, uint16_t *out) {
  uint8_t b[2];
  if (!pst_r_bytes(c, b, 2))
    return 0;
  *out = (uint16_t)(b[0] | (uint16_t)b[1] << 8);
  return 1;
}

static inline int pst_r_u32(PstCursor *c, uint32_t *out) {
  uint8_t b[4];
  if (!pst_r_bytes(c, b, 4))
    return 0;
  *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  return 1;
}

static inline int pst_r_i32(PstCursor *c, int32_t *out) {
  uint32_t v;
  if (!pst_r_u32(c, &v))
    return 0;
  *out = (int32_t)v;
  return 1;
}

static inline int pst_r_u64(PstCursor *c, uint64_t *out) {
  uint8_t b[8];
  if (!pst_r_bytes(c, b, 8))
    return 0;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | b[i];
  *out = v;
  return 1;
}

/* ---- one step for both directions ------------------------------------------------------------- */

static inline int pst_rw_bytes(PstCursor *c, int loading, void *v, size_t n) {
  return loading ? pst_r_bytes(c, v, n) : pst_w_bytes(c, v, n);
}
static inline int pst_rw_u8(PstCursor *c, int loading, uint8_t *v) {
  return loading ? pst_r_u8(c, v) : pst_w_u8(c, *v);
}
static inline int pst_rw_u16(PstCursor *c, int loading, uint16_t *v) {
  return loading ? pst_r_u16(c, v) : pst_w_u16(c, *v);
}
static inline int pst_rw_u32(PstCursor *c, int loading, uint32_t *v) {
  return loading ? pst_r_u32(c, v) : pst_w_u32(c, *v);
}
static inline int pst_rw_i32(PstCursor *c, int loading, int32_t *v) {
  return loading ? pst_r_i32(c, v) : pst_w_i32(c, *v);
}
static inline int pst_rw_u64(PstCursor *c, int loading, uint64_t *v) {
  return loading ? pst_r_u64(c, v) : pst_w_u64(c, *v);
}

#ifdef __cplusplus
}

/* The all-or-nothing walk of a record: a save walks live itself; a load walks a copy of it and
 * hands the copy to take only when the whole payload was read. take assigns the copy and does what
 * follows a load, or refuses it (returns 0) with live as it was. walk(c, loading, record) and
 * take(record) return nonzero on success. */
template <typename T, typename Walk, typename Take>
inline int pst_walk_all_or_nothing(PstCursor *c, int loading, T &live, Walk &&walk, Take &&take) {
  if (!loading)
    return walk(c, 0, live) ? 1 : 0;
  T next = live;
  return walk(c, 1, next) && take(next) ? 1 : 0;
}
#endif
#endif
