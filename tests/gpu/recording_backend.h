// A renderer table that records every call it receives as one line of text ("draw_line 1 2 3 4
// 0x7fff"), and serves pixel reads from the VRAM array it was given, so tests can compare the
// exact renderer calls a GP0/GP1 stream makes.
#pragma once

#include <string>
#include <vector>

#include "render/gpu_render_backend.h"

namespace gputest {

extern const GpuRenderBackend kRecordingBackend;
// The same with the wide-target slots (configure, set, disable, clear) filled.
extern const GpuRenderBackend kRecordingWideBackend;

// The calls since the last take(), oldest first; pixel reads are left out unless asked for.
std::vector<std::string> take();
void record_reads(bool on);
// Logs the wide-target calls (configure, set, disable) of the second table too.
void record_wide(bool on);
// The rectangle and pixels of the last vram_transfer_in.
const std::vector<uint16_t> &last_transfer_pixels();

// Makes the recording table current and runs gpu_init through it; the log starts empty.
void install();
// The software table again.
void uninstall();

}  // namespace gputest
