/* The determinism self-check. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_SELFCHECK_H
#define FERRULE_DEBUG_SELFCHECK_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up: reads the settings (PSX_RB_SELFCHECK and its variants) and, when enabled and the
 * HLE scheduler runs, arms the first window. */
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
/* 1 while the self-check is configured (the idle skip stays off then). */
int psx_selfcheck_enabled(void);
/* The self-check's work at a safe point; it may load a snapshot and resume elsewhere. */
void psx_selfcheck_poll(CPUState *cpu, uint32_t pc);

/* The VBlank work's queries and steps. */
/* 1 when the self-check supplies this VBlank's button word (then *buttons holds it). */
int psx_selfcheck_mash_override(uint16_t *buttons);
int psx_selfcheck_replay_input(void); /* it replays recorded input itself */
int psx_selfcheck_input_locked(void); /* live sampling is forbidden */
int psx_selfcheck_resim_active(void); /* it resimulates frames */
/* What the pad was given, kept while recording. */
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog);
/* Its per-VBlank step; multitap_off: more than two pads are in use without the multitap. */
void psx_selfcheck_finish_frame(int multitap_off);
/* Carries out a reload scheduled for present time. */
void psx_selfcheck_flush_load(void);
int psx_selfcheck_defer_present(void); /* a window is open */

/* The frames the reloads have taken the frame counter back by, over the run: the counter plus
 * this never goes back (the freeze heartbeat classifies on it). Read from any thread. */
uint64_t psx_selfcheck_frames_rewound(void);

/* Tests: where the check stands, and back to the state before psx_selfcheck_init. */
typedef struct SelfcheckTestStatus {
  int phase;          /* 0 off, 1 waiting, 2 snapshot armed, 3 recording, 4 reload armed, 5 replaying */
  int warming;        /* a warm-up replay */
  uint32_t pass;      /* counted replay 1 to 3 */
  uint32_t replay_idx;
  uint32_t boundary;
  uint32_t window_no;
} SelfcheckTestStatus;
void psx_selfcheck_test_status(SelfcheckTestStatus *out);
void psx_selfcheck_test_reset(void);

#ifdef __cplusplus
}
#endif
#endif
