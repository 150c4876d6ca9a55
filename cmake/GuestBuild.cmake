# Building MIPS guest programs from our own sources with Debian's gcc-mipsel-linux-gnu.
#
#   ferrule_guest_exe(NAME SOURCES a.c b.S [LINKER_SCRIPT x.ld] [STACK 0x801FFFF0] [CFLAGS ...])
#     -> ${CMAKE_CURRENT_BINARY_DIR}/NAME.exe (PS-X EXE), NAME.elf, NAME.sym
#   ferrule_guest_rom(NAME SOURCES ... [LINKER_SCRIPT x.ld] [CFLAGS ...])
#     -> NAME.rom (exactly 524,288 bytes), NAME.elf, NAME.sym
#
# Each makes a custom target NAME; its output paths are in the target properties GUEST_IMAGE,
# GUEST_ELF and GUEST_SYMBOLS.
find_program(FERRULE_MIPS_CC mipsel-linux-gnu-gcc)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FERRULE_GUEST_DIR "${CMAKE_CURRENT_LIST_DIR}/guest")
set(FERRULE_PSEXE "${CMAKE_SOURCE_DIR}/tools/psexe.py")

set(FERRULE_GUEST_CFLAGS -march=r3000 -mabi=32 -EL -mno-abicalls -fno-pic -msoft-float -G0 -O2
    -ffreestanding -fno-builtin -nostdlib -no-pie -static -Wall -Wextra)

function(_ferrule_guest kind name)
  cmake_parse_arguments(G "" "LINKER_SCRIPT;STACK" "SOURCES;CFLAGS;INCLUDES" ${ARGN})
  if(NOT FERRULE_MIPS_CC)
    message(FATAL_ERROR "mipsel-linux-gnu-gcc not found: run tools/setup-deps.sh")
  endif()
  if(NOT G_LINKER_SCRIPT)
    set(G_LINKER_SCRIPT "${FERRULE_GUEST_DIR}/${kind}.ld")
  endif()
  set(srcs)
  foreach(s ${G_SOURCES})
    get_filename_component(abs "${s}" ABSOLUTE)
    list(APPEND srcs "${abs}")
  endforeach()
  set(incs)
  foreach(i ${G_INCLUDES})
    get_filename_component(abs "${i}" ABSOLUTE)
    list(APPEND incs "-I${abs}")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  if(kind STREQUAL "exe")
    set(image "${out}.exe")
    set(wrap exe "${out}.elf" "${image}" --symbols "${out}.sym")
    if(G_STACK)
      list(APPEND wrap --stack ${G_STACK})
    endif()
  else()
    set(image "${out}.rom")
    set(wrap rom "${out}.elf" "${image}" --symbols "${out}.sym")
  endif()
  add_custom_command(
    OUTPUT "${image}" "${out}.elf" "${out}.sym"
    COMMAND ${FERRULE_MIPS_CC} ${FERRULE_GUEST_CFLAGS} ${G_CFLAGS} ${incs} -T "${G_LINKER_SCRIPT}"
            -Wl,--build-id=none -o "${out}.elf" ${srcs}
    COMMAND ${Python3_EXECUTABLE} "${FERRULE_PSEXE}" ${wrap}
    DEPENDS ${srcs} "${G_LINKER_SCRIPT}" "${FERRULE_PSEXE}"
    COMMENT "Guest ${kind} ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${image}")
  set_target_properties(${name} PROPERTIES GUEST_IMAGE "${image}" GUEST_ELF "${out}.elf" GUEST_SYMBOLS "${out}.sym")
endfunction()

function(ferrule_guest_exe name)
  _ferrule_guest(exe ${name} ${ARGN})
endfunction()

function(ferrule_guest_rom name)
  _ferrule_guest(rom ${name} ${ARGN})
endfunction()
