// The OpenGL renderer: GL_BACKEND on top of the software renderer, the context and its
// programs, render targets and vertex formats, and the settings operations.
#include "render/gl_renderer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "render/gl_internal.h"
#include "render/glsl_sources.inc"
#include "render/render_backends.h"
#include "render/sw_renderer.h"

namespace glr {
namespace {

// Runs the OpenGL renderer as a layer over the software one: settings calls store their value in
// the shared s_* state the GPU code reads and pass it on to the sw_* twin. Control starts in
// gl_renderer_init_context, which creates the context, lets build_pipeline load entry points,
// compile programs and allocate targets, and sets s_raster_ok last. Until then software_only() is
// true. A failed start tears the context down and returns 0. gl_renderer_shutdown undoes a good
// start, and must run its read-back while the context still exists. GL_BACKEND is the table
// through which the settings and drawing operations are reached.
int s_refuse_software_driver = 0; // gl_renderer_set_refuse_software_driver

// The map is built on first call, so an override can be registered before any context exists and
// regardless of static initialisation order.
std::map<std::string, std::string> &overrides() {
  static std::map<std::string, std::string> m;
  return m;
}

// The returned pointer may point into the map's string, so it is good until that override is
// replaced or erased. Callers here hand it straight to build_program and do not keep it.
const char *source(const char *name, const char *built_in) {
  const auto it = overrides().find(name);
  return it == overrides().end() ? built_in : it->second.c_str();
}

// Fills the gl table, which nearly everything below calls through, so it has to run with a current
// context before any other pipeline step. One missing function makes the result false.
bool resolve_entry_points() {
  bool ok = true;
// The assignment comes before the test, so each listed pointer is still looked up after an earlier
// one has failed. The n token gives both the member and the GL name: Clear becomes gl.Clear and
// "glClear".
#define GLR_LOAD(n)                                                                      \
  gl.n = reinterpret_cast<decltype(gl.n)>(SDL_GL_GetProcAddress("gl" #n));               \
  ok = ok && gl.n != nullptr;
  GLR_FUNCS_33(GLR_LOAD)
  GLR_FUNCS_11(GLR_LOAD)
#undef GLR_LOAD
  return ok;
}

// Returns 0 on failure, which GL never uses as a shader name, so callers can test the result
// directly. The null length array passed with the source means it must end in a zero byte.
GLuint compile(GLenum stage, const char *src) {
  const GLuint sh = gl.CreateShader(stage);
  gl.ShaderSource(sh, 1, &src, nullptr);
  gl.CompileShader(sh);
  GLint ok = 0;
  gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    gl.GetShaderInfoLog(sh, sizeof log, nullptr, log);
    std::printf("ferrule: GL shader compile failed: %s\n", log);
    gl.DeleteShader(sh);
    return 0;
  }
  return sh;
}

// Both stages are compiled before either is tested, so one run prints the errors of both. If just
// one compiled, it is deleted before returning 0.
GLuint build_program(const char *vs_src, const char *fs_src, bool dual_source) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vs_src);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fs_src);
  if (!vs || !fs) {
    if (vs)
      gl.DeleteShader(vs);
    if (fs)
      gl.DeleteShader(fs);
    return 0;
  }
  const GLuint p = gl.CreateProgram();
  gl.AttachShader(p, vs);
  gl.AttachShader(p, fs);
  // Both outputs go to colour number 0, with index 0 as the colour and index 1 as a second blend
  // source, which lets the fragment shader supply its own blend factor. The bindings take effect
  // at link time, so they must precede LinkProgram. In this file the textured program alone asks
  // for this.
  if (dual_source) {
    gl.BindFragDataLocationIndexed(p, 0, 0, "frag");
    gl.BindFragDataLocationIndexed(p, 0, 1, "blend_factor");
  }
  gl.LinkProgram(p);
  // Deleting an attached shader just marks it; GL keeps it until the program goes, so the program
  // is the one name left to track.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    gl.GetProgramInfoLog(p, sizeof log, nullptr, log);
    std::printf("ferrule: GL program link failed: %s\n", log);
    return 0;
  }
  return p;
}

} // namespace

