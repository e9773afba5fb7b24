# The build-time tools of a cross build: the asset bundler and the permission resolver run on
# the build machine, so a cross build makes them for it by itself, from Dremin's own sources
# configured natively with nothing but the tools (DREMIN_TOOLS_ONLY). Given
# DREMIN_ASSET_BUNDLER and DREMIN_PERMISSION_RESOLVER (host builds of both), it uses those.
#
# dremin_embed_assets and dremin_resolve_capabilities find the tools through the global
# properties DREMIN_HOST_ASSET_BUNDLER and DREMIN_HOST_PERMISSION_RESOLVER, and depend on the
# target dremin_host_tools that builds them.
include_guard(GLOBAL)

# As many jobs as the machine has processors, unless told otherwise (tests/windows/run.sh
# passes its JOBS): the tools' build runs before anything of the cross build can.
cmake_host_system_information(RESULT dremin_host_processors QUERY NUMBER_OF_LOGICAL_CORES)
set(DREMIN_HOST_TOOLS_JOBS ${dremin_host_processors} CACHE STRING
    "Parallel jobs for the build machine's tools")

if(NOT DREMIN_ASSET_BUNDLER OR NOT DREMIN_PERMISSION_RESOLVER)
  include(ExternalProject)
  set(dremin_host_dir ${CMAKE_BINARY_DIR}/dremin-host-tools)
  set(dremin_host_bundler ${dremin_host_dir}/tools/dremin_asset_bundler)
  set(dremin_host_resolver ${dremin_host_dir}/tools/dremin-permission-resolver)
  # No toolchain file is passed on: the build machine's own compilers build the tools.
  ExternalProject_Add(dremin_host_tools
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..
    BINARY_DIR ${dremin_host_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Debug -DDREMIN_TOOLS_ONLY=ON -DDREMIN_BUILD_TESTS=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${DREMIN_HOST_TOOLS_JOBS}
                  --target dremin_asset_bundler dremin_permission_resolver
    INSTALL_COMMAND ""
    # The tools' sources are the library's own: their build is checked on every build.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dremin_host_bundler} ${dremin_host_resolver})
  if(NOT DREMIN_ASSET_BUNDLER)
    set_property(GLOBAL PROPERTY DREMIN_HOST_ASSET_BUNDLER ${dremin_host_bundler})
  endif()
  if(NOT DREMIN_PERMISSION_RESOLVER)
    set_property(GLOBAL PROPERTY DREMIN_HOST_PERMISSION_RESOLVER ${dremin_host_resolver})
  endif()
endif()
