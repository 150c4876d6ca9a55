# GLSL sources of the OpenGL renderer: each one checked by glslangValidator at build time (a shader
# error fails the build) and embedded as a string constant in a generated header.
find_program(FERRULE_GLSLANG glslangValidator REQUIRED)

# ferrule_embed_glsl(TARGET HEADER SOURCES...): HEADER (relative to the build's generated/ folder)
# holds one constant kGlsl_<file name with '.' as '_'> per source.
function(ferrule_embed_glsl target header)
  set(gen ${CMAKE_BINARY_DIR}/generated)
  set(out ${gen}/${header})
  set(stamps "")
  foreach(src IN LISTS ARGN)
    get_filename_component(n ${src} NAME)
    set(stamp ${gen}/glsl-checked/${n}.ok)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${FERRULE_GLSLANG} ${src}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${src} COMMENT "glslangValidator ${n}" VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  string(REPLACE ";" "|" joined "${ARGN}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSOURCES=${joined} -P ${PROJECT_SOURCE_DIR}/cmake/embed_glsl.cmake
    DEPENDS ${ARGN} ${stamps} ${PROJECT_SOURCE_DIR}/cmake/embed_glsl.cmake
    COMMENT "Embedding the GLSL sources" VERBATIM)
  add_custom_target(${target}_glsl DEPENDS ${out})
  add_dependencies(${target} ${target}_glsl)
  target_include_directories(${target} PRIVATE ${gen})
endfunction()