// An rb of 0 builds a colour-only target; otherwise rb must hold a combined depth and stencil
// format, since it is attached to both points at once. Returns 0 if the driver rejects the
// combination, and leaves framebuffer 0 bound, not whichever one was bound before.
GLuint build_fbo(GLuint tex, GLuint rb) {
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (rb)
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::printf("ferrule: GL FBO incomplete (0x%X)\n", (unsigned)status);
    gl.DeleteFramebuffers(1, &fbo);
    return 0;
  }
  return fbo;
}

// Allocates storage without filling it, so the contents are undefined until written. Leaves
// texture 0 bound on the active unit.
GLuint make_texture(GLint internal, int32_t w, int32_t h, GLenum format, GLenum type) {
  GLuint t = 0;
  gl.GenTextures(1, &t);
  gl.BindTexture(GL_TEXTURE_2D, t);
  // The default minifying filter expects mipmaps, and this texture has one level, so without this
  // it would be incomplete and could not be sampled. Integer formats such as GL_R16UI also allow
  // nothing but nearest filtering.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return t;
}

namespace {

// The pointer call records the buffer bound to GL_ARRAY_BUFFER in the bound vertex array, so both
// must be bound first. Stride is in bytes but the offset is in floats: offset 10 becomes byte 40.
void attrib(GLuint index, GLint n, size_t stride, size_t offset_floats) {
  gl.EnableVertexAttribArray(index);
  gl.VertexAttribPointer(index, n, GL_FLOAT, GL_FALSE, (GLsizei)stride,
                         reinterpret_cast<const void *>(offset_floats * sizeof(float)));
}

// Loads the horizontal mapping for plain VRAM, centre 512 being half of its 1024 columns. Leaves
// prog in use, which build_pipeline relies on after the second call.
void set_canonical_x(GLuint prog, GLint xoff, GLint xhalf, GLint xscale, GLint xcenter) {
  gl.UseProgram(prog);
  // The first term is half a target pixel measured in VRAM pixels, less 1/64. Scale 1 gives
  // 0.484375, scale 2 gives 0.234375 and scale 4 gives 0.109375, so s_scale must be settled before
  // this runs.
  gl.Uniform1f(gl.GetUniformLocation(prog, "u_shift"), 0.5f / (float)s_scale - 0.015625f);
  gl.Uniform1f(xoff, 0.0f);
  gl.Uniform1f(xhalf, 512.0f);
  gl.Uniform1f(xscale, 1.0f);
  gl.Uniform1f(xcenter, 0.0f);
}

// Steps 5-11; false is a pipeline failure (its message, if any, printed).
bool build_pipeline() {
  if (!resolve_entry_points())
    return false;
  s_present_tex = make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  s_present_prog = build_program(source("present.vert", kGlsl_present_vert),
                                 source("present.frag", kGlsl_present_frag), false);
  s_interp_prog = build_program(source("present.vert", kGlsl_present_vert), source("blend.frag", kGlsl_blend_frag),
                                false);
  // Returning early leaves earlier objects alive on purpose: the caller destroys the context, and
  // they go with it.
  if (!s_present_prog || !s_interp_prog)
    return false;
  s_present_uTex = gl.GetUniformLocation(s_present_prog, "u_tex");
  s_present_uUvRect = gl.GetUniformLocation(s_present_prog, "u_uv_rect");
  s_present_uTexSize = gl.GetUniformLocation(s_present_prog, "u_tex_size");
  s_present_uSharpScale = gl.GetUniformLocation(s_present_prog, "u_sharp_scale");
  s_present_uSharp = gl.GetUniformLocation(s_present_prog, "u_sharp");
  s_interp_uPrev = gl.GetUniformLocation(s_interp_prog, "u_prev");
  s_interp_uCurr = gl.GetUniformLocation(s_interp_prog, "u_curr");
  s_interp_uAlpha = gl.GetUniformLocation(s_interp_prog, "u_alpha");
  s_interp_uUvRect = gl.GetUniformLocation(s_interp_prog, "u_uv_rect");
  s_interp_uBlendMode = gl.GetUniformLocation(s_interp_prog, "u_blend_mode");
  for (GLuint &t : s_interp_tex)
    t = make_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);

