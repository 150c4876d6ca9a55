# The stand-in BIOS: our own small BIOS, built around one program that it runs as its shell.
#
#   ferrule_standin_bios(NAME STEM stem PROGRAM sources... [HEADERS headers...] [FROM_IMAGE]
#                        [REDISTRIBUTABLE] [DISCOVERY reachable|whole-image])
#     Builds the ROM image NAME_rom (ferrule_guest_rom, with the kernel copy and the shell copy
#     laid out by standin_bios.ld), writes its BIOS profile NAME_profile.toml and seeds from the
#     image's symbols (with FROM_IMAGE: from the image alone, by the generator's bios-profile, as
#     for a user's BIOS; with REDISTRIBUTABLE as well, marked built in, as the product's OpenBIOS
#     is), and translates it into the static library NAME (ferrule_translate; the
#     backend record <stem>_psx_bios_backend is in the object library NAME_side). The image's name
#     in its profile and backend is the stem. Target properties of NAME: STANDIN_ROM (the image),
#     STANDIN_SYMBOLS (its symbol file, "ADDRESS NAME" lines) and STANDIN_PROFILE.
set(FERRULE_STANDIN_BIOS_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(FERRULE_STANDIN_BIOS_SOURCES
  "${FERRULE_STANDIN_BIOS_DIR}/reset.S"
  "${FERRULE_STANDIN_BIOS_DIR}/kernel_asm.S"
  "${FERRULE_STANDIN_BIOS_DIR}/kernel.c"
  "${FERRULE_STANDIN_BIOS_DIR}/kernel_events.c"
  "${FERRULE_STANDIN_BIOS_DIR}/kernel_threads.c"
  "${FERRULE_STANDIN_BIOS_DIR}/bios_calls.S")
# Every function and variable in a section of its own, so that the linker script can tell the
# kernel's (k_*) from the shell's; no library calls that the compiler would invent.
set(FERRULE_STANDIN_BIOS_CFLAGS -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns
    -fno-jump-tables)

function(ferrule_standin_bios name)
  cmake_parse_arguments(B "FROM_IMAGE;REDISTRIBUTABLE" "STEM;DISCOVERY" "PROGRAM;HEADERS" ${ARGN})
  if(NOT B_STEM OR NOT B_PROGRAM)
    message(FATAL_ERROR "ferrule_standin_bios(${name}): STEM and PROGRAM are required")
  endif()
  set(dir "${FERRULE_STANDIN_BIOS_DIR}")
  set(kernel_headers "${dir}/kernel.h" "${dir}/bios.h")
  ferrule_guest_rom(${name}_rom
    SOURCES ${FERRULE_STANDIN_BIOS_SOURCES} ${B_PROGRAM}
    LINKER_SCRIPT "${dir}/standin_bios.ld"
    INCLUDES "${dir}"
    CFLAGS ${FERRULE_STANDIN_BIOS_CFLAGS})
  get_target_property(rom ${name}_rom GUEST_IMAGE)
  get_target_property(elf ${name}_rom GUEST_ELF)
  get_target_property(sym ${name}_rom GUEST_SYMBOLS)
  # The guest build depends on its sources; the headers rebuild the image too.
  set(headers)
  foreach(h ${kernel_headers} ${B_HEADERS})
    get_filename_component(abs "${h}" ABSOLUTE)
    list(APPEND headers "${abs}")
  endforeach()
  add_custom_command(OUTPUT "${rom}" APPEND DEPENDS ${headers})

  set(profile "${CMAKE_CURRENT_BINARY_DIR}/${name}_profile.toml")
  set(seeds "${CMAKE_CURRENT_BINARY_DIR}/${name}_seeds.txt")
  set(redistributable)
  if(B_REDISTRIBUTABLE)
    set(redistributable --redistributable)
  endif()
  if(B_FROM_IMAGE)
    add_custom_command(
      OUTPUT "${profile}" "${seeds}"
      COMMAND ${Python3_EXECUTABLE} "${FERRULE_GENERATOR}" bios-profile --rom "${rom}" --out "${profile}"
              --seeds "${seeds}" --name "${B_STEM}" ${redistributable}
      DEPENDS ${name}_rom "${rom}" ${FERRULE_GENERATOR_DEPENDS}
      COMMENT "BIOS profile of ${name}, from the image alone"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT "${profile}" "${seeds}"
      COMMAND ${Python3_EXECUTABLE} "${dir}/make_profile.py" "${elf}" "${dir}/standin_bios.toml.in"
              "${rom}" "${B_STEM}" "${profile}" "${seeds}"
      DEPENDS ${name}_rom "${rom}" "${elf}" "${dir}/make_profile.py" "${dir}/standin_bios.toml.in"
      COMMENT "BIOS profile of ${name}"
      VERBATIM)
  endif()
  add_custom_target(${name}_profile DEPENDS "${profile}" "${seeds}")
  set(discovery)
  if(B_DISCOVERY)
    set(discovery DISCOVERY ${B_DISCOVERY})
  endif()
  ferrule_translate(${name} ROM ${name}_rom PROFILE "${profile}" STEM ${B_STEM} PARTS 1 ${discovery})
  add_dependencies(${name} ${name}_profile)
  set_target_properties(${name} PROPERTIES STANDIN_ROM "${rom}" STANDIN_SYMBOLS "${sym}"
                        STANDIN_PROFILE "${profile}")
endfunction()
