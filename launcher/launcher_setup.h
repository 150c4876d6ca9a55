// What the launcher's setup files share among themselves: the pending BIOS switch, the way into
// generation, the memory-card inspection, the text copy and the file test.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/launcher_model.h"

namespace launcher_setup {

// Copies src (null: empty) into dst, cut to dst's size less one.
template <size_t N> void copy_text(char (&dst)[N], const char *src) {
  const size_t n = src ? strnlen(src, N - 1) : 0;
  if (n)
    std::memmove(dst, src, n);
  dst[n] = 0;
}

// 1 when path is not empty and the file opens for reading.
bool file_readable(const char *path);

// The BIOS switch that generation is to confirm: undone (the previous path back), or kept.
void undo_bios_switch(LauncherModel &m);
void keep_bios_switch(LauncherModel &m);
// The "Switch BIOS?" accept and "BIOS not ready to Play" generate go on into generation.
void continue_into_generation(LauncherModel &m);

// The whole file into out: 0, ENOENT when there is none (or no path), else an errno value.
int read_whole_file(const char *path, std::vector<uint8_t> &out);
// Clears the Transfer Pak slot's verdict and asks the host again when a cartridge is set.
void reverify_tpak(LauncherModel &m, int s);

// Asks the host about the card of slot s (0 or 1).
void inspect_memcard(LauncherModel &m, int s);

}  // namespace launcher_setup
