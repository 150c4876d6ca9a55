// Loading the launcher's pictures as textures (decode, colour key, upload) beside decoding the same
// files with stb_image alone, in the same run: "x_decode" is the load's time over the decode's
// (the budget is 1.5; it holds the launcher's first frame). Needs a display with OpenGL 3.3
// (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <benchmark/benchmark.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/launcher_platform.h"

namespace {

// Pictures of the launcher's sizes (box art, pad art, small status icons) as TGA files, with a
// white ground for the colour key and some structure for the decoder.
std::vector<std::string> write_pictures(const std::string &dir) {
  const int sizes[][2] = {{512, 512}, {640, 400}, {640, 400}, {256, 256}, {64, 64}, {64, 64}, {64, 64}, {64, 64}};
  std::vector<std::string> paths;
  int n = 0;
  for (const auto &s : sizes) {
    std::vector<unsigned char> px(size_t(s[0]) * size_t(s[1]) * 4, 255);
    for (int y = s[1] / 4; y < s[1] * 3 / 4; ++y)
      for (int x = s[0] / 4; x < s[0] * 3 / 4; ++x) {
        unsigned char *p = &px[(size_t(y) * size_t(s[0]) + size_t(x)) * 4];
        p[0] = (unsigned char)(x * 3);
        p[1] = (unsigned char)(y * 5);
        p[2] = (unsigned char)(x ^ y);
      }
    const std::string path = dir + "/pic" + std::to_string(n++) + ".tga";
    stbi_write_tga(path.c_str(), s[0], s[1], 4, px.data());
    paths.push_back(path);
  }
  return paths;
}

void BM_textures_over_decode(benchmark::State &state) {
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "texture bench", 320, 240)) {
    state.SkipWithError("no OpenGL window (set DISPLAY, SDL_VIDEO_DRIVER=x11)");
    return;
  }
  char tmpl[] = "/tmp/ferrule-texbench-XXXXXX";
  const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  const std::vector<std::string> paths = write_pictures(dir);
  using clock = std::chrono::steady_clock;
  clock::duration load_time{}, decode_time{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    std::vector<LauncherTexture> textures;
    for (size_t i = 0; i < paths.size(); ++i)
      textures.push_back(i % 2 ? launcher_texture_load_colorkey(paths[i].c_str(), 24)
                               : launcher_texture_load(paths[i].c_str()));
    glFinish();
    const auto t1 = clock::now();
    for (const std::string &path : paths) {
      int w = 0, h = 0, n = 0;
      unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 4);
      benchmark::DoNotOptimize(px);
      stbi_image_free(px);
    }
    const auto t2 = clock::now();
    for (LauncherTexture &t : textures) launcher_texture_free(&t);
    load_time += t1 - t0;
    decode_time += t2 - t1;
  }
  for (const std::string &path : paths) unlink(path.c_str());
  rmdir(dir.c_str());
  launcher_platform_close(&p);
  const double load_ns = std::chrono::duration<double, std::nano>(load_time).count();
  const double decode_ns = std::chrono::duration<double, std::nano>(decode_time).count();
  state.counters["load_ms"] = load_ns / 1e6 / (double)state.iterations();
  state.counters["decode_ms"] = decode_ns / 1e6 / (double)state.iterations();
  state.counters["x_decode"] = decode_ns > 0 ? load_ns / decode_ns : 0;
}
BENCHMARK(BM_textures_over_decode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
