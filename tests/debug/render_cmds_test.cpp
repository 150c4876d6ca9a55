// The renderer diagnostics and picture commands over real sockets, with the software renderer and
// the OpenGL renderer on Mesa under the test display: the OpenGL rings and VRAM comparison,
// pictures of the display decoded again by stb_image and compared with the colours drawn, the
// display ring filled by the frame recorder, VRAM rows, and files that a failed write leaves as
// they were.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <stb/stb_image.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/psx_abi.h"
#include "core/services.h"
#include "debug/debug_commands.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "platform/platform.h"
#include "render/gl_renderer.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "tests/debug/json_lite.h"
#include "tests/debug/reply_json.h"
#include "tests/debug/served_json.h"
#include "tests/support/test_support.h"

namespace {

using jsonlite::Value;

// Stays null when SDL has no video driver or the window can't be made. use_gl() then returns
// false, so a test that needs OpenGL fails at its first assertion instead of using a missing
// window.
SDL_Window *g_window = nullptr;

// GoogleTest runs SetUp once before the first test and TearDown once after the last, so all OpenGL
// tests share one window while each of them starts its own context in it.
class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    if (SDL_Init(SDL_INIT_VIDEO)) g_window = SDL_CreateWindow("debug render", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }
  void TearDown() override {
    if (g_window) SDL_DestroyWindow(g_window);
    SDL_Quit();
  }
};
// Registered during static initialisation, before the tests are run. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may delete it.
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new GlWindow);

// A decoded image: rgb is packed without row padding, so pixel (x, y) starts at (y * w + x) * 3.
// An empty error means the decode worked.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string error;
};

Picture decode(const std::string &path) {
  Picture p;
  int comp = 0;
  // The last argument makes stb_image deliver three channels whatever the file holds; comp
  // receives the file's own channel count and is not needed.
  uint8_t *d = stbi_load(path.c_str(), &p.w, &p.h, &comp, 3);
  if (!d) {
    p.error = stbi_failure_reason() ? stbi_failure_reason() : "no picture";
    return p;
  }
  // The cast comes first so that the whole product is computed in size_t rather than int.
  p.rgb.assign(d, d + (size_t)p.w * p.h * 3);
  stbi_image_free(d);
  return p;
}

// A 15-bit colour as the raw screen shows it: each channel << 3; as the renderers hand out their
// pictures: each channel widened to (c << 3) | (c >> 2).
void rgb_of(uint16_t c, uint8_t *out, bool widened = false) {
  // Red is in bits 0-4, green in 5-9 and blue in 10-14; bit 15 is ignored. A full channel of 31
  // gives 248 raw and 255 widened, and 17 gives 136 raw and 140 widened.
  for (int k = 0; k < 3; ++k) {
    const uint32_t v = (c >> (5 * k)) & 31;
    out[k] = (uint8_t)(v << 3 | (widened ? v >> 2 : 0));
  }
}

// Drops the low three bits of each 8-bit channel, so c15(0xF8, 0, 0x08) is 31 | 1 << 10 = 0x041F.
// Channels must not exceed 255, or they spill into the next field.
uint16_t c15(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10); }

