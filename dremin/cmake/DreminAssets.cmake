# dremin_embed_assets(<target> <dist-dir> NAMESPACE <namespace> [DEPENDS <target>]): makes the
# front end in <dist-dir> part of <target>, which then defines
#   std::unique_ptr<dremin::AssetProvider> <namespace>::make_asset_bundle();
# declared in the generated header "<namespace as a path>/asset_bundle.hpp" (for
# ravo::generated: "ravo/generated/asset_bundle.hpp").
# The asset bundler (dremin/tools) reads every file below <dist-dir> and writes a C++ file of
# constants into the build tree. DEPENDS names the target that produces <dist-dir> (a front-end
# build), built first. The bundler lists the folders and files it read in a depfile, so
# changing, adding or removing a file of <dist-dir> bundles again.
# The earlier positional form dremin_embed_assets(<target> <dist-dir> <depends-target or "">
# <namespace>) is still read.
# A cross build runs a bundler built for the build machine: DREMIN_ASSET_BUNDLER if given,
# else the one it builds itself (DreminHostTools.cmake).
set(DREMIN_ASSET_BUNDLER "" CACHE FILEPATH "A host build of dremin_asset_bundler (cross builds)")
include(${CMAKE_CURRENT_LIST_DIR}/DreminBuildTool.cmake)

function(dremin_embed_assets target dist_dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAMESPACE;DEPENDS" "")
  if(arg_NAMESPACE)
    set(namespace ${arg_NAMESPACE})
    set(depends_target "${arg_DEPENDS}")
    if(arg_UNPARSED_ARGUMENTS)
      message(FATAL_ERROR "dremin_embed_assets(${target}): unknown arguments "
                          "${arg_UNPARSED_ARGUMENTS}")
    endif()
  elseif(ARGC EQUAL 4)
    set(depends_target "${ARGV2}")
    set(namespace ${ARGV3})
  else()
    message(FATAL_ERROR "dremin_embed_assets(${target}): usage: dremin_embed_assets(<target> "
                        "<dist-dir> NAMESPACE <namespace> [DEPENDS <target>])")
  endif()
  dremin_build_tool(asset_bundler bundler depends "dremin_embed_assets(${target})")
  get_filename_component(dist_name ${dist_dir} NAME)
  dremin_generated_header(${target} ${namespace} asset_bundle.hpp "#include <memory>

#include \"dremin/assets.hpp\"

namespace ${namespace} {
// The front end bundled from ${dist_name}/.
std::unique_ptr<dremin::AssetProvider> make_asset_bundle();
}  // namespace ${namespace}
")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_asset_bundle.cpp)
  set(depfile ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_asset_bundle.d)
  if(depends_target)
    list(APPEND depends ${depends_target})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${bundler} ${dist_dir} ${output} ${namespace} ${depfile}
    DEPENDS ${depends}
    DEPFILE ${depfile}
    COMMENT "Bundling the front end in ${dist_dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  if(depends_target)
    add_dependencies(${target} ${depends_target})
  endif()
endfunction()
