// Dear ImGui draws one frame through its SDL_Renderer3 back end into a software surface,
// which is written as a PNG with stb_image_write and read back with stb_image.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer3.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <set>

#include "tests/smoke/headless.h"
#include "tests/support/test_support.h"

namespace {

TEST(ImGuiPng, FrameDrawnIntoAPngReadsBack) {
  smoke_choose_headless_video();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  const int w = 320, h = 200;
  SDL_Surface *surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ABGR8888);  // RGBA bytes in memory
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.DisplaySize = ImVec2((float)w, (float)h);
  io.IniFilename = nullptr;
  ASSERT_TRUE(ImGui_ImplSDLRenderer3_Init(renderer));

  for (int frame = 0; frame < 2; ++frame) {  // the first frame builds the font texture
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 180));
    ImGui::Begin("ferrule");
    ImGui::Text("Hello from the smoke test");
    ImGui::Button("Play", ImVec2(120, 40));
    ImGui::End();
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
    SDL_RenderPresent(renderer);
  }
  SDL_FlushRenderer(renderer);

  testsupport::TempDir dir;
  std::string png = dir.file("frame.png");
  ASSERT_TRUE(SDL_LockSurface(surface));
  int ok = stbi_write_png(png.c_str(), w, h, 4, surface->pixels, surface->pitch);
  SDL_UnlockSurface(surface);
  ASSERT_NE(ok, 0);

  int rw = 0, rh = 0, comp = 0;
  uint8_t *pixels = stbi_load(png.c_str(), &rw, &rh, &comp, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  // Outside the window the clear colour stays; inside, the window, its title bar, the button and
  // the text give many colours.
  EXPECT_EQ(pixels[(2 * w + 2) * 4 + 0], 0);
  std::set<uint32_t> colours;
  for (int y = 10; y < 190; ++y)
    for (int x = 10; x < 310; ++x) {
      const uint8_t *p = pixels + (y * w + x) * 4;
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  EXPECT_GT(colours.size(), 8u);
  stbi_image_free(pixels);

  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(surface);
  SDL_Quit();
}

}  // namespace
