# libFuzzer targets, built with clang apart from the rest of the build (libFuzzer needs clang) and run
# as a test for a fixed seed and run count in a fresh corpus folder, so every run tries the same inputs.
#
#   ferrule_fuzz_test(NAME test-name TARGET target-name LABELS labels... RUNS n
#                     SOURCES files... [DEPENDS files-or-targets...] [ARGS compiler-and-linker-args...]
#                     [SEEDS folder])
#
# Nothing is added when clang++ is missing.
find_program(FERRULE_CLANGXX NAMES clang++ clang++-14)

function(ferrule_fuzz_test)
  cmake_parse_arguments(F "" "NAME;TARGET;RUNS;SEEDS" "LABELS;SOURCES;DEPENDS;ARGS" ${ARGN})
  if(NOT FERRULE_CLANGXX)
    return()
  endif()
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${F_TARGET}er)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${FERRULE_CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
      -I${CMAKE_SOURCE_DIR} ${F_SOURCES} ${F_ARGS} -o ${bin}
    DEPENDS ${F_SOURCES} ${F_DEPENDS}
    COMMAND_EXPAND_LISTS VERBATIM
    COMMENT "Building the fuzz target ${F_TARGET} with clang")
  add_custom_target(${F_TARGET} ALL DEPENDS ${bin})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_TARGET}-corpus)
  # A temporary folder of its own, which must be empty again when the run ends.
  set(tmp ${CMAKE_CURRENT_BINARY_DIR}/${F_TARGET}-tmp)
  add_test(NAME ${F_NAME}
    COMMAND sh -c "rm -rf '${corpus}' '${tmp}' && mkdir -p '${corpus}' '${tmp}' && TMPDIR='${tmp}' '${bin}' -seed=1 -runs=${F_RUNS} -max_total_time=60 -rss_limit_mb=2048 -artifact_prefix='${CMAKE_CURRENT_BINARY_DIR}/${F_TARGET}-' '${corpus}' ${F_SEEDS} && rmdir '${tmp}'")
  set_tests_properties(${F_NAME} PROPERTIES LABELS "${F_LABELS}" TIMEOUT 120)
endfunction()
