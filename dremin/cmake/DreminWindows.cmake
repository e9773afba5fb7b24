# dremin_windows_executable(<target> [RESOURCES <rc files>...] [STRIP])
#
# Makes <target> a Windows GUI executable with the image header the shell's applications
# ship with: GUI subsystem 6.0, OS version 6.0, 1 MiB / 4 KiB stack and heap, a relocatable,
# no-execute, high-entropy, terminal-server-aware and large-address-aware image, the run-time
# libraries linked in. The resource scripts are compiled with the repository's root as their
# include directory, so they name files such as "icons/icon.ico" from there. STRIP leaves out
# the symbol table (which ld would append after the last section). After linking, the image's
# characteristics and checksum are finished by cmake/pe_patch.py.
function(dremin_windows_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRIP" "" "RESOURCES;RESOURCE_DEPENDS")
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  foreach(rc IN LISTS arg_RESOURCES)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY
                 INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
    if(arg_RESOURCE_DEPENDS)
      set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY
                   OBJECT_DEPENDS ${arg_RESOURCE_DEPENDS})
    endif()
  endforeach()
  target_link_options(${target} PRIVATE
    -static
    "LINKER:--subsystem,windows:6.0"
    "LINKER:--major-os-version,6" "LINKER:--minor-os-version,0"
    "SHELL:-Xlinker --stack=1048576,4096"
    "SHELL:-Xlinker --heap=1048576,4096"
    # (x86-64 images are large-address aware without being asked)
    "LINKER:--dynamicbase" "LINKER:--high-entropy-va" "LINKER:--nxcompat" "LINKER:--tsaware"
    "LINKER:--no-insert-timestamp")
  if(arg_STRIP)
    target_link_options(${target} PRIVATE -s)
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/pe_patch.py
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