// Each test starts on the software renderer at 1x with a fresh GPU and moves to another one with
// use_gl() or use_vk(). GPU and renderer state is changed inside on_emu(), and the helpers depend
// on its callback having finished when it returns, since they read locals the callback sets.
class RenderCmds : public ServedJson {
 protected:
  void SetUp() override {
    ServedJson::SetUp();
    // The raw screen kind is what makes a screenshot channel exactly c << 3, the form rgb_of()
    // gives by default.
    gpu_set_screen_kind(SCREEN_RAW);
    on_emu([] { use_software(); });
  }
  void TearDown() override {
    on_emu([this] {
      // The renderer goes down before its window is destroyed, because its surface belongs to that
      // window. Both shutdowns run after every test, including those that never started the
      // renderer.
      vk_renderer_shutdown();
      if (vk_window_) SDL_DestroyWindow(vk_window_);
      vk_window_ = nullptr;
      gl_renderer_shutdown();
      gr_set_backend(GPU_RENDER_SOFTWARE);
      gr_set_scale(1);
      gpu_init();
    });
    // Injected write failures and the service table are global. They are reset here as well as in
    // the tests because a failed ASSERT leaves a test body early and would otherwise carry them
    // into the next test.
    plat_test_fail_file_writes(0, 0);
    psx_services = psx_services_default;
    ServedJson::TearDown();
  }
  // Static so that lambdas without captures, such as the one in SetUp, can call it.
  static void use_software() {
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gr_set_scale(1);
    gpu_init();
  }
  // The OpenGL table current over a fresh GPU and a context at the scale.
  bool use_gl(int scale = 1) {
    // Stays false when there is no window or the context fails, so callers wrap the call in
    // ASSERT_TRUE.
    bool ok = false;
    on_emu([&] {
      // The table and the effective kind are set directly and as a pair, without gr_set_backend().
      // The scale is set before the context is created, so the renderer starts at that scale.
      g_b = &GL_BACKEND;
      g_effective = GPU_RENDER_OPENGL;
      gpu_init();
      gr_set_scale(scale);
      ok = g_window && gl_renderer_init_context(g_window) == 1;
    });
    return ok;
  }
  // The Vulkan table current over a fresh GPU, on lavapipe in a window of its own.
  bool use_vk() {
    // The Vulkan loader reads the driver manifest path from either variable, the second being the
    // newer name, so both are set. This has to happen before the renderer first enters the loader,
    // and the values stay set for the rest of the process.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    bool ok = false;
    on_emu([&] {
      // Stored in the member before the context is tried, so TearDown destroys the window even if
      // the renderer fails to start.
      vk_window_ = SDL_CreateWindow("debug render vk", 640, 480, SDL_WINDOW_VULKAN | SDL_WINDOW_HIDDEN);
      gr_set_backend(GPU_RENDER_VULKAN);
      gpu_init();
      ok = vk_window_ && vk_renderer_init_context(vk_window_) == 1;
    });
    return ok;
  }
  SDL_Window *vk_window_ = nullptr;
  static void gp0(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) gpu_write_gp0(w);
  }
  // A filled rectangle in 24-bit colour (x a multiple of 16).
  static void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t r, uint32_t g, uint32_t b) {
    // Three words: the command with the colour as blue, green, red from high to low, then the
    // position, then the size, each with the vertical part in the high half. fill(16, 4, 16, 2,
    // 0xF8, 0, 0x08) sends 0x020800F8, 0x00040010, 0x00020010.
    gp0({0x02000000u | b << 16 | g << 8 | r, y << 16 | x, h << 16 | w});
  }
  // A 640 x 480 interlaced 15-bit display at VRAM (0, 0), switched on.
  static void display_640x480() {
    gpu_write_gp1(0x05000000u);
    // The horizontal range is counted in video clocks: 0xC60 - 0x260 = 2560, which at 4 clocks per
    // pixel makes 640 pixels.
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
    gpu_write_gp1(0x07000000u | 16u | 256u << 10);
    gpu_write_gp1(0x08000027u);
    gpu_write_gp1(0x03000000u);
  }
  // Colour blocks over the whole display, drawn by the current renderer.
  static void draw_scene() {
    // The background covers the display first and the blocks go on top. Every channel is a
    // multiple of 8, so nothing is lost in the 15-bit colour, and x and width are multiples of 16.
    // A change here needs the same change in scene_rgb().
    fill(0, 0, 640, 480, 0x20, 0x40, 0x60);
    fill(16, 16, 128, 96, 0xF8, 0x00, 0x00);
    fill(320, 200, 304, 272, 0x00, 0xF8, 0x08);
    fill(160, 400, 64, 16, 0x88, 0x88, 0xF8);
  }
  // What draw_scene shows at (x, y), as RGB.
  static void scene_rgb(int x, int y, uint8_t *out, bool widened = false) {
    // Repeats the fills of draw_scene() as half-open ranges: a fill at x 16 of width 128 covers 16
    // to 143. Later tests override earlier ones, just as later fills paint over earlier ones.
    uint16_t c = c15(0x20, 0x40, 0x60);
    if (x >= 16 && x < 144 && y >= 16 && y < 112) c = c15(0xF8, 0, 0);
    if (x >= 320 && x < 624 && y >= 200 && y < 472) c = c15(0, 0xF8, 0x08);
    if (x >= 160 && x < 224 && y >= 400 && y < 416) c = c15(0x88, 0x88, 0xF8);
    rgb_of(c, out, widened);
  }
  // The scene at scale s: each pixel an s x s block.
  static std::vector<uint8_t> scene_picture(int w, int h, bool widened = false, int s = 1) {
    // w and h are the size of the finished picture, not of the scene. Integer division makes the
    // blocks: at s = 2, output pixels 2 and 3 both read scene pixel 1.
    std::vector<uint8_t> v((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) scene_rgb(x / s, y / s, &v[((size_t)y * w + x) * 3], widened);
    return v;
  }

  // Requests carry bare names, which the server resolves in its working folder; this gives the
  // full path under which the test finds the same file.
  std::string file(const std::string &name) const { return dir_.file(name); }
  std::string error_of(const std::string &request) { return json(request)["error"].str; }
};

