// The OpenGL renderer's shared state and GL entry points (gl_renderer.cpp, gl_draw.cpp,
// gl_vram.cpp). Main thread only.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cstdint>

namespace glr {

// Every GL function the renderer calls, resolved through SDL's loader; the first block is the
// set a 3.3 context must give, the second the 1.x core every context has.
#define GLR_FUNCS_33(X)                                                                                    \
  X(CreateShader) X(ShaderSource) X(CompileShader) X(GetShaderiv) X(GetShaderInfoLog) X(DeleteShader)      \
  X(CreateProgram) X(AttachShader) X(LinkProgram) X(GetProgramiv) X(GetProgramInfoLog) X(UseProgram)       \
  X(GetUniformLocation) X(Uniform1i) X(Uniform1f) X(Uniform2i) X(Uniform4i) X(Uniform2f) X(Uniform4f)     \
  X(BlendColor) X(BlendFuncSeparate) X(BlendEquationSeparate) X(GenVertexArrays) X(BindVertexArray)       \
  X(ActiveTexture) X(GenBuffers) X(BindBuffer) X(BufferData) X(VertexAttribPointer)                        \
  X(EnableVertexAttribArray) X(BindFragDataLocationIndexed) X(GenFramebuffers) X(BindFramebuffer)          \
  X(DeleteFramebuffers) X(FramebufferTexture2D) X(CheckFramebufferStatus) X(BlitFramebuffer)               \
  X(GenRenderbuffers) X(DeleteRenderbuffers) X(BindRenderbuffer) X(RenderbufferStorage)                    \
  X(FramebufferRenderbuffer)
#define GLR_FUNCS_11(X)                                                                                    \
  X(GetString) X(Enable) X(Disable) X(Viewport) X(Scissor) X(Clear) X(ClearColor) X(ClearStencil)          \
  X(StencilFunc) X(StencilOp) X(StencilMask) X(ColorMask) X(DrawArrays) X(GenTextures) X(BindTexture)     \
  X(TexParameteri) X(TexImage2D) X(TexSubImage2D) X(ReadPixels) X(PixelStorei) X(LineWidth) X(PointSize) X(Finish)     \
  X(Flush) X(GetError) X(BlendFunc) X(CopyTexSubImage2D) X(DeleteTextures)

struct Api {
#define GLR_DECL(n) decltype(&::gl##n) n;
  GLR_FUNCS_33(GLR_DECL)
  GLR_FUNCS_11(GLR_DECL)
#undef GLR_DECL
};
inline Api gl{};

// ---- renderer state --------------------------------------------------------------------------

inline SDL_Window *s_win = nullptr;
inline SDL_GLContext s_ctx = nullptr;
inline uint16_t *s_vram = nullptr;
inline int32_t s_raster_ok = 0;
inline int32_t s_req_scale = 1;
inline int32_t s_scale = 1;
inline int32_t s_swap_interval = 1;
inline uint8_t *s_conv = nullptr;
inline int32_t s_tex_filter = 0;
inline int32_t s_semi_en = 0, s_semi_mode = 0;
inline int32_t s_mask_set = 0, s_mask_check = 0;
inline int32_t s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
inline int32_t s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
inline int32_t s_area_x1 = 0, s_area_y1 = 0, s_area_x2 = 1023, s_area_y2 = 511;
inline int32_t s_pc_valid = 0;
inline float s_pc_x[3]{}, s_pc_y[3]{};
inline int32_t s_pq_valid = 0;
inline float s_pq[3]{};
inline int32_t s_stencil_valid = 1;
inline int32_t s_present_w = 0, s_present_h = 0;
inline int32_t s_last_present_path = -1;

// Coherence (gl_vram.cpp).
inline int32_t s_cpu_auth_dual = 0;
inline int32_t s_gpu_dirty = 0;
struct Rect {
  int32_t x0, y0, x1, y1, flag;
};
struct ValidRect {
  int32_t x0, y0, x1, y1, valid;
};
constexpr int32_t kUploadRects = 16;
inline Rect s_up_rects[kUploadRects]{};
inline int32_t s_up_nrects = 0;
inline ValidRect s_pack_dirty{};
inline int32_t s_depth24_skip_up = 0;
inline ValidRect s_d24_skip_fb{};

// GL objects.
inline GLuint s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0;
inline GLuint s_raw_tex = 0, s_raw_fbo = 0;
inline GLuint s_up_tex = 0;
inline GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
inline GLuint s_present_tex = 0;
inline GLuint s_interp_tex[3]{};
inline GLuint s_present_prog = 0, s_interp_prog = 0, s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0,
              s_pack_prog = 0, s_stencil_prog = 0;
inline GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uTexSize = -1, s_present_uSharpScale = -1,
             s_present_uSharp = -1;
inline GLint s_interp_uPrev = -1, s_interp_uCurr = -1, s_interp_uAlpha = -1, s_interp_uUvRect = -1,
             s_interp_uBlendMode = -1;
inline GLint s_uVram = -1, s_uSemipass = -1, s_uSemimode = -1, s_uTwin = -1, s_uMaskset = -1, s_uFilter = -1;
inline GLint s_uBlitSrc = -1, s_uBlitPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1, s_uBlitSrcOff = -1;
inline GLint s_uPackHr = -1, s_uPackScale = -1;
inline GLint s_uStencilSrc = -1;
inline GLint s_geo_uXoff = -1, s_geo_uXhalf = -1, s_geo_uXscale = -1, s_geo_uXcenter = -1;
inline GLint s_tex_uXoff = -1, s_tex_uXhalf = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1;
inline GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0;
inline GLuint s_present_vao = 0, s_empty_vao = 0;

// Batches (gl_draw.cpp).
struct FlatVertex {
  float x, y, r, g, b, a;
};
struct TexVertex {
  float x, y, u, v, r, g, b, a, page_x, page_y, clut_x, clut_y, depth, raw, lim[4], semi, q;
};
static_assert(sizeof(FlatVertex) == 24);
static_assert(sizeof(TexVertex) == 80);
constexpr int32_t kBatchVertices = 8190;

struct Counters {
  uint64_t flat_draws, tex_batches, tex_draw_calls, batch_reason[7], packs, readbacks, upload_flushes,
      upload_rects, stencil_rebuilds, primitives;
};
inline Counters s_count{};

// ---- shared rules (gl_draw.cpp) --------------------------------------------------------------

void bind_upscaled_scissored();
void apply_blend(int32_t mode);
void apply_mask_stencil(int32_t mask_set, int32_t mask_check);
// The stencil of the pass that draws STP texels (pixels): their mask bit set, under mask
// checking only where it was clear.
void apply_stp_stencil();
void end_draw();
void flush_flat();
void flush_textured();
void flush_batches();
void reset_batches();
void rebuild_stencil(GLuint fbo, int32_t width, int32_t height);
float unit8(uint32_t c5);

// ---- coherence (gl_vram.cpp) -----------------------------------------------------------------

void record_drawn(const int32_t *xs, const int32_t *ys, int32_t n);
void merge_pack(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void flush_uploads();
void pack();
void readback();
void readback_condition();
void queue_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void reset_coherence();
void band_clear();

// ---- presentation, blending and diagnostics (gl_present.cpp, gl_blend.cpp, gl_diag.cpp) -------

struct Viewport {
  int32_t x, y, w, h;
};
// The picture's place in a ww x wh window at the aspect ratio (4:3 when forced).
Viewport letterbox(int32_t ww, int32_t wh, bool force43);
// A texture's source rectangle (in units of tw x th) drawn into the viewport of the window.
void draw_source(GLuint tex, int32_t tw, int32_t th, int32_t x, int32_t y, int32_t w, int32_t h, bool linear,
                 const Viewport &v, bool flip);
void clear_window(int32_t ww, int32_t wh);
void draw_bezel(int32_t ww, int32_t wh);
bool window_size(int32_t &ww, int32_t &wh);
// Overlays, the pending screenshot and the swap.
void overlays_shot_swap();
void mark_present_dirty(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void forget_presentation();

// Frame blending.
bool blend_active();
void blend_reset();
void blend_capture(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, bool linear, bool force43, int32_t path);
void blend_present();
void blend_forget();

// Coherence kinds.
enum CohKind : uint8_t {
  kCohFlush = 1, kCohFill, kCohCopySrc, kCohCopy, kCohDraw, kCohPack, kCohEnsure, kCohPresent, kCohUpload,
  kCohPeek, kCohDiff
};
void coh_event(uint8_t kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void present_record(uint8_t path, int32_t sx, int32_t sy, int32_t sw, int32_t sh, const Viewport &v);
void present_snapshot();
bool perf_diag_on();
inline uint64_t s_probe_skip = 0, s_probe_swap = 0, s_probe_dirty_marks = 0;
inline uint64_t s_rt_up_diag[6]{};
inline uint64_t s_bdg_prims = 0, s_bdg_applied = 0;
inline int32_t s_ws_ablate = 0;
inline uint64_t s_scene_prims = 0, s_scene_prims_tex = 0; // never reset
// Software first in dual mode: 1 when the caller returns (no pipeline).
bool software_only();

// Objects (gl_renderer.cpp): an RGBA8 / integer texture (nearest, clamped) and a framebuffer of a
// colour texture with an optional depth-stencil renderbuffer (0 when incomplete).
GLuint make_texture(GLint internal, int32_t w, int32_t h, GLenum format, GLenum type);
GLuint build_fbo(GLuint tex, GLuint rb);

// ---- native-wide framebuffers (gl_wide.cpp) ---------------------------------------------------

// Up to four wide targets W x 512 (native pixels, at the internal scale), one per framebuffer
// base; wide x = VRAM x + margin - base. The current target (0 none) and its base.
constexpr int32_t kWideSlots = 4;
inline int32_t s_wide_w = 0, s_wide_off = 0, s_wide_cur_base = 0;
inline GLuint s_wide_cur = 0;
inline GLuint s_wide_tex[kWideSlots]{}, s_wide_rb[kWideSlots]{}, s_wide_fbo[kWideSlots]{};
inline int32_t s_wide_base[kWideSlots] = {-1, -1, -1, -1};
inline int32_t s_wide_fast = 1;     // content inside the display columns arrives by the centre copy
inline int32_t s_wide_suppress = 0; // no mirroring (a full-width rectangle draws its own)
inline int32_t s_bd_gate = 0;       // gate of the batch being mirrored: 0, 1 stretch, 2 edge stretch
inline int32_t s_ws_bd_phase_mode = 1, s_ws_bd_phase_thresh = 24;

// A new context: every slot is gone.
void wide_forget();
// The slot of a base, -1 none.
int32_t wide_slot(int32_t base);
// A batch spanning [min_x, max_x] is mirrored into the current target: false while there is none,
// in ablation mode 1, or when the fast-centre rule leaves it to the centre copy (fast_ok).
bool wide_mirror_wanted(float min_x, float max_x, bool fast_ok);
// Draws the vertices bound for prog again into the current target, translated (and stretched by
// the gate), with the blend and stencil state as it is; draw() issues the draw calls.
template <class Draw> void wide_mirror(GLuint prog, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter, int32_t gate,
                                       Draw draw);
// The gate of a primitive with the given x (computed as for lines and textured primitives).
int32_t wide_gate(const float *xs, int32_t n);
// The columns of the display copied from the upscaled VRAM into the slot's centre.
void wide_centre_copy(int32_t slot);
// A flat rectangle covering the display columns: drawn over the whole wide width.
bool wide_full_rect(int32_t x, int32_t w);
void wide_draw_full_rect(int32_t y, int32_t h, uint32_t c24, int32_t mode);
// Rebuilds every wide stencil from its alpha.
void wide_rebuild_stencils();

void wide_begin(int32_t gate, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter);
void wide_end(GLint xoff, GLint xhalf, GLint xscale, GLint xcenter);

template <class Draw> void wide_mirror(GLuint prog, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter, int32_t gate,
                                       Draw draw) {
  gl.UseProgram(prog);
  wide_begin(gate, xoff, xhalf, xscale, xcenter);
  if (s_ws_ablate != 2)
    draw();
  wide_end(xoff, xhalf, xscale, xcenter);
}

} // namespace glr
