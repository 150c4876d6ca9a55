/* SPU: 512 KiB of sound RAM, 256 sixteen-bit registers at 0x1F801C00-0x1F801DFF, the current-volume
 * window at 0x1F801E00-0x1F801E5F, DMA channel 4, 24 ADPCM voices with ADSR envelopes, reverb, the
 * CD audio input and 44,100 Hz stereo output. Main (guest) thread only. Compiles as C and C++.
 * Declarations are grouped by the source file that holds them. */
#ifndef FERRULE_SPU_SPU_H
#define FERRULE_SPU_SPU_H

#include <stddef.h>
#include <stdint.h>

#include "core/snapshot/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The SPU's device record (spu/spu_device.cpp), with the DMA channel 4 wiring. */
extern const struct PsxDevice spu_device;

/* ---- spu/spu_sample_events.cpp: the SPU sample events, a record of their own ---- */

/* The record, after the interrupt controller in the catch-up order, and its slot's event bit. */
extern const struct PsxDevice spu_events_device;
extern uint32_t spu_events_event_bit;
/* One event per 768 cycles while the SPU interrupt is enabled and a pump is installed: cycles to
 * the next, 0xFFFFFFFF for none; the service runs the pump at a boundary. */
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
void psx_spu_sample_event_advance(uint32_t cycles); /* the service, as the scheduler's step */
/* Counters (diagnostics, read without locks). */
extern uint64_t g_spu_sample_event_queries;
extern uint64_t g_spu_sample_event_services;
extern uint64_t g_spu_sample_event_boundaries;
extern uint64_t g_spu_sample_event_rejects; /* boundaries seen with cycles still in the batch */

#define SPU_RAM_BYTES      524288u
#define SPU_VOICES         24u
#define SPU_CD_RING_FRAMES 352800u  /* 8 seconds at 44,100 Hz */
#define SPU_EVENT_RING     1048576u /* records in the event log */
#define SPU_SNAPSHOT_BYTES 3356u    /* section 9 (3,120 bytes before the reverb filters' 236) */
#define SPU_SNAPSHOT_BASE_BYTES 3120u /* a section 9 without them: loads with the filters silent */

/* ---- spu/spu_regs.cpp: registers, sound RAM, transfers, IRQ9 and the event log ---- */

/* Clears sound RAM, registers, voices, the event log, the CD ring and every counter. */
void spu_init(void);
/* Register and current-volume reads (a 16-bit value); any other address reads 0. */
uint32_t spu_read(uint32_t address);
/* Register writes, the low 16 bits of value; addresses outside 0x1F801C00-0x1F801DFF are ignored. */
void spu_write(uint32_t address, uint32_t value);
/* DMA channel 4: one word into / out of sound RAM at the transfer address, which then advances. */
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void); /* always 1: the SPU never stalls DMA */
/* Sound RAM for the snapshot code (section 10) and the debug server. */
uint8_t *spu_get_ram(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);

/* Event log kinds. */
enum {
  SPU_EV_KEYON = 1,    /* addr: the voice's start address in bytes */
  SPU_EV_KEYOFF = 2,   /* addr: the voice's current block address */
  SPU_EV_END_STOP = 3, /* addr: the repeat address masked to 0x7FFFF */
  SPU_EV_END_LOOP = 4, /* addr: the repeat address as stored */
  SPU_EV_IRQ = 5       /* v 0xFF; addr: the matched address in bytes */
};

typedef struct SpuEvent {
  uint64_t seq;
  uint32_t frame; /* low 32 bits of the host frame counter */
  uint8_t kind;
  uint8_t v; /* voice 0..23, 0xFF for none */
  uint16_t pitch;
  uint32_t addr;
  uint16_t adsr_lo, adsr_hi, vol_l, vol_r;
} SpuEvent;

/* ---- spu/spu_events.cpp: the event log (allocated on first use) ---- */

/* Records ever written (also the next sequence number). */
uint64_t spu_event_total(void);
/* Copies the newest min(count, recorded, ring) records to out, oldest first; returns how many. */
uint32_t spu_event_get(SpuEvent *out, uint32_t count);
/* Empties the log: ring zeroed, sequence and slot counters 0. */
void spu_event_reset(void);

