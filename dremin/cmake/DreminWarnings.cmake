# The warnings of our own code: always on, and errors where DREMIN_WARNINGS_AS_ERRORS is on (the
# project's development and CI builds; never forced on whoever builds or packages Dremin).
function(dremin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(DREMIN_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(DREMIN_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    # GCC 12 reports -Wrestrict on ordinary std::string concatenation at -O3, a string inside a
    # moved std::variant as maybe used uninitialized in optimised builds, and the release of a
    # sorted std::vector as a free of memory not from the heap (-Wfree-nonheap-object, where
    # the inliner sees more of it, as in a unity batch): known false positives of its inliner,
    # fixed in GCC 13. They stay warnings there, not errors.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict -Wno-error=maybe-uninitialized
                                               -Wno-error=free-nonheap-object)
    endif()
    # With the sanitizers' instrumentation in optimised code, GCC reports variables as maybe
    # used uninitialized where they are not (its manual warns of it); the builds without
    # sanitizers keep the warning.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()