// ---- OpenGL diagnostics ---------------------------------------------------------------------------

TEST_F(RenderCmds, CoherenceRingFiltersByFrameButCountsEverything) {
  ASSERT_TRUE(use_gl());
  on_emu([] {
    // A ring record takes its frame number from this counter, so it is set before each fill. 50
    // and 150 lie on either side of the frame_min of 100 used below.
    s_frame_count = 50;
    fill(0, 0, 16, 16, 0xF8, 0, 0);
    s_frame_count = 150;
    fill(32, 0, 16, 16, 0, 0xF8, 0);
    s_frame_count = 0;
  });
  const uint64_t total = gl_renderer_coh_total();
  ASSERT_GE(total, 2u);
  Value all = json(R"({"cmd":"gl_coh_ring","id":1,"n":8192})");
  // Also shows that reading the ring adds no record to it.
  EXPECT_EQ(all["total"].num, (double)total);
  size_t below = 0, above = 0;
  for (const Value &e : all["events"].items) {
    // The checks below use the first five fields: sequence number, frame, kind, x and y. Sequence
    // numbers start at 0, so the newest is total - 1.
    ASSERT_EQ(e.items.size(), 7u);
    (e.items[1].num < 100 ? below : above) += 1;
  }
  EXPECT_GT(below, 0u);
  EXPECT_GT(above, 0u);
  // The second fill is among the records of frame 150.
  bool fill_at_150 = false;
  for (const Value &e : all["events"].items)
    fill_at_150 |= e.items[1].num == 150 && e.items[2].str == "fill" && e.items[3].num == 32 && e.items[4].num == 0;
  EXPECT_TRUE(fill_at_150);

  Value recent = json(R"({"cmd":"gl_coh_ring","id":2,"n":8192,"frame_min":100})");
  EXPECT_EQ(recent["total"].num, (double)total) << "records left out still count";
  EXPECT_EQ(recent["events"].items.size(), above);
  for (const Value &e : recent["events"].items) EXPECT_GE(e.items[1].num, 100);

  Value one = json(R"({"cmd":"gl_coh_ring","id":3,"n":0})");
  ASSERT_EQ(one["events"].items.size(), 1u) << "n 0 reads one record";
  EXPECT_EQ(one["events"].items[0].items[0].num, (double)(total - 1)) << "the newest";
}

TEST_F(RenderCmds, VramDiffOfIdenticalAndDifferingCopies) {
  EXPECT_EQ(error_of(R"({"cmd":"gl_vram_diff","id":1})"), "GL pipeline inactive") << "software renderer";
  ASSERT_TRUE(use_gl());
  on_emu([] {
    draw_scene();
    // The fills went to the renderer's own VRAM; without this sync the CPU copy would lack them
    // and the comparison would count them as differences.
    gl_renderer_sync_cpu();
  });
  std::string raw;
  Value v = parse_reply(raw = ask(R"({"cmd":"gl_vram_diff","id":2})"));
  EXPECT_EQ(v["mismatches"].num, 0) << raw;
  // With no mismatch the box keeps its starting values, minimum above maximum, which stands for an
  // empty box.
  EXPECT_NE(raw.find(R"("bbox":[1024,512,-1,-1])"), std::string::npos) << raw;
  EXPECT_NE(raw.find(R"("samples_xy_fbo_cpu":[])"), std::string::npos) << raw;

  // Three CPU words changed behind the renderer's back: the first difference is the one sample.
  uint16_t fbo = 0;
  on_emu([&] {
    uint16_t *vram = gpu_get_vram();
    // The word is saved before it is changed, because the renderer's copy still holds this value
    // and the sample must report both. The three changed words are at (700, 10), (5, 300) and
    // (1023, 511), so the box runs from x 5 to 1023 and y 10 to 511.
    fbo = vram[10 * 1024 + 700];
    vram[10 * 1024 + 700] ^= 0x1234;
    vram[300 * 1024 + 5] ^= 0x0001;
    vram[511 * 1024 + 1023] ^= 0x7FFF;
  });
  v = parse_reply(raw = ask(R"({"cmd":"gl_vram_diff","id":3})"));
  EXPECT_EQ(v["mismatches"].num, 3) << raw;
  EXPECT_NE(raw.find(R"("bbox":[5,10,1023,511])"), std::string::npos) << raw;
  ASSERT_EQ(v["samples_xy_fbo_cpu"].items.size(), 1u) << raw;
  const Value &s = v["samples_xy_fbo_cpu"].items[0];
  EXPECT_EQ(s.items[0].num, 700);
  EXPECT_EQ(s.items[1].num, 10);
  char want[16];
  std::snprintf(want, sizeof want, "0x%04X", fbo);
  EXPECT_EQ(s.items[2].str, want);
  std::snprintf(want, sizeof want, "0x%04X", fbo ^ 0x1234);
  EXPECT_EQ(s.items[3].str, want);
}