  // The requested scale becomes the one in use here, ahead of the targets and u_shift values
  // derived from it. Both must come from the same number, or drawing would not line up with the
  // target.
  s_scale = s_req_scale;
  s_geo_prog = build_program(source("flat.vert", kGlsl_flat_vert), source("flat.frag", kGlsl_flat_frag), false);
  s_tex_prog = build_program(source("textured.vert", kGlsl_textured_vert),
                             source("textured.frag", kGlsl_textured_frag), true);
  s_blit_prog = build_program(source("fill.vert", kGlsl_fill_vert), source("blit.frag", kGlsl_blit_frag), false);
  s_pack_prog = build_program(source("fullscreen.vert", kGlsl_fullscreen_vert),
                              source("pack.frag", kGlsl_pack_frag), false);
  s_stencil_prog = build_program(source("fullscreen.vert", kGlsl_fullscreen_vert),
                                 source("stencil.frag", kGlsl_stencil_frag), false);
  if (!s_geo_prog || !s_tex_prog || !s_blit_prog || !s_pack_prog || !s_stencil_prog)
    return false;

  // Room for one full VRAM image at four bytes a pixel, 2,097,152 bytes. This is plain memory, not
  // a GL object, so destroying the context does not release it; the failure path and shutdown free
  // it themselves.
  s_conv = static_cast<uint8_t *>(std::malloc(1024 * 512 * 4));
  if (!s_conv)
    return false;

