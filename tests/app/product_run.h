// Runs of the product's main in the test's own process (product_main_entry.cpp renames it), and
// the picture the display shows afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "render/sw_renderer.h"

int ferrule_product_main(int argc, char **argv);

namespace apptest {

// The product's main over args (args[0] names the program); its exit status.
inline int run_product_main(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return ferrule_product_main((int)args.size(), argv.data());
}

// The displayed area read back through the software renderer, 0xFFRRGGBB; info gets its place.
inline std::vector<uint32_t> displayed_pixels(GpuDisplayInfo &info) {
  info = GpuDisplayInfo{};
  gpu_get_display_info(&info);
  std::vector<uint32_t> px((size_t)info.width * info.height);
  sw_render_display(px.data(), (int32_t)info.width * 4, (int32_t)info.display_x, (int32_t)info.display_y,
                    (int32_t)info.width, (int32_t)info.height);
  return px;
}

}  // namespace apptest
