// SDL3 opens a window with an OpenGL 3.3 core context; a shader draws, and the pixel reads back.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include "tests/smoke/headless.h"

namespace {

// Creates a hidden window with an OpenGL context, draws one flat-coloured triangle over a blue
// background and checks a pixel on each side of its edge. GL entry points are looked up by name at
// run time through the template here, which records a test failure for a missing one and still
// returns the null pointer. The lookups need the context to be current, so they come after its
// creation, and the test stops before the first GL call if any failed.
template <typename F>
F gl(const char *name) {
  auto f = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
  if (!f) ADD_FAILURE() << "missing GL function " << name;
  return f;
}

const char *kVertex = R"(#version 330 core
layout(location = 0) in vec2 pos;
void main() { gl_Position = vec4(pos, 0.0, 1.0); })";

const char *kFragment = R"(#version 330 core
out vec4 color;
void main() { color = vec4(1.0, 0.5, 0.25, 1.0); })";

TEST(SdlGl, DrawsATriangleAndReadsItBack) {
  smoke_choose_headless_video();
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  // Context attributes are read when the window and context are created, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window *win = SDL_CreateWindow("smoke", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  ASSERT_NE(ctx, nullptr) << SDL_GetError();

  int major = 0, minor = 0, profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  // Folds the version into one number, so 3.3 gives 33 and 4.6 gives 46; a driver may return a
  // newer context than requested.
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);

  auto CreateShader = gl<PFNGLCREATESHADERPROC>("glCreateShader");
  auto ShaderSource = gl<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto CompileShader = gl<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto GetShaderiv = gl<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  auto CreateProgram = gl<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto AttachShader = gl<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto LinkProgram = gl<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto GetProgramiv = gl<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
  auto UseProgram = gl<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto GenVertexArrays = gl<PFNGLGENVERTEXARRAYSPROC>("glGenVertexArrays");
  auto BindVertexArray = gl<PFNGLBINDVERTEXARRAYPROC>("glBindVertexArray");
  auto GenBuffers = gl<PFNGLGENBUFFERSPROC>("glGenBuffers");
  auto BindBuffer = gl<PFNGLBINDBUFFERPROC>("glBindBuffer");
  auto BufferData = gl<PFNGLBUFFERDATAPROC>("glBufferData");
  auto EnableVertexAttribArray = gl<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray");
  auto VertexAttribPointer = gl<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer");
  auto Viewport = gl<void(APIENTRY *)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  auto ClearColor = gl<void(APIENTRY *)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
  auto Clear = gl<void(APIENTRY *)(GLbitfield)>("glClear");
  auto DrawArrays = gl<void(APIENTRY *)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto Finish = gl<void(APIENTRY *)()>("glFinish");
  auto ReadPixels = gl<void(APIENTRY *)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *)>("glReadPixels");
  // Also stops on an earlier non-fatal failure, such as a wrong profile. Past this point the
  // function pointers are called without further checks.
  ASSERT_FALSE(HasFailure());

  auto compile = [&](GLenum kind, const char *src) {
    GLuint s = CreateShader(kind);
    ShaderSource(s, 1, &src, nullptr);
    CompileShader(s);
    GLint ok = 0;
    GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return s;
  };
  GLuint prog = CreateProgram();
  // A failed compile is only recorded inside the lambda, which still returns the shader; the link
  // check below is what ends the test.
  AttachShader(prog, compile(GL_VERTEX_SHADER, kVertex));
  AttachShader(prog, compile(GL_FRAGMENT_SHADER, kFragment));
  LinkProgram(prog);
  GLint linked = 0;
  GetProgramiv(prog, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);

  // A triangle over the left half of the viewport only.
  const float verts[] = {-1.f, -1.f, 0.f, -1.f, -1.f, 1.f};
  GLuint vao, vbo;
  // A core profile has no default vertex array object, so one must be bound before attributes are
  // set up or anything is drawn.
  GenVertexArrays(1, &vao);
  BindVertexArray(vao);
  GenBuffers(1, &vbo);
  BindBuffer(GL_ARRAY_BUFFER, vbo);
  BufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STATIC_DRAW);
  EnableVertexAttribArray(0);
  // Attribute 0 matches the location in the vertex shader. Stride 0 means tightly packed pairs of
  // floats, and the null pointer is offset 0 into the buffer bound above.
  VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

  Viewport(0, 0, 64, 64);
  ClearColor(0.f, 0.f, 1.f, 1.f);
  Clear(GL_COLOR_BUFFER_BIT);
  UseProgram(prog);
  DrawArrays(GL_TRIANGLES, 0, 3);
  Finish();

  uint8_t inside[4] = {}, outside[4] = {};
  // The pixel centre (4.5, 8.5) maps to about (-0.86, -0.73) in clip space, under the sloping edge
  // from (0, -1) to (-1, 1). Pixel (60, 60) maps to about (0.89, 0.89), well outside.
  ReadPixels(4, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
  ReadPixels(60, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
  EXPECT_EQ(inside[0], 255);
  // 0.5 * 255 is 127.5, which may round to 127 or 128, hence the tolerance of 1.
  EXPECT_NEAR(inside[1], 128, 1);
  EXPECT_NEAR(inside[2], 64, 1);
  EXPECT_EQ(outside[0], 0);
  EXPECT_EQ(outside[2], 255);

  // The context goes before the window it was created for, and SDL shuts down last.
  SDL_GL_DestroyContext(ctx);
  SDL_DestroyWindow(win);
  SDL_Quit();
}

}  // namespace