  const int32_t s = s_scale;
  // The drawing target and its scratch copy grow with the square of the scale: at 4 each is 4096 x
  // 2048, or 32 MiB. The upload and raw textures below stay at 1024 x 512 whatever the scale.
  s_hr_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
  s_scratch_tex = make_texture(GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE);
  s_up_tex = make_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  // An unsigned integer format keeps the 16-bit words exact instead of normalising them to 0..1.
  // GL then requires the matching GL_RED_INTEGER transfer format.
  s_raw_tex = make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  gl.GenRenderbuffers(1, &s_hr_rb);
  gl.BindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
  // Must match the size of s_hr_tex, so that the stencil covers each target pixel.
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * s, 512 * s);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  s_hr_fbo = build_fbo(s_hr_tex, s_hr_rb);
  if (!s_hr_fbo)
    return false;
  s_raw_fbo = build_fbo(s_raw_tex, 0);
  if (!s_raw_fbo)
    return false;
  s_scratch_fbo = build_fbo(s_scratch_tex, 0);
  if (!s_scratch_fbo)
    return false;

  // Locations belong to one linked program, so they are fetched again at each pipeline build. A
  // name the shader lacks yields -1 and is not reported; GL ignores writes to -1, so a renamed
  // uniform shows up as wrong drawing and not as a failed start.
  s_uVram = gl.GetUniformLocation(s_tex_prog, "u_vram");
  s_uSemipass = gl.GetUniformLocation(s_tex_prog, "u_semipass");
  s_uSemimode = gl.GetUniformLocation(s_tex_prog, "u_semimode");
  s_uTwin = gl.GetUniformLocation(s_tex_prog, "u_twin");
  s_uMaskset = gl.GetUniformLocation(s_tex_prog, "u_maskset");
  s_uFilter = gl.GetUniformLocation(s_tex_prog, "u_filter");
  s_uBlitSrc = gl.GetUniformLocation(s_blit_prog, "u_src");
  s_uBlitPass = gl.GetUniformLocation(s_blit_prog, "u_stp_pass");
  s_uBlitMaskset = gl.GetUniformLocation(s_blit_prog, "u_maskset");
  s_uBlitSrcDiv = gl.GetUniformLocation(s_blit_prog, "u_src_div");
  s_uBlitSrcOff = gl.GetUniformLocation(s_blit_prog, "u_src_off");
  s_uPackHr = gl.GetUniformLocation(s_pack_prog, "u_hr");
  s_uPackScale = gl.GetUniformLocation(s_pack_prog, "u_scale");
  s_uStencilSrc = gl.GetUniformLocation(s_stencil_prog, "u_src");
  s_geo_uXoff = gl.GetUniformLocation(s_geo_prog, "u_xoff");
  s_geo_uXhalf = gl.GetUniformLocation(s_geo_prog, "u_xhalf");
  s_geo_uXscale = gl.GetUniformLocation(s_geo_prog, "u_xscale");
  s_geo_uXcenter = gl.GetUniformLocation(s_geo_prog, "u_xcenter");
  s_tex_uXoff = gl.GetUniformLocation(s_tex_prog, "u_xoff");
  s_tex_uXhalf = gl.GetUniformLocation(s_tex_prog, "u_xhalf");
  s_tex_uXscale = gl.GetUniformLocation(s_tex_prog, "u_xscale");
  s_tex_uXcenter = gl.GetUniformLocation(s_tex_prog, "u_xcenter");
  set_canonical_x(s_geo_prog, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter);
  set_canonical_x(s_tex_prog, s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter);
  // Works because the set_canonical_x call just above left s_tex_prog in use. Swapping those two
  // calls would send this to the wrong program.
  gl.Uniform1i(s_uVram, 0);
  gl.UseProgram(s_blit_prog);
  gl.Uniform1f(gl.GetUniformLocation(s_blit_prog, "u_shift"), 0.5f / (float)s - 0.015625f);
  gl.Uniform1i(s_uBlitSrc, 0);
  gl.UseProgram(s_pack_prog);
  gl.Uniform1i(s_uPackHr, 0);
  gl.UseProgram(s_stencil_prog);
  gl.Uniform1i(s_uStencilSrc, 0);
  gl.UseProgram(0);

  gl.GenVertexArrays(1, &s_geo_vao);
  gl.GenBuffers(1, &s_geo_vbo);
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  attrib(0, 2, sizeof(FlatVertex), 0);
  attrib(1, 4, sizeof(FlatVertex), 2);
  gl.GenVertexArrays(1, &s_tex_vao);
  gl.GenBuffers(1, &s_tex_vbo);
  gl.BindVertexArray(s_tex_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
  // Pairs of component count and offset in floats, indexed by attribute location. They must follow
  // the layout of TexVertex and the shader inputs: location 7 is four floats from float 14, byte
  // 56, and the last entry ends at float 20.
  static constexpr GLint kTexAttribs[10][2] = {{2, 0}, {2, 2}, {4, 4}, {2, 8}, {2, 10},
                                                {1, 12}, {1, 13}, {4, 14}, {1, 18}, {1, 19}};
  for (GLuint i = 0; i < 10; ++i)
    attrib(i, kTexAttribs[i][0], sizeof(TexVertex), (size_t)kTexAttribs[i][1]);
  gl.GenVertexArrays(1, &s_blit_vao);
  gl.GenBuffers(1, &s_blit_vbo);
  gl.BindVertexArray(s_blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  attrib(0, 2, 2 * sizeof(float), 0);
  // These two have no attributes set up. A core profile context still needs some vertex array
  // bound for a draw, even when the shader reads no buffer.
  gl.GenVertexArrays(1, &s_present_vao);
  gl.GenVertexArrays(1, &s_empty_vao);
  // The vertex array is unbound first so that later buffer or attribute calls cannot alter the
  // last one set up.
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);

  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  // Clear obeys both the scissor box and the stencil write mask, so each is opened up first;
  // otherwise part of the undefined initial contents could survive. Depth is not cleared.
  gl.Disable(GL_SCISSOR_TEST);
  gl.StencilMask(0xFF);
  gl.ClearColor(0, 0, 0, 0);
  gl.ClearStencil(0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Zeroes the names without deleting anything, because the objects die with their context. A stale
// name could otherwise match an unrelated object in the next context.
void forget_objects() {
  s_hr_tex = s_hr_rb = s_hr_fbo = s_raw_tex = s_raw_fbo = s_up_tex = s_scratch_tex = s_scratch_fbo = 0;
  s_present_tex = 0;
  s_interp_tex[0] = s_interp_tex[1] = s_interp_tex[2] = 0;
  s_present_prog = s_interp_prog = s_geo_prog = s_tex_prog = s_blit_prog = s_pack_prog = s_stencil_prog = 0;
  s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = s_present_vao = s_empty_vao = 0;
}

// Accepts a missing context, so it also serves the path where creation failed part way. It does
// not touch s_conv or s_raster_ok; those are left to the caller.
void destroy_context() {
  if (s_ctx)
    SDL_GL_DestroyContext(s_ctx);
  s_ctx = nullptr;
  forget_objects();
  forget_presentation();
}

} // namespace

bool software_only() {
  return !s_raster_ok;
}

} // namespace glr

using namespace glr;

