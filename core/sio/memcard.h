/* Memory-card images: two 128 KiB cards held in memory, each bound to a file of exactly the
 * image (no header). Compiles as C and C++. */
#ifndef FERRULE_CORE_MEMCARD_H
#define FERRULE_CORE_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_SIZE        131072u /* bytes of an image and of its file */
#define MEMCARD_FRAME_SIZE  128u
#define MEMCARD_FRAMES      1024u
#define MEMCARD_DIR_BLOCKS  15      /* directory frames 1-15, one per save block */

/* One configured card for memcard_init_slots: path may be null or empty (default name). */
typedef struct MemcardSlotConfig {
  const char *path;
  int32_t enabled;
} MemcardSlotConfig;

/* What the launcher shows of a card file. */
typedef struct MemcardSummary {
  int32_t exists;
  int32_t valid;                 /* exactly MEMCARD_SIZE bytes beginning "MC" */
  int32_t used_blocks;
  int32_t total_blocks;          /* always 15 */
  uint8_t used[MEMCARD_DIR_BLOCKS];
  int64_t mtime;                 /* seconds since 1970 */
  int64_t bytes_read;            /* at most MEMCARD_SIZE */
} MemcardSummary;

/* Binds and loads both cards. A missing file is created formatted; a file that exists but
 * cannot be read whole leaves its card absent and the file untouched (a message says why). */
void memcard_init_slots(const char *dir, const MemcardSlotConfig slots[2]);
void memcard_init(const char *dir); /* both cards enabled, default names in dir */

int memcard_is_present(uint32_t port);
/* Frame access for the card protocol: -1 for a port above 1, an absent card or a frame above
 * 1023, else 0. A write only marks the card dirty; memcard_flush writes the file. */
int memcard_read_sector(uint32_t port, uint32_t frame, uint8_t out[128]);
int memcard_write_sector(uint32_t port, uint32_t frame, const uint8_t in[128]);
/* Writes a dirty card's whole image to a temporary file beside its file and renames it over;
 * the card stays dirty when that fails. Returns 0 when the file is up to date. */
int memcard_flush(uint32_t port);
void memcard_flush_all(void);
int memcard_is_dirty(uint32_t port);

void memcard_format(uint8_t image[MEMCARD_SIZE]);
int memcard_summary_path(const char *path, MemcardSummary *out);

/* Writes a formatted card as a new file; -1 when the path is null or empty, already exists, or
 * the write fails. memcard_write_formatted_file with replace set writes over an existing file
 * (atomically). */
int trellis_memcard_format_file(const char *path);
int memcard_format_file(const char *path);
int memcard_write_formatted_file(const char *path, int replace);

int memcard_export_raw(uint32_t port, uint8_t dst[MEMCARD_SIZE]);
int memcard_import_raw(uint32_t port, const uint8_t src[MEMCARD_SIZE]);
int memcard_rebind_dir(const char *dir);
void memcard_rebind_paths(const char *card1, const char *card2);
void memcard_reload_bound(void);

/* Diagnostics: -1 for a port above 1; each out pointer may be null. */
int memcard_debug_info(uint32_t port, const char **path, uint8_t header[2], int32_t *present, int32_t *dirty);
uint32_t memcard_debug_read_buffer(uint32_t port, uint32_t offset, uint32_t len, uint8_t *dst);

#ifdef __cplusplus
}
#endif
#endif
