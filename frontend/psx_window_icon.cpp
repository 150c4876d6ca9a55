// The window icon: finding "ferrule.png" beside the program once per run, and decoding it (or any
// other whole image file) with stb_image into RGBA for SDL.
#include "frontend/psx_window_icon.h"

#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kExePathMax = 4096;
// Icons and bezel artwork are far smaller; stb_image takes an int length in any case.
constexpr long kImageFileMax = 64L << 20;

size_t give(const std::string &text, char *out, size_t size) {
  if (!out || size == 0)
    return 0;
  if (text.empty() || text.size() >= size) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return text.size();
}

// The folder holding path once made absolute; empty on an error or when there is none.
std::string parent_of(const char *path, bool make_absolute) {
  if (!path || !*path)
    return {};
  std::error_code ec;
  fs::path p(path);
  if (make_absolute) {
    p = fs::absolute(p, ec);
    if (ec)
      return {};
  }
  return p.parent_path().string();
}

bool regular_file(const fs::path &p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // an error counts as missing
}

std::string lookup(const char *hint) {
  char exe[kExePathMax];
  const size_t n = plat_exe_path(exe, sizeof exe);
  char dir[kExePathMax];
  if (!psx_window_icon_base_dir(n ? exe : nullptr, std::getenv("APPIMAGE"), hint, dir, sizeof dir))
    return {};
  char icon[kExePathMax];
  return psx_window_icon_find(dir, icon, sizeof icon) ? std::string(icon) : std::string();
}

}  // namespace

extern "C" {

size_t psx_window_icon_base_dir(const char *exe_path, const char *appimage, const char *hint, char *out, size_t size) {
  std::string dir = parent_of(exe_path, false);
  if (dir.empty())
    dir = parent_of(appimage, true);
  if (dir.empty())
    dir = parent_of(hint, true);
  if (dir.empty()) {
    // SDL keeps this text itself; it is not the caller's to free.
    if (const char *base = SDL_GetBasePath())
      dir = base;
  }
  if (dir.empty())
    dir = ".";
  return give(dir, out, size);
}

size_t psx_window_icon_find(const char *dir, char *out, size_t size) {
  if (!dir || !*dir)
    return give({}, out, size);
  const fs::path d(dir);
  for (const fs::path &candidate : {d / "assets" / "ferrule.png", d / "ferrule.png", d / ".." / "assets" / "ferrule.png"})
    if (regular_file(candidate))
      return give(candidate.string(), out, size);
  return give({}, out, size);
}

const char *psx_window_icon_path(const char *hint) {
  static const std::string cached = lookup(hint);  // once, guarded; later hints change nothing
  return cached.c_str();
}

int psx_decode_image_file(const char *path, uint8_t **rgba, int *width, int *height) {
  if (rgba)
    *rgba = nullptr;
  if (width)
    *width = 0;
  if (height)
    *height = 0;
  if (!path || !*path || !rgba)
    return 0;
  FILE *f = plat_fopen_regular(path);
  if (!f)
    return 0;
  std::vector<unsigned char> bytes;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0)
    size = std::ftell(f);
  if (size > kImageFileMax) {
    // A wrong pick (a disc image, a video) is not read into memory whole.
    std::fprintf(stderr, "ferrule: %s: %ld bytes is too large for an image file (at most %ld MiB)\n", path, size,
                 kImageFileMax >> 20);
    std::fclose(f);
    return 0;
  }
  bool ok = size > 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  if (!ok)
    return 0;
  int w = 0, h = 0, channels = 0;
  stbi_uc *pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
  if (!pixels)
    return 0;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return 0;
  }
  *rgba = pixels;
  if (width)
    *width = w;
  if (height)
    *height = h;
  return 1;
}

void psx_free_image(uint8_t *rgba) {
  if (rgba)
    stbi_image_free(rgba);
}

void psx_apply_window_icon(SDL_Window *window, const char *hint) {
  if (!window)
    return;
  const char *path = psx_window_icon_path(hint);
  uint8_t *pixels = nullptr;
  int w = 0, h = 0;
  if (!*path || !psx_decode_image_file(path, &pixels, &w, &h))
    return;
  // ABGR8888 is the byte order R, G, B, A on this little-endian platform, as stb_image gives it.
  if (SDL_Surface *surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, pixels, w * 4)) {
    SDL_SetWindowIcon(window, surface);  // SDL keeps its own copy
    SDL_DestroySurface(surface);
  }
  psx_free_image(pixels);
}

}  // extern "C"