extern "C" {

// ---- operations of this file -----------------------------------------------------------------

// The drawing state starts where the software renderer's does, so the two never disagree after
// a second initialisation.
static void glb_init(uint16_t *vram) {
  // The same array goes to the software renderer below, so both work on one CPU copy of VRAM.
  s_vram = vram;
  s_area_x1 = s_area_y1 = 0;
  // Bounds are inclusive: 1023 and 511 are the last column and row, so drawing starts unclipped
  // over all of VRAM.
  s_area_x2 = 1023;
  s_area_y2 = 511;
  s_semi_en = s_semi_mode = 0;
  s_mask_set = s_mask_check = 0;
  s_tw_mask_x = s_tw_mask_y = s_tw_off_x = s_tw_off_y = 0;
  s_mod_r = s_mod_g = s_mod_b = 128;
  s_mod_raw = 0;
  sw_renderer_init(vram);
}

// Clamps to 1..4, so 0 gives 1 and 7 gives 4. The value waits in s_req_scale until build_pipeline
// copies it, because the targets already allocated have the old size. The software renderer is
// held at 1, whatever was asked.
static int32_t glb_set_scale(int32_t scale) {
  s_req_scale = scale < 1 ? 1 : scale > 4 ? 4 : scale;
  sw_renderer_set_scale(1);
  return s_req_scale;
}

// Reports the scale in use, which can differ from what glb_set_scale just returned: ask for 3 on a
// pipeline built at 2 and this still says 2.
static int32_t glb_scale(void) { return s_scale; }

static int32_t glb_set_texture_filter(int32_t on) {
  s_tex_filter = on != 0;
  sw_set_texture_filter(on);
  return s_tex_filter;
}

static int32_t glb_texture_filter(void) { return s_tex_filter; }

static void glb_set_semi_transparency(int32_t enabled, int32_t mode) {
  s_semi_en = enabled;
  // Masked to 0..3 for the GPU side, so 5 is stored as 1, while the software renderer receives the
  // unmasked value.
  s_semi_mode = mode & 3;
  sw_set_semi_transparency(enabled, mode);
}

// Splits four 5-bit fields, lowest first, and ignores bits 20 and up. For 0x8C43 the masks are x 3
// and y 2, and the offsets x 3 and y 1.
static void glb_set_texture_window(uint32_t value) {
  s_tw_mask_x = (int32_t)(value & 31);
  s_tw_mask_y = (int32_t)(value >> 5 & 31);
  s_tw_off_x = (int32_t)(value >> 10 & 31);
  s_tw_off_y = (int32_t)(value >> 15 & 31);
  sw_set_texture_window(value);
}

static void glb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw) {
  s_mod_r = r;
  s_mod_g = g;
  s_mod_b = b;
  s_mod_raw = raw;
  sw_set_color_modulation(r, g, b, raw);
}

static int32_t glb_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2) {
  s_pc_valid = valid != 0;
  if (s_pc_valid) {
    // Coordinates arrive as 16.16 fixed point, so 98304 becomes 1.5. When valid is 0 the old
    // coordinates stay in place, so s_pc_valid must be checked before they are read.
    const float k = 1.0f / 65536.0f;
    s_pc_x[0] = (float)x0 * k;
    s_pc_x[1] = (float)x1 * k;
    s_pc_x[2] = (float)x2 * k;
    s_pc_y[0] = (float)y0 * k;
    s_pc_y[1] = (float)y1 * k;
    s_pc_y[2] = (float)y2 * k;
  }
  return sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

static int32_t glb_set_perspective_triangle(int32_t valid, float q0, float q1, float q2) {
  // One weight that is zero, negative or NaN turns the whole triangle off: 1, 0, 1 is invalid even
  // with valid set. The weights are stored regardless, and the software renderer gets the caller's
  // own flag.
  s_pq_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
  s_pq[0] = q0;
  s_pq[1] = q1;
  s_pq[2] = q2;
  return sw_set_perspective_triangle(valid, q0, q1, q2);
}

// Answers from the software renderer's record, not from s_area_*, so a change to the draw area has
// to reach both.
static int32_t glb_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
  return sw_get_draw_area(x1, y1, x2, y2);
}

// Defined in gl_draw.cpp and gl_vram.cpp.
void glb_set_mask_bits(int32_t set, int32_t check);
// These have C linkage, so parameter types are not part of the symbol. A declaration that drifts
// from its definition can still link and then pass wrong arguments.
int32_t glb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15);
int32_t glb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int32_t glb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c);
int32_t glb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                                  int32_t x2, int32_t y2, uint32_t c2);
int32_t glb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                   int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t clut_x,
                                   uint32_t clut_y, uint32_t texpage);
