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