/* ---- spu/spu_voice.cpp: voices, ADPCM, interpolation, envelopes, noise ---- */

/* The four-tap interpolation weights (phase i uses entries 0xFF-i, 0x1FF-i, 0x100+i and i). */
extern const int16_t spu_gauss_table[512];

/* ---- spu/spu_render.cpp: rendering, reverb and the CD audio input ---- */

/* Renders count stereo frames (left, right) into frames; nothing for null or count <= 0. */
void spu_render(int16_t *frames, int count);
/* Appends count 44,100 Hz stereo frames to the CD ring (the oldest drop when it is full). */
void spu_cd_audio_push(const int16_t *frames, int count);
/* Empties the CD ring and zeroes its counters. */
void spu_cd_audio_reset(void);

/* ---- spu/spu_snapshot.cpp: snapshot section 9 and the diagnostic getters ---- */

/* Section 9 over the shared cursor, both directions: loading 0 writes (a null position only
 * counts), loading 1 reads into a copy, checks it and assigns only a whole, sound section. */
int spu_snapshot_walk(PstCursor *c, int loading);
/* Section 10: the 524,288 bytes of sound RAM, raw. */
int spu_ram_walk(PstCursor *c, int loading);
/* Section 9: the fixed-size record of registers, voices, scalars and the reverb filters. */
uint32_t spu_snapshot_bytes(void);
/* Writes the section to dst and returns its end; null dst writes nothing and returns null. */
uint8_t *spu_snapshot_write(uint8_t *dst);
/* 1 and the live state replaced; 0 with nothing changed for null, a wrong size or a corrupt section.
 * A section of SPU_SNAPSHOT_BASE_BYTES (written before the reverb filters) loads them silent. */
int spu_snapshot_read(const uint8_t *src, size_t size);
/* CRC-32 of bytes 0-511, 512-3055 and 3056 to the end of a freshly written section. */
void spu_snapshot_part_digests(uint32_t out[3]);

typedef struct SpuDebugInfo {
  uint32_t ctrl;
  uint32_t active_mask;
  int16_t main_l, main_r; /* the current main volume, shifted right by one */
  uint16_t cd_l, cd_r;
  uint32_t key_on_count;
  uint64_t render_frames;
  uint64_t nonzero_frames;
  uint32_t last_peak;
  uint32_t peak;
  uint32_t cd_frames;
  uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceState {
  uint32_t active;
  uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi;
  uint16_t loop; /* the repeat-address register */
  uint32_t cur_addr, repeat_addr;
  uint8_t flags;
  uint8_t sample_idx;
  uint16_t phase; /* low 16 bits of the pitch counter */
  uint16_t env;
  uint8_t env_phase;
  int16_t vol_cur_l, vol_cur_r;
} SpuVoiceState;

/* The SPU's global state; the core's SPU sample events read bit 6 of ctrl. */
typedef struct SpuGlobalState {
  uint16_t ctrl; /* SPUCNT; bit 6 IRQ enable */
  uint16_t main_l, main_r;
  uint32_t kon, koff;
  uint32_t pmon, non, eon;
  uint32_t endx;
  uint32_t active_mask;
  uint16_t irq_flag;
  uint16_t reverb_on;
  uint32_t irq_addr;
  uint32_t reverb_mbase;
  uint32_t reverb_cur;
  uint32_t capture_pos;
  uint16_t noise_lfsr;
  uint32_t sweep_l_mask, sweep_r_mask;
  uint32_t sweep_main;
} SpuGlobalState;

/* Each fills its record; nothing for null. */
void spu_debug_info(SpuDebugInfo *out);
void spu_get_global_state(SpuGlobalState *out);
/* SPUCNT, the ctrl field of spu_get_global_state, without filling the rest. */
uint16_t spu_get_ctrl(void);
/* Clears out and fills it for voice 0..23 (other voices: all zero); returns out. */
SpuVoiceState *spu_get_voice_state(int voice, SpuVoiceState *out);
/* Copies min(len, 524288 - pos) bytes of sound RAM; 0 for null dst or pos past the end. */
uint32_t spu_ram_peek(uint32_t pos, uint8_t *dst, uint32_t len);

#ifdef __cplusplus
}
#endif
#endif
