/* Run-time replacement of game text from translation tables. Compiles as C and C++. */
#ifndef FERRULE_MODS_TEXT_XLATE_H
#define FERRULE_MODS_TEXT_XLATE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up: reads PSX_LANG (else default_lang), then every table in the "translations" folder
 * under base_dir. */
void text_xlate_init(const char *base_dir, const char *default_lang);
/* The translation language (PSX_LANG still wins); the tables are reloaded when it changed. */
void text_xlate_set_language(const char *code);
/* Per-dispatch hook of the text translation. */
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);
/* After every CPU-to-VRAM upload: re-applies the VRAM patches whose source pixels match inside
 * the rectangle. */
void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h);
/* The status report as one JSON value for the request word ("stats" for null; "reload", "vpatch",
 * "glyph", "todo", anything else every captured text) into out, cut at size bytes and always
 * NUL-terminated inside them. Returns the length of the whole report (more than size when it was
 * cut); 0 for a null buffer or a size of 0 or less. */
int text_xlate_debug_json(const char *word, char *out, int size);

#ifdef __cplusplus
}
#endif
#endif
