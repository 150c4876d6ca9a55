// The product's entry point. Start-up is not built yet: this prints the version and the
// versions of the libraries it links, and opens nothing.
#include <SDL3/SDL.h>
#include <fmt/core.h>
#include <imgui.h>
#include <libchdr/chd.h>
#include <toml.hpp>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>

#include "app/version.h"

int main(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setvbuf(stderr, nullptr, _IOLBF, 0);
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fmt::print("usage: ferrule [--version]\n");
      return 0;
    }
  }
  int sdl = SDL_GetVersion();
  fmt::print("ferrule {}\n", FERRULE_VERSION_STRING);
  fmt::print("  SDL3 {}.{}.{}\n", SDL_VERSIONNUM_MAJOR(sdl), SDL_VERSIONNUM_MINOR(sdl), SDL_VERSIONNUM_MICRO(sdl));
  fmt::print("  Dear ImGui {}\n", ImGui::GetVersion());
  fmt::print("  toml11 {}.{}.{}\n", TOML11_VERSION_MAJOR, TOML11_VERSION_MINOR, TOML11_VERSION_PATCH);
  fmt::print("  fmt {}.{}.{}\n", FMT_VERSION / 10000, FMT_VERSION / 100 % 100, FMT_VERSION % 100);
  fmt::print("  zlib {}\n", zlibVersion());
  fmt::print("  zstd {}\n", ZSTD_versionString());
  fmt::print("  libchdr (CHD v{})\n", CHD_HEADER_VERSION);
  return 0;
}
