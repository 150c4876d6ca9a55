# Artwork the programs load at run time, from assets/ in the source tree.

# Puts the window icon in "assets" beside the target's program file after each link, where the
# program looks for it.
function(ferrule_copy_icon target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/assets"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/assets/ferrule.png"
            "$<TARGET_FILE_DIR:${target}>/assets/ferrule.png"
    VERBATIM)
endfunction()

# The launcher's pictures (assets/img, drawn by tools/launcher_art.py) and its two fonts, Lato and
# Noto Sans Symbols 2 from Debian's fonts-lato and fonts-noto-core (tools/setup-deps.sh installs
# them), under the names the launcher opens, in "assets" beside the target's program file.
find_file(FERRULE_FONT_LATO Lato-Regular.ttf PATHS /usr/share/fonts/truetype/lato NO_DEFAULT_PATH)
find_file(FERRULE_FONT_SYMBOLS2 NotoSansSymbols2-Regular.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
foreach(_font FERRULE_FONT_LATO FERRULE_FONT_SYMBOLS2)
  if(NOT ${_font})
    message(FATAL_ERROR "${_font}: the launcher's font is missing; run tools/setup-deps.sh (fonts-lato, fonts-noto-core)")
  endif()
endforeach()
file(GLOB FERRULE_LAUNCHER_IMAGES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/assets/img/*.tga")
function(ferrule_copy_launcher_assets target)
  set(_dir "$<TARGET_FILE_DIR:${target}>/assets")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}/img" "${_dir}/fonts"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${FERRULE_LAUNCHER_IMAGES} "${_dir}/img"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FERRULE_FONT_LATO}" "${_dir}/fonts/LatoLatin-Regular.ttf"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FERRULE_FONT_SYMBOLS2}"
            "${_dir}/fonts/NotoSansSymbols2-Regular.ttf"
    VERBATIM)
endfunction()
