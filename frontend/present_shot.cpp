// The screenshot request, taken by the presenter of the next frame, and the software capture.
#include "frontend/present_shot.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/snapshot/savestate.h"
#include "debug/png_writer.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "platform/platform.h"

namespace {

// Passes one screenshot path from a requester to the presenter through a buffer and a flag under a
// mutex, and the outcome back through two atomics. The software capture takes the path, reads the
// render target, converts it to tightly packed RGB and saves it, then reports completion after a
// failure as well, so that a polling requester is not left waiting.
constexpr size_t kPathMax = 512;
constexpr size_t kNameMax = 255;

std::mutex s_present_shot_mtx;
char s_present_shot_path[kPathMax];
bool s_present_shot_pending = false;
std::atomic<int> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};

// The name is joined to a folder, so nothing that could lead out of it may pass; even "a..b.png"
// is refused.
bool bare_name(const char *name) {
  const size_t n = std::strlen(name);
  if (n == 0 || n > kNameMax || std::strstr(name, "..")) return false;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, because a signed char would make UTF-8 bytes negative and fail the control
    // character test.
    const unsigned char c = (unsigned char)name[i];
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace

int present_shot_request(const char *path) {
  if (!path || !*path || g_headless || g_vk_active) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
  s_present_shot_pending = true;
  return 1;
}

int present_shot_request_name(const char *name) {
  if (!name || !bare_name(name)) return 0;
  const char *root = savestate_root_dir();
  if (!root || !*root) return 0;
  const std::string dir = std::string(root) + "/screenshots";
  const int err = plat_mkdir(dir.c_str());
  // EEXIST is the normal answer once the folder has been made.
  if (err != 0 && err != EEXIST) {
    std::fprintf(stderr, "ferrule: screenshot: cannot create %s: %s\n", dir.c_str(), std::strerror(err));
    return 0;
  }
  const std::string path = dir + "/" + name;
  // Refused here because present_shot_request would cut the path and so name a different file.
  if (path.size() >= kPathMax) return 0;
  return present_shot_request(path.c_str());
}

int present_shot_take(char *buf, int size) {
  if (!buf || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(s_present_shot_mtx);
  if (!s_present_shot_pending) return 0;
  std::snprintf(buf, (size_t)size, "%s", s_present_shot_path);
  // Cleared under the lock that covers the copy, so a request is taken once.
  s_present_shot_pending = false;
  return 1;
}

void present_shot_done(int ok) {
  // Stored before the count moves, so a poller that sees the new count does not read the previous
  // result.
  s_present_shot_ok.store(ok != 0);
  s_present_shot_seq.fetch_add(1);
}

uint32_t present_shot_seq(void) { return s_present_shot_seq.load(); }
int present_shot_ok(void) { return s_present_shot_ok.load(); }

void present_shot_capture(SDL_Renderer *renderer) {
  char path[kPathMax];
  if (!present_shot_take(path, sizeof path)) return;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  std::string why;
  SDL_Surface *read = renderer ? SDL_RenderReadPixels(renderer, nullptr) : nullptr;
  SDL_Surface *conv = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_RGB24) : nullptr;
  // Fetched before the surfaces are destroyed, as later SDL calls may replace the message.
  if (!conv) why = SDL_GetError();
  if (read) SDL_DestroySurface(read);
  if (conv) {
    w = conv->w;
    h = conv->h;
    if (w > 0 && h > 0 && SDL_LockSurface(conv)) {
      rgb.resize(size_t(w) * size_t(h) * 3);
      const auto *src = static_cast<const uint8_t *>(conv->pixels);
      const size_t row = size_t(w) * 3;
      // Copied row by row because a surface's pitch may exceed width * 3, and the PNG writer
      // expects no padding.
      for (int y = 0; y < h; ++y) std::memcpy(&rgb[size_t(y) * row], src + size_t(y) * size_t(conv->pitch), row);
      SDL_UnlockSurface(conv);
    } else {
      why = w > 0 && h > 0 ? SDL_GetError() : "empty render target";
    }
    SDL_DestroySurface(conv);
  }
  int ok = 0;
  // Still empty when reading, converting or locking failed; why then holds the reason.
  if (!rgb.empty()) {
    const int err = png_save_rgb(path, rgb.data(), w, h);
    ok = err == 0;
    if (err) why = err == EEXIST ? "the file exists already" : std::strerror(err);
  }
  if (!ok) std::fprintf(stderr, "ferrule: screenshot %s not written: %s\n", path, why.c_str());
  present_shot_done(ok);
}
