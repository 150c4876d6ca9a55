# Third-party libraries. The pinned sources and the SDL3 prefix come from tools/setup-deps.sh,
# which writes .deps.cmake at the top of the work tree.
set(FERRULE_DEPS_FILE "${CMAKE_SOURCE_DIR}/.deps.cmake" CACHE FILEPATH "Paths file written by tools/setup-deps.sh")
if(NOT EXISTS "${FERRULE_DEPS_FILE}")
  message(FATAL_ERROR "${FERRULE_DEPS_FILE} is missing: run tools/setup-deps.sh first")
endif()
include("${FERRULE_DEPS_FILE}")

find_package(Threads REQUIRED)

# SDL3, built into the cache as a shared library.
find_package(SDL3 REQUIRED CONFIG PATHS "${FERRULE_SDL3_PREFIX}" NO_DEFAULT_PATH)

# System packages.
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(zstd REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(Vulkan REQUIRED)
find_library(FERRULE_STB_LIB stb REQUIRED)
add_library(ferrule_stb INTERFACE)
target_link_libraries(ferrule_stb INTERFACE ${FERRULE_STB_LIB})

# toml11 v4, precompiled.
set(TOML11_PRECOMPILE ON CACHE BOOL "" FORCE)
set(TOML11_INSTALL OFF CACHE BOOL "" FORCE)
add_subdirectory("${FERRULE_TOML11_SRC}" "${CMAKE_BINARY_DIR}/_deps/toml11" EXCLUDE_FROM_ALL SYSTEM)

# libchdr with the system's zlib and zstd; its own LZMA, FLAC and miniz for the rest.
set(WITH_SYSTEM_ZLIB ON CACHE BOOL "" FORCE)
set(WITH_SYSTEM_ZSTD ON CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(INSTALL_STATIC_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory("${FERRULE_LIBCHDR_SRC}" "${CMAKE_BINARY_DIR}/_deps/libchdr" EXCLUDE_FROM_ALL SYSTEM)
# It reads outside files (CHD images), so the sanitizer build instruments it as well, with one
# check left out: its big-endian and bit-stream reads shift a byte into the sign bit of an int
# ("byte << 24"), which C leaves undefined and GCC defines as the two's-complement result (GCC
# manual, "Integers implementation"); every CHD map and header read does it, and the library's
# code is not ours to change. Shifts by a negative or too large count are still caught.
# Both go whole into the shared runtime library as well (CMakeLists.txt).
set_target_properties(toml11 chdr-static chdr-lzma PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(FERRULE_SANITIZE)
  foreach(_chdr_target chdr-static chdr-lzma)
    target_compile_options(${_chdr_target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined -fno-sanitize=shift-base)
  endforeach()
endif()

# Dear ImGui with its SDL3, OpenGL3, Vulkan and SDL_Renderer3 back ends.
set(_im "${FERRULE_IMGUI_SRC}")
add_library(ferrule_imgui STATIC
  ${_im}/imgui.cpp ${_im}/imgui_draw.cpp ${_im}/imgui_tables.cpp ${_im}/imgui_widgets.cpp ${_im}/imgui_demo.cpp
  ${_im}/backends/imgui_impl_sdl3.cpp ${_im}/backends/imgui_impl_opengl3.cpp
  ${_im}/backends/imgui_impl_vulkan.cpp ${_im}/backends/imgui_impl_sdlrenderer3.cpp)
target_include_directories(ferrule_imgui SYSTEM PUBLIC ${_im} ${_im}/backends)
# 32-bit glyph code points: the launcher merges symbol and emoji ranges above U+FFFF.
target_compile_definitions(ferrule_imgui PUBLIC IMGUI_USE_WCHAR32)
target_link_libraries(ferrule_imgui PUBLIC SDL3::SDL3 Vulkan::Vulkan)
set_target_properties(ferrule_imgui PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The system's shared libraries.
add_library(ferrule_deps_shared INTERFACE)
target_link_libraries(ferrule_deps_shared INTERFACE
  SDL3::SDL3 fmt::fmt ferrule_stb ZLIB::ZLIB OpenGL::GL Vulkan::Vulkan Threads::Threads ${CMAKE_DL_LIBS})
if(TARGET zstd::libzstd_shared)
  target_link_libraries(ferrule_deps_shared INTERFACE zstd::libzstd_shared)
else()
  target_link_libraries(ferrule_deps_shared INTERFACE zstd::libzstd_static)
endif()
# The headers and definitions of the libraries built here, linking none of them: for code that
# gets their objects through the shared runtime library.
add_library(ferrule_deps_headers INTERFACE)
foreach(_t ferrule_imgui toml11 chdr-static)
  get_target_property(_inc ${_t} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(_defs ${_t} INTERFACE_COMPILE_DEFINITIONS)
  if(_inc)
    target_include_directories(ferrule_deps_headers SYSTEM INTERFACE ${_inc})
  endif()
  if(_defs)
    target_compile_definitions(ferrule_deps_headers INTERFACE ${_defs})
  endif()
endforeach()
# All of them, linked.
add_library(ferrule_deps INTERFACE)
target_link_libraries(ferrule_deps INTERFACE ferrule_deps_shared ferrule_deps_headers ferrule_imgui toml11::toml11
                      chdr-static)
add_library(ferrule::deps ALIAS ferrule_deps)
