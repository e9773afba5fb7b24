# dremin_embed_icon_group(<executable target> <png files>...)
#
# Compiles the PNG images of the application's icon into <executable target>, where
# dremin::load_default_window_icon() finds them (platforms without executable resources;
# Windows uses the icon group of the resource script instead). The images are added to the
# executable itself rather than to a library, so the linker always keeps them.
function(dremin_embed_icon_group target)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_icon_group.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DIMAGES=${ARGN}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminIconScript.cmake
    DEPENDS ${ARGN} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DreminIconScript.cmake
    COMMENT "Embedding the application icon"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
