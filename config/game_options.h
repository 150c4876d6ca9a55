/* Persistent game options: up to 32 guest RAM values that a game keeps across runs. Start-up
 * configures the store and reads the values file; translated game code asks for the saved value
 * where it initialises an option; the values are written back at exit. Compiles as C and C++. */
#ifndef FERRULE_CONFIG_GAME_OPTIONS_H
#define FERRULE_CONFIG_GAME_OPTIONS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAME_OPTIONS_MAX 32

/* Resets the store to the first 32 of count options (parallel arrays; null mins or maxs give the
 * whole signed 32-bit range) and reads the values file at path (one that is not a regular file is
 * refused on stderr). Returns count when path is null or count is at most 0 (nothing configured),
 * else 0. */
int game_options_configure(const char *path, const uint32_t *addrs, const uint8_t *sizes, const char *const *names,
                           const int32_t *mins, const int32_t *maxs, int count);

/* The value the game stores at addr: the saved value of the option at that address (segment bits
 * ignored) when the file gave one, else value. */
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

/* Writes the current values from guest memory to the values file, unless all are 0 and no file
 * was loaded. Returns the option count when nothing is written, 0 when the file was written and
 * -1 when writing failed (reported on stderr; the old file stays). */
int game_options_save_now(void);

/* The store's state as JSON into buffer (at most size bytes, NUL-terminated). Returns the length
 * the whole text needs, which exceeds size when it was cut. */
int game_options_debug_json(char *buffer, size_t size);

#ifdef __cplusplus
}
#endif
#endif
