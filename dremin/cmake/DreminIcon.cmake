# dremin_embed_icon_group(<executable target> <png files>...)
#
# Compiles the application's window icon into <executable target>, where
# dremin::load_default_window_icon() finds it (platforms without executable resources;
# Windows uses the icon group of the resource script instead). Of the PNG images, the one that
# best fits the window icon's 32 px is decoded and scaled at build time, and only its pixels
# are embedded. They are added to the executable itself rather than to a library, so the
# linker always keeps them.
include(${CMAKE_CURRENT_LIST_DIR}/DreminBuildTool.cmake)

function(dremin_embed_icon_group target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_icon.cpp)
  dremin_build_tool(icon_pixels icon_pixels icon_pixels_dependency
                    "dremin_embed_icon_group(${target})")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND ${icon_pixels} ${output} 32 ${ARGN}
    DEPENDS ${ARGN} ${icon_pixels_dependency}
    COMMENT "Embedding the application icon"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