TEST_F(RenderCmds, FboPeekReadsTheRenderersVram) {
  EXPECT_EQ(error_of(R"({"cmd":"gl_fbo_peek","id":1})"), "GL pipeline inactive or rect out of range");
  ASSERT_TRUE(use_gl());
  on_emu([] { fill(16, 4, 16, 2, 0xF8, 0x00, 0x08); });  // 0x041F
  // The rectangle starts one column left of the fill, so each row reads 0000, 041f, 041f. That
  // shows the column offset, the row order and four hex digits per pixel in one string.
  Value v = json(R"({"cmd":"gl_fbo_peek","id":2,"x":15,"y":4,"w":3,"h":2})");
  EXPECT_EQ(v["hex"].str, "0000041f041f0000041f041f");
  EXPECT_EQ(v["w"].num, 3);
  EXPECT_EQ(v["pending"].items.size(), 5u);
  EXPECT_EQ(v["pack"].items.size(), 5u);
  // A width of 0 is raised to 1 and a height of 500 is cut to 128. A rectangle that crosses the
  // right edge, 1020 + 8 = 1028, is refused instead of being cut.
  EXPECT_EQ(json(R"({"cmd":"gl_fbo_peek","id":3,"w":0,"h":500})")["hex"].str.size(), 4u * 128) << "1 x 128 words";
  EXPECT_EQ(error_of(R"({"cmd":"gl_fbo_peek","id":4,"x":1020,"w":8})"), "GL pipeline inactive or rect out of range");
}

