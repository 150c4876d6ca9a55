// Files beside the executable that the host reads and writes (input.ini, keybinds.ini).
#pragma once

#include <string>
#include <string_view>

// The folder of the running program, from argv0 (the current folder when argv0 gives none).
std::string host_exe_dir(const char *argv0);
// Writes text to path as a new file through a temporary file and a rename; false when path
// exists already or the write fails (nothing is left behind then). A failure other than the file
// being there already is reported on stderr with the file's name.
bool host_write_new_file(const std::string &path, const std::string &text);
// Whether path is a regular file to read. A folder, FIFO or device (a FIFO would block the read
// for good) is refused with "ferrule: cannot read PATH: REASON; KEPT" on stderr.
bool host_regular_file(const std::string &path, const char *kept);

// The text without leading and trailing white space (as isspace tells), and lower-cased (ASCII).
std::string host_trim(std::string_view text);
std::string host_lower(std::string text);
