/* Save-state slots: twelve numbered snapshots (0-11) per BIOS (a folder named by its token), game
 * (the entry pc in the name) and disc, each with a thumbnail beside it; save and load requests
 * carried out at the next safe point of the guest. Compiles as C and C++. */
#ifndef FERRULE_CORE_SAVESTATE_H
#define FERRULE_CORE_SAVESTATE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOTS 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* "PSTH" */

typedef struct SavestateThumbHeader {
  uint32_t magic;
  uint32_t width;
  uint32_t height;
} SavestateThumbHeader;

/* ---- configuration and paths ----------------------------------------------------------------- */

/* Disc n > 0 of a multi-disc game names its slots "_disc%d"; else no disc token. Before
 * savestate_configure. */
void savestate_set_disc_scope(int disc);
/* A folder between the root and the BIOS token's folder (a disc run without a game's
 * configuration keeps its slots under discs/<the disc's key>); null or empty: none. Before
 * savestate_configure. */
void savestate_set_folder_scope(const char *sub);
/* The writable state folder, the BIOS word sum, the game's entry pc, the BIOS token ("openbios"
 * or "scph1001"; empty: slots straight in root) and the default OpenBIOS image's word sum. Runs
 * the one-time move of older slot files into their BIOS folders. */
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
/* Why this run has no save states (a short clause, kept until savestate_configure): the menu and
 * the debug server say it when a request is refused. */
void savestate_set_unavailable(const char *why);
/* The reason above while not configured, else "". */
const char *savestate_unavailable(void);
const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *checksum, uint32_t *entry_pc);
/* 0 when not configured, slot above 11 or no buffer; a path that does not fit gives 0 too. */
int savestate_slot_path(int slot, char *buf, uint64_t size);

/* ---- slot files ------------------------------------------------------------------------------ */

int savestate_slot_exists(int slot);                  /* the snapshot exists and is not empty */
int savestate_slot_mtime(int slot, int64_t *mtime);  /* *mtime 0 first */
/* The whole snapshot (1 byte to 8 MiB) in a heap buffer the caller frees. */
int savestate_read_slot(int slot, uint8_t **data, uint64_t *size);
/* A given snapshot into the slot file, replacing the old one only once it is wholly written. */
int savestate_write_slot(int slot, const uint8_t *data, uint64_t len);
/* The header check of the slot's snapshot against the configured BIOS and game; reasons
 * "not_configured", "missing" or the header check's. */
int savestate_slot_compatible(int slot, char *reason, uint64_t size);
/* The display as the slot's 128 x 96 thumbnail; the thumbnail read back (width 128, height 96). */
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);

/* ---- requests (1 when accepted) -------------------------------------------------------------- */

int savestate_request_save(int slot);
int savestate_request_load(int slot);
/* The same without the netplay refusal; the blob form loads a snapshot given in memory. */
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t *data, uint64_t size);
int savestate_pending(void);
/* At the safe point, with the pc the interrupted code resumes at: performs the pending requests.
 * A load that succeeds leaves the running guest code and does not return. */
void savestate_poll(CPUState *cpu, uint32_t hint);
void savestate_status_json(char *buf, uint64_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);

#ifdef __cplusplus
}
#endif
#endif