int32_t glb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                          int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                          int32_t u2, int32_t v2, uint32_t c2, uint32_t clut_x, uint32_t clut_y,
                                          uint32_t texpage, int32_t raw);
int32_t glb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c);
int32_t glb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint32_t clut_x,
                               uint32_t clut_y, uint32_t texpage);
int32_t glb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                                      int32_t u1, int32_t v1, uint32_t clut_x, uint32_t clut_y, uint32_t texpage);
int32_t glb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c);
int32_t glb_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1);
int32_t glb_render_display(uint32_t *out, int32_t stride, int32_t vx, int32_t vy, int32_t w, int32_t h);
int32_t glb_render_display_hires(uint32_t *out, int32_t stride, int32_t vx, int32_t vy, int32_t w, int32_t h);
int32_t glb_vram_write(int32_t x, int32_t y, uint32_t pixel);
uint16_t glb_vram_read(int32_t x, int32_t y);
int32_t glb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *pixels);
void glb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
int32_t glb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void glb_set_draw_offset(int32_t x, int32_t y);
void glb_wide_configure(int32_t width, int32_t margin);
int32_t glb_wide_set_target(int32_t fb_x);
void glb_wide_disable_target(void);
int32_t glb_wide_clear(int32_t fb_x, int32_t y, int32_t h, uint32_t c15);
void glb_wide_clear_margins(int32_t fb_x, int32_t y, int32_t h, uint32_t c15, int32_t which);
int32_t glb_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t fb_x, int32_t y, int32_t h);
int32_t glb_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *out_w, int32_t *out_h, int32_t fb_x);

// Filled by position, so the order must follow the members of GpuRenderBackend. Neighbours with
// equal signatures, such as glb_render_display and glb_render_display_hires, would swap without a
// compile error. The header's extern declaration gives this const object external linkage.
const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    sw_set_dither,
    sw_clear_cache, // the CPU copy's CLUT cache (the GPU reads palettes from VRAM at each draw)
};

// ---- host-facing operations ------------------------------------------------------------------

void gl_renderer_set_refuse_software_driver(int on) { s_refuse_software_driver = on != 0; }

// Null counts as not software, which covers a driver string that could not be read. The match
// ignores case and position, so "LLVMpipe (256 bits)" gives 1.
int gl_renderer_name_is_software(const char *name) {
  if (!name)
    return 0;
  std::string lower(name);
  for (char &c : lower)
    c = (char)std::tolower((unsigned char)c);
  for (const char *soft : {"llvmpipe", "softpipe", "swrast"})
    if (lower.find(soft) != std::string::npos)
      return 1;
  return 0;
}

int gl_renderer_init_context(SDL_Window *window) {
  s_present_w = s_present_h = 0;
  s_win = window;
  // Attributes affect the next context created, so they must all be set before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  s_ctx = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!s_ctx) {
    std::printf("ferrule: GL context creation failed (%s)\n", window ? SDL_GetError() : "no window");
    return 0;
  }
  if (!SDL_GL_MakeCurrent(window, s_ctx)) {
    std::printf("ferrule: MakeCurrent failed (%s)\n", SDL_GetError());
    destroy_context();
    return 0;
  }
  // A negative interval asks for adaptive sync, which not every driver has. Falling back to 1
  // keeps ordinary sync, and storing it makes s_swap_interval show what was applied.
  if (!SDL_GL_SetSwapInterval(s_swap_interval) && s_swap_interval < 0) {
    SDL_GL_SetSwapInterval(1);
    s_swap_interval = 1;
  }
  // Looked up by hand because the gl table stays unfilled until build_pipeline, and the driver
  // name is needed before that work starts.
  const auto get_string = reinterpret_cast<decltype(gl.GetString)>(SDL_GL_GetProcAddress("glGetString"));
  const auto disable = reinterpret_cast<decltype(gl.Disable)>(SDL_GL_GetProcAddress("glDisable"));
  if (disable) {
    // The drawing target has depth storage that build_pipeline never clears, so a depth test would
    // compare against undefined values.
    disable(GL_DEPTH_TEST);
    disable(GL_CULL_FACE);
  }
  const char *driver = get_string ? reinterpret_cast<const char *>(get_string(GL_RENDERER)) : nullptr;
  // A match implies driver is not null, so it can be printed. Refusing here, ahead of
  // build_pipeline, leaves no s_conv to free.
  if (s_refuse_software_driver && gl_renderer_name_is_software(driver)) {
    std::printf("ferrule: OpenGL draws on the CPU here (%s): using the software renderer (--renderer opengl "
                "keeps OpenGL)\n",
                driver);
    destroy_context();
    return 0;
  }
  const char *version = get_string ? reinterpret_cast<const char *>(get_string(GL_VERSION)) : nullptr;
  std::printf("ferrule: OpenGL context created (%s)\n", version ? version : "?");
  if (!build_pipeline()) {
    std::printf("ferrule: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    destroy_context();
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    return 0;
  }
  // Everything remembered about the previous context is dropped before s_raster_ok opens the GPU
  // path, so no old batch or dirty region is applied to the new targets.
  reset_batches();
  reset_coherence();
  s_gpu_dirty = 0;
  // The build cleared colour and stencil to zero together, so the stencil starts in step with the
  // target.
  s_stencil_valid = 1;
  forget_presentation();
  wide_forget();
  s_count = Counters{};
  s_raster_ok = 1;
  // The new target is blank while the CPU array may already hold an image, so all of VRAM is
  // queued for upload. The corners are inclusive.
  queue_rect(0, 0, 1023, 511);
  if (s_cpu_auth_dual)
    std::printf("ferrule: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
                "readback)\n",
                s_scale);
  else
    std::printf("ferrule: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
                "copy/upload)\n",
                s_scale);
  return 1;
}

