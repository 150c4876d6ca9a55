// The launcher's pictures: decoded by stb_image to RGBA, optionally colour-keyed on the top-left
// pixel, and uploaded as OpenGL textures.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL_opengl.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_platform.h"
#include "platform/platform.h"

namespace {

// Decodes a whole file to 8-bit RGBA; null on any failure.
unsigned char *decode(const char *path, int *w, int *h) {
  if (!path || !path[0]) return nullptr;
  std::FILE *f = plat_fopen_regular(path);
  if (!f) return nullptr;
  // n receives the channel count stored in the file and is ignored: the final 4 forces RGBA, so
  // callers can step four bytes per pixel.
  int n = 0;
  unsigned char *px = stbi_load_from_file(f, w, h, &n, 4);
  std::fclose(f);
  // colour_key reads the first pixel unconditionally, so an image without pixels must not get past
  // here.
  if (px && (*w <= 0 || *h <= 0)) {
    stbi_image_free(px);
    return nullptr;
  }
  return px;
}

// Every pixel whose largest channel difference from the top-left pixel is at most tolerance
// becomes transparent.
void colour_key(unsigned char *px, int w, int h, int tolerance) {
  const int r0 = px[0], g0 = px[1], b0 = px[2];
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < count; ++i) {
    unsigned char *p = px + i * 4;
    // With key (200, 0, 200), pixel (190, 10, 205) differs by 10, 10 and 5, so d is 10: cleared at
    // tolerance 24, kept at 8.
    const int d = std::max({std::abs(p[0] - r0), std::abs(p[1] - g0), std::abs(p[2] - b0)});
    if (d <= tolerance) p[3] = 0;
  }
}

// A negative tolerance turns keying off. A failed decode returns a zeroed texture, whose id 0
// launcher_texture_free ignores. Needs a current OpenGL context.
LauncherTexture load_impl(const char *path, int tolerance) {
  int w = 0, h = 0;
  unsigned char *px = decode(path, &w, &h);
  if (!px) return LauncherTexture{};
  if (tolerance >= 0) colour_key(px, w, h, tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glBindTexture(GL_TEXTURE_2D, 0);
  // glTexImage2D has already copied the pixels, so the decoded buffer can go.
  stbi_image_free(px);
  return LauncherTexture{id, w, h};
}

}  // namespace

// width and height are written only on success. The caller owns the pixels and releases them with
// launcher_image_free.
extern "C" unsigned char *launcher_image_load_rgba(const char *path, int *width, int *height) {
  int w = 0, h = 0;
  unsigned char *px = decode(path, &w, &h);
  if (!px) return nullptr;
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

extern "C" void launcher_image_free(unsigned char *pixels) {
  if (pixels) stbi_image_free(pixels);
}

extern "C" LauncherTexture launcher_texture_load(const char *path) { return load_impl(path, -1); }

extern "C" LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance) {
  // Raised to 0 so that a negative argument keys exact matches instead of meaning no keying.
  return load_impl(path, std::max(tolerance, 0));
}

extern "C" void launcher_texture_free(LauncherTexture *t) {
  if (!t || !t->id) return;
  const GLuint id = t->id;
  glDeleteTextures(1, &id);
  // Clearing the id makes a second call on the same texture do nothing.
  t->id = 0;
}
