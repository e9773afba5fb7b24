# dremin_resolve_capabilities(<target> <namespace> <capability files>...
#                             [DEFINITIONS <definition files or folders>...] [EXPECT_KEYS <n>])
# resolves the capabilities against Dremin's permission definitions, and the application's own
# (DEFINITIONS: files, or folders whose *.json are read), at build time and adds the result to
# <target>, which then defines
#   dremin::PermissionTables <namespace>::make_page_permissions();
# whose tables are constant data compiled in (nothing is built at start).
# declared in the generated header "<namespace as a path>/page_permissions.hpp".
# An unknown permission or namespace, a duplicate namespace or identifier, or a malformed
# definition or capability, fails the build with a message naming the file and the identifier.
# EXPECT_KEYS makes the build also fail when the capabilities grant a different number of
# command keys than the application expects.
#
# Cross builds run a resolver built for the build machine: DREMIN_PERMISSION_RESOLVER if given,
# else the one they build themselves (DreminHostTools.cmake). From an installed Dremin, the
# installed resolver and definitions are used (DreminConfig.cmake).

set(DREMIN_PERMISSION_RESOLVER "" CACHE FILEPATH
    "A host build of dremin-permission-resolver (cross builds)")
include(${CMAKE_CURRENT_LIST_DIR}/DreminBuildTool.cmake)
# Dremin's definitions: beside these functions in the source tree; an installed Dremin's
# package configuration sets the global property to its share/ folder.
get_property(DREMIN_PERMISSION_DEFINITIONS_DIR GLOBAL PROPERTY DREMIN_PERMISSION_DEFINITIONS_DIR)
if(NOT DREMIN_PERMISSION_DEFINITIONS_DIR)
  get_filename_component(DREMIN_PERMISSION_DEFINITIONS_DIR ${CMAKE_CURRENT_LIST_DIR}/../permissions ABSOLUTE)
  set_property(GLOBAL PROPERTY DREMIN_PERMISSION_DEFINITIONS_DIR ${DREMIN_PERMISSION_DEFINITIONS_DIR})
endif()

function(dremin_resolve_capabilities target namespace)
  cmake_parse_arguments(ARG "" "EXPECT_KEYS" "DEFINITIONS" ${ARGN})
  set(capabilities ${ARG_UNPARSED_ARGUMENTS})
  if(NOT capabilities)
    message(FATAL_ERROR "dremin_resolve_capabilities(${target}): no capability files given")
  endif()
  # The function may be called from any directory, so the data's place is a global property.
  get_property(definitions_dir GLOBAL PROPERTY DREMIN_PERMISSION_DEFINITIONS_DIR)
  file(GLOB definitions CONFIGURE_DEPENDS ${definitions_dir}/*.json)
  list(SORT definitions)
  foreach(extra IN LISTS ARG_DEFINITIONS)
    get_filename_component(extra ${extra} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(IS_DIRECTORY ${extra})
      file(GLOB extra_files CONFIGURE_DEPENDS ${extra}/*.json)
      list(SORT extra_files)
      list(APPEND definitions ${extra_files})
    elseif(EXISTS ${extra})
      list(APPEND definitions ${extra})
    else()
      message(FATAL_ERROR "dremin_resolve_capabilities(${target}): no definition file ${extra}")
    endif()
  endforeach()

  dremin_build_tool(permission_resolver resolver resolver_dependency
                    "dremin_resolve_capabilities(${target})")

  if(WIN32)
    set(platform windows)
  elseif(APPLE)
    set(platform macos)
  else()
    set(platform linux)
  endif()

  set(expect)
  if(ARG_EXPECT_KEYS)
    list(APPEND expect --expect-keys ${ARG_EXPECT_KEYS})
  endif()

  dremin_generated_header(${target} ${namespace} page_permissions.hpp "#include \"dremin/permission_tables.hpp\"

namespace ${namespace} {
// The page permissions that the capabilities grant, resolved at build time, as constant tables.
dremin::PermissionTables make_page_permissions();
}  // namespace ${namespace}
")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_page_permissions.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${resolver} --output ${output} --namespace ${namespace} --platform ${platform}
            ${expect} --definitions ${definitions} --capabilities ${capabilities}
    DEPENDS ${resolver_dependency} ${definitions} ${capabilities}
    COMMENT "Resolving page permissions for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