// Usable before a context exists: the value is kept and gl_renderer_init_context applies it.
void gl_renderer_set_swap_interval(int interval) {
  s_swap_interval = interval;
  if (s_ctx && !SDL_GL_SetSwapInterval(interval) && interval < 0) {
    SDL_GL_SetSwapInterval(1);
    s_swap_interval = 1;
  }
}

// Can be called twice or after a failed start, since the context is tested and freeing null does
// nothing.
void gl_renderer_shutdown(void) {
  if (s_ctx) {
    // Has to come before destroy_context, which discards the GPU copy along with any drawing the
    // CPU array lacks. Without a ready pipeline there is nothing to fetch.
    if (s_raster_ok)
      readback_condition();
    destroy_context();
  }
  std::free(s_conv);
  s_conv = nullptr;
  s_raster_ok = 0;
  s_present_w = s_present_h = 0;
  band_clear();
  s_depth24_skip_up = 0;
}

int32_t gl_renderer_pipeline_ready(void) { return s_raster_ok; }

void gl_renderer_counters(GlRendererCounters *out) {
  out->flat_draws = s_count.flat_draws;
  out->tex_batches = s_count.tex_batches;
  out->tex_draw_calls = s_count.tex_draw_calls;
  // The length comes from the public struct, so the internal batch_reason must have the same
  // element type and at least its seven entries.
  std::memcpy(out->batch_reason, s_count.batch_reason, sizeof out->batch_reason);
  out->packs = s_count.packs;
  out->readbacks = s_count.readbacks;
  out->upload_flushes = s_count.upload_flushes;
  out->upload_rects = s_count.upload_rects;
  out->stencil_rebuilds = s_count.stencil_rebuilds;
  out->primitives = s_count.primitives;
}

// The text is copied into the map, so the caller may free src at once. Passing null for a name
// that was never overridden does nothing.
void gl_renderer_override_source(const char *name, const char *src) {
  if (src)
    overrides()[name] = src;
  else
    overrides().erase(name);
}

// Returns 0 with *stencil untouched when the pipeline is not ready, which looks the same as a
// black, fully transparent pixel. The stencil pointer may be null.
uint32_t gl_renderer_peek_hr(int32_t x, int32_t y, uint8_t *stencil) {
  if (!s_raster_ok)
    return 0;
  // Vertices still waiting in a batch are not in the target yet, so they are drawn before the
  // pixel is read.
  flush_batches();
  uint8_t rgba[4] = {0};
  uint32_t ds = 0;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.ReadPixels(x, y, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &ds);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (stencil)
    *stencil = (uint8_t)(ds & 0xFF);
  // Red lands in the low byte regardless of host byte order: bytes 11 22 33 44 in hex become
  // 0x44332211.
  return (uint32_t)rgba[0] | (uint32_t)rgba[1] << 8 | (uint32_t)rgba[2] << 16 | (uint32_t)rgba[3] << 24;
}

} // extern "C"
