// The product's own main.cpp, its entry renamed ferrule_product_main, so that a test can run the
// whole start-up, bring-up and run in its process and look at the machine afterwards. The headers
// main.cpp includes come first so that the rename reaches main.cpp's own code only.
#include <SDL3/SDL.h>
#include <fmt/core.h>
#include <imgui.h>
#include <libchdr/chd.h>
#include <toml.hpp>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "app/runtime_files.h"
#include "app/startup.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "app/version.h"
#include "core/psx_abi.h"
#include "core/psx_game_codegen.h"
#include "debug/crash_trace.h"
#include "launcher/launcher_boot_timing.h"

#define main ferrule_product_main
#include "app/main.cpp"
#undef main