TEST_F(RenderCmds, SwitchesAndCountersOfTheOpenGlRenderer) {
  ASSERT_TRUE(use_gl());
  // The order matters: a request without a value reports the current setting, so the second case
  // sees the 2 set by the first. The out-of-range mode 5 ends as 0.
  struct Case {
    const char *req, *key;
    int want;
  } cases[] = {
      {R"({"cmd":"gl_ws_ablate","id":1,"mode":2})", "mode", 2},
      {R"({"cmd":"gl_ws_ablate","id":2})", "mode", 2},
      {R"({"cmd":"gl_ws_ablate","id":3,"mode":5})", "mode", 0},
      {R"({"cmd":"gl_wide_fast","id":4,"on":0})", "on", 0},
      {R"({"cmd":"gl_wide_fast","id":5})", "on", 0},
      {R"({"cmd":"gl_wide_fast","id":6,"on":1})", "on", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(json(c.req)[c.key].num, c.want) << c.req;
  const Value i = json(R"({"cmd":"gl_interp","id":7})");
  for (const char *k : {"enabled", "suspended", "history", "host_hz", "target_hz", "swaps"}) EXPECT_TRUE(i.has(k)) << k;
  EXPECT_EQ(error_of(R"({"cmd":"frame_perf","id":8})"),
            "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
  const Value p = json(R"({"cmd":"gl_present_ring","id":9,"n":0})");
  EXPECT_TRUE(p.has("now_ms"));
  EXPECT_LE(p["events"].items.size(), 1u);
  EXPECT_EQ(json(R"({"cmd":"vk_perf","id":10})")["vk_perf"].type, Value::Array);
}

// ---- the host's present ring and shot ---------------------------------------------------------------

TEST_F(RenderCmds, PresentRingListsTheNewestEntriesOldestFirst) {
  // Static, so the lambdas below can use it without a capture, as they must to be stored as plain
  // service functions.
  static uint64_t total = 0;
  psx_services.present_ring_total = [] { return total; };
  psx_services.present_ring_get = [](uint64_t seq, PresentRingFields *out) {
    // Mimics a ring of 4096 entries. The first check also keeps total - seq from wrapping below
    // zero. With a total of 5000, entries 904 to 4999 can be read.
    if (seq >= total || total - seq > 4096) return 0;
    *out = PresentRingFields{(uint32_t)seq + 1000, 320, 240, 424, 104, (uint8_t)(seq % 5), 2, 1, -7, 65535, 9};
    return 1;
  };
  total = 5000;
  std::string raw;
  // The kind is seq % 5, so 4997, 4998 and 4999 give 2, 3 and 4: "wide", "canonical" and a value
  // without a name, printed as "?".
  Value v = parse_reply(raw = ask(R"({"cmd":"present_ring","id":1,"n":3})"));
  EXPECT_EQ(v["total"].num, 5000);
  EXPECT_NE(raw.find(R"("events":[[4997,5997,"wide",424,320,240,2,1,0,-7,104,65535,9],)"
                     R"([4998,5998,"canonical",424,320,240,2,1,0,-7,104,65535,9],)"
                     R"([4999,5999,"?",424,320,240,2,1,0,-7,104,65535,9]]})"),
            std::string::npos)
      << raw;
  // An oversized n is cut to the 4096 entries the ring can hold, so the list starts at 904.
  v = json(R"({"cmd":"present_ring","id":2,"n":99999})");
  ASSERT_EQ(v["events"].items.size(), 4096u);
  EXPECT_EQ(v["events"].items[0].items[0].num, 5000 - 4096);
  total = 0;
  EXPECT_EQ(ask(R"({"cmd":"present_ring","id":3})"), "{\"id\":3,\"ok\":true,\"total\":0,\"events\":[]}\n");
}

TEST_F(RenderCmds, PresentShotIsStagedWithTheHost) {
  static std::string staged;
  psx_services.present_shot_request = [](const char *path) {
    staged = path;
    return 1;
  };
  psx_services.present_shot_seq = [] { return 4u; };
  psx_services.present_shot_ok = [] { return 1; };
  EXPECT_EQ(ask(R"({"cmd":"present_shot","id":1})"),
            "{\"id\":1,\"ok\":true,\"path\":\"psx_present_shot.png\",\"staged\":true,\"seq\":4}\n");
  EXPECT_EQ(staged, "psx_present_shot.png");
  EXPECT_EQ(ask(R"({"cmd":"present_shot_seq","id":2})"), "{\"id\":2,\"ok\":true,\"seq\":4,\"wrote\":1}\n");
  EXPECT_EQ(error_of(R"({"cmd":"present_shot","id":3,"path":"../up.png"})"), "cannot open file");
  // Puts back only the default request handler, so the same command now meets a host that can't
  // stage a shot.
  psx_services.present_shot_request = psx_services_default.present_shot_request;
  EXPECT_EQ(error_of(R"({"cmd":"present_shot","id":4})"),
            "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
}

// ---- pictures of the display ------------------------------------------------------------------------

TEST_F(RenderCmds, ScreenshotFileIsTheDisplayPixelForPixelOnEachRenderer) {
  // All three renderers run in one test body, without TearDown between them. SetUp has already
  // started the software one. OpenGL runs at 2x to show that this command still writes the display
  // at 640 x 480.
  for (const char *renderer : {"software", "opengl", "vulkan"}) {
    SCOPED_TRACE(renderer);
    const std::string which = renderer;
    if (which == "opengl") {
      ASSERT_TRUE(use_gl(2));
    } else if (which == "vulkan") {
      ASSERT_TRUE(use_vk());
    }
    // Starting a renderer initialises the GPU again, so the display mode and the scene are set up
    // anew for each.
    on_emu([] {
      display_640x480();
      draw_scene();
    });
    const std::string name = which + ".png";
    EXPECT_EQ(ask(R"({"cmd":"screenshot_file","id":1,"path":")" + name + "\"}"),
              "{\"id\":1,\"ok\":true,\"path\":\"" + name + "\",\"width\":640,\"height\":480}\n");
    const Picture p = decode(file(name));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.w, 640);
    EXPECT_EQ(p.h, 480);
    // Compared with == inside EXPECT_TRUE so that a failure prints one line and not 921600 bytes
    // per picture.
    EXPECT_TRUE(p.rgb == scene_picture(640, 480)) << "the picture differs from the colours drawn";

    // Without native-wide the screenshot is the same file, byte for byte.
    EXPECT_TRUE(json(R"({"cmd":"screenshot","id":2,"path":"same.png"})")["ok"].b);
    EXPECT_EQ(testsupport::read_text(file("same.png")), testsupport::read_text(file(name)));
    if (which == "vulkan") {
      EXPECT_EQ(json(R"({"cmd":"vk_perf","id":3,"count":1000})")["vk_perf"].type, Value::Array);
    }
  }
}

TEST_F(RenderCmds, ADisplaySwitchedOffWritesNoFile) {
  on_emu([] {
    display_640x480();
    // Bit 0 of this command switches the display off; the mode and ranges set just before stay
    // valid, so the off switch alone explains the refusal.
    gpu_write_gp1(0x03000001u);
  });
  for (const char *cmd : {"screenshot_file", "screenshot_hires", "screenshot"})
    EXPECT_EQ(error_of(std::string(R"({"cmd":")") + cmd + R"(","id":1,"path":"off.png"})"), "display disabled") << cmd;
  EXPECT_FALSE(std::filesystem::exists(file("off.png")));
}

TEST_F(RenderCmds, HiresShotAtTheInternalScaleOrItsFallback) {
  struct Case {
    const char *what;
    bool gl;
    int scale, want_scale;
  } cases[] = {
      {"software at 1x", false, 1, 1},
      {"software at 2x: its upscaled copy", false, 2, 2},
      // The OpenGL renderer hands out no picture at its internal scale: the 1x fallback.
      {"opengl at 2x", true, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.gl) {
      ASSERT_TRUE(use_gl(c.scale));
    } else {
      on_emu([&] {
        // use_software() sets the scale back to 1, so the case's scale has to follow it, with
        // another gpu_init() to start the GPU at that scale.
        use_software();
        gr_set_scale(c.scale);
        gpu_init();
      });
    }
    on_emu([] {
      display_640x480();
      draw_scene();
    });
    const int w = 640 * c.want_scale, h = 480 * c.want_scale;
    std::string raw;
    parse_reply(raw = ask(R"({"cmd":"screenshot_hires","id":1,"path":"hires.png"})"));
    EXPECT_EQ(raw, "{\"id\":1,\"ok\":true,\"path\":\"hires.png\",\"width\":" + std::to_string(w) +
                       ",\"height\":" + std::to_string(h) + ",\"scale\":" + std::to_string(c.want_scale) + "}\n");
    const Picture p = decode(file("hires.png"));
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.w, w);
    ASSERT_EQ(p.h, h);
    // This command hands out widened channels, so the 0xF8 blocks show as 255 here but as 248 in
    // screenshot_file.
    EXPECT_TRUE(p.rgb == scene_picture(w, h, true, c.want_scale)) << "the picture differs from the colours drawn";
  }
  EXPECT_EQ(json(R"({"cmd":"screenshot_hires","id":2})")["path"].str, "psx_screenshot_hires.png");
}

TEST_F(RenderCmds, WidePicturesNeedAWideFrame) {
  // The software renderer composes native-wide pictures but keeps no whole surface to dump.
  on_emu([] { display_640x480(); });
  EXPECT_EQ(error_of(R"({"cmd":"wide_shot","id":1})"), "native-wide not engaged (extra=0; need a wide game frame)");
  EXPECT_EQ(error_of(R"({"cmd":"wide_full","id":2})"), "no wide surface (SW backend? native-wide engaged?)");
  ASSERT_TRUE(use_gl());
  // use_gl() initialised the GPU again, so the display mode has to be sent once more.
  on_emu([] { display_640x480(); });
  EXPECT_EQ(error_of(R"({"cmd":"wide_shot","id":3})"), "native-wide not engaged (extra=0; need a wide game frame)");
}

// ---- VRAM rows ------------------------------------------------------------------------------------

TEST_F(RenderCmds, DumpBufferIs512By240RowsFromY) {
  on_emu([] {
    uint16_t *vram = gpu_get_vram();
    // Neighbouring pixels differ in both directions, so a picture shifted by a column or a row
    // can't match. The mask keeps bit 15 clear, which a picture could not show.
    for (uint32_t y = 0; y < 512; ++y)
      for (uint32_t x = 0; x < 1024; ++x) vram[y * 1024 + x] = (uint16_t)((x * 7 + y * 131) & 0x7FFF);
  });
  EXPECT_EQ(ask(R"({"cmd":"dump_buffer","id":1,"y":300})"), "{\"id\":1,\"ok\":true,\"path\":\"psx_buffer.png\",\"y\":300}\n");
  const Picture p = decode(file("psx_buffer.png"));
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.w, 512);
  ASSERT_EQ(p.h, 240);
  // Mismatches are counted so that a wrong picture gives one failure, not up to 122880. From y 300
  // the first 212 picture rows are VRAM rows 300 to 511, and the last 28 are rows 0 to 27.
  int wrong = 0;
  for (uint32_t y = 0; y < 240; ++y)
    for (uint32_t x = 0; x < 512; ++x) {
      uint8_t want[3];
      rgb_of((uint16_t)((x * 7 + ((300 + y) & 511) * 131) & 0x7FFF), want);  // rows wrap at 512
      wrong += std::memcmp(&p.rgb[((size_t)y * 512 + x) * 3], want, 3) != 0;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(RenderCmds, AFailedWriteKeepsTheOldFile) {
  on_emu([] {
    display_640x480();
    draw_scene();
  });
  // Each step names the point at which the file write is made to fail: halfway through the data,
  // at the flush or at the final rename.
  struct Case {
    const char *req, *error;
    int step;
  } cases[] = {
      {R"({"cmd":"screenshot_file","id":1,"path":"old.png"})", "png encode failed", PLAT_WRITE_FAIL_HALFWAY},
      {R"({"cmd":"screenshot_file","id":2,"path":"old.png"})", "png encode failed", PLAT_WRITE_FAIL_FLUSH},
      {R"({"cmd":"dump_buffer","id":3,"path":"old.png"})", "png encode failed", PLAT_WRITE_FAIL_RENAME},
      {R"({"cmd":"screenshot_hires","id":4,"path":"old.png"})", "png encode failed", PLAT_WRITE_FAIL_HALFWAY},
  };
  testsupport::write_text(file("old.png"), "an older picture");
  for (const Case &c : cases) {
    // Armed again before each request, so every case meets its own failure.
    plat_test_fail_file_writes(c.step, 1);
    EXPECT_EQ(error_of(c.req), c.error) << c.req;
    EXPECT_EQ(testsupport::read_text(file("old.png")), "an older picture") << c.req;
  }
  plat_test_fail_file_writes(0, 0);
  // old.png and one entry this test does not create. The count has to come before the symbolic
  // links below, which add entries to the same folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("")), {}), 2) << "no temporary is left";
  // Names outside the working folder are refused before anything is written.
  for (const char *req : {R"({"cmd":"screenshot_file","id":5,"path":"../up.png"})",
                          R"({"cmd":"dump_buffer","id":6,"path":"/tmp/x.png"})",
                          R"({"cmd":"screenshot_hires","id":7,"path":".hidden"})"})
    EXPECT_EQ(error_of(req), "cannot open file") << req;
  // A symbolic link there is refused, never written through, to a file elsewhere or to none.
  testsupport::TempDir outside;
  testsupport::write_text(outside.file("kept.png"), "theirs");
  ASSERT_EQ(symlink(outside.file("kept.png").c_str(), file("to-file.png").c_str()), 0);
  // A dangling link is a case of its own: opening it for writing would create the target, which
  // the check on new.png would reveal.
  ASSERT_EQ(symlink(outside.file("new.png").c_str(), file("to-nothing.png").c_str()), 0);
  for (const char *req : {R"({"cmd":"screenshot_file","id":9,"path":"to-file.png"})",
                          R"({"cmd":"screenshot_file","id":9,"path":"to-nothing.png"})",
                          R"({"cmd":"dump_buffer","id":10,"path":"to-file.png"})",
                          R"({"cmd":"dump_buffer","id":10,"path":"to-nothing.png"})"})
    EXPECT_EQ(error_of(req), "cannot open file") << req;
  EXPECT_EQ(testsupport::read_text(outside.file("kept.png")), "theirs");
  EXPECT_FALSE(std::filesystem::exists(outside.file("new.png")));
  // And a write that works replaces the old file.
  EXPECT_TRUE(json(R"({"cmd":"screenshot_file","id":8,"path":"old.png"})")["ok"].b);
  EXPECT_EQ(decode(file("old.png")).w, 640);
}

// ---- the display ring -------------------------------------------------------------------------------

TEST_F(RenderCmds, DisplayRingKeepsRecordedFramesBySlot) {
  // The ring is global and outlives a test, so the replies for a ring that was not started can be
  // checked only if nothing in this process has recorded a frame yet.
  if (!s_disp_ring[0].pixels) {
    EXPECT_EQ(error_of(R"({"cmd":"display_ring_get","id":1,"frame":0,"path":"r.png"})"), "display ring not started");
    EXPECT_EQ(ask(R"({"cmd":"display_ring_stats","id":2})"),
              "{\"id\":2,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
  }
  // Static because the server keeps this pointer until the last line of the test, which a failed
  // ASSERT would skip; the object then still exists.
  static CPUState cpu;
  on_emu([] {
    display_640x480();
    draw_scene();
    debug_server_set_cpu(&cpu);
    for (uint64_t f : {64u, 65u, 66u}) {
      s_frame_count = f;
      debug_server_record_frame();
    }
  });
  ASSERT_NE(s_disp_ring[0].pixels, nullptr);
  // Frames 130 and 2 are each 64, the ring's capacity, away from frame 66. A lookup by frame
  // modulo 64 alone would return frame 66 for both, so these cases prove that the stored frame
  // number is compared too.
  struct Case {
    const char *req, *error;
  } errors[] = {
      {R"({"cmd":"display_ring_get","id":1,"path":"r.png"})", "missing frame"},
      {R"({"cmd":"display_ring_get","id":2,"frame":66})", "missing path"},
      {R"({"cmd":"display_ring_get","id":3,"frame":130,"path":"r.png"})", "frame not in display ring"},
      {R"({"cmd":"display_ring_aux","id":4,"frame":2,"path":"r.bin"})", "frame not in display ring"},
      {R"({"cmd":"display_ring_aux","id":5,"frame":66,"path":"../r.bin"})", "cannot open file"},
  };
  for (const Case &c : errors) EXPECT_EQ(error_of(c.req), c.error) << c.req;

  // The ring keeps 640 x 256 of the display; its pixels as 15-bit colours widened by << 3.
  EXPECT_EQ(ask(R"({"cmd":"display_ring_get","id":6,"frame":66,"path":"r.png"})"),
            "{\"id\":6,\"ok\":true,\"frame\":66,\"path\":\"r.png\",\"width\":640,\"height\":256}\n");
  const Picture p = decode(file("r.png"));
  ASSERT_EQ(p.error, "");
  // Only the top 256 rows are kept, so the green block is cut after row 255 and the block at y 400
  // is absent.
  EXPECT_TRUE(p.rgb == scene_picture(640, 256));

  EXPECT_EQ(ask(R"({"cmd":"display_ring_aux","id":7,"frame":65,"path":"r.bin"})"),
            "{\"id\":7,\"ok\":true,\"frame\":65,\"path\":\"r.bin\",\"vram_words\":524288}\n");
  const std::string aux = testsupport::read_text(file("r.bin"));
  // The whole VRAM: 1024 x 512 = 524288 words of two bytes.
  ASSERT_EQ(aux.size(), 1048576u);
  std::vector<uint16_t> words(524288);
  std::memcpy(words.data(), aux.data(), aux.size());
  // Live VRAM can stand in for frame 65 because nothing has been drawn since the three frames were
  // recorded.
  EXPECT_TRUE(std::equal(words.begin(), words.end(), gpu_get_vram()));

  const Value s = json(R"({"cmd":"display_ring_stats","id":8})");
  EXPECT_EQ(s["capacity"].num, 64);
  // At least 3, not exactly: frames recorded earlier in the same process may still be in the ring.
  EXPECT_GE(s["valid"].num, 3);
  EXPECT_EQ(s["newest_frame"].num, 66);
  on_emu([] { debug_server_set_cpu(nullptr); });
}

}  // namespace
