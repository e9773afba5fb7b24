# What `cmake --install` puts into a prefix for applications built on Dremin:
#   include/dremin/...                 the public headers
#   lib/libdremin.a, libdremin_runtime.a
#   bin/dremin_asset_bundler, bin/dremin-permission-resolver
#   libexec/dremin/dremin_icon_pixels  a tool of the CMake functions
#   bin/dremin-new-app                 writes a new app from the template (python3)
#   share/dremin/template/             the new app's files, with @...@ marks for its name
#   share/dremin/permissions/*.json    the permission definitions
#   share/doc/dremin/                  the guide (README.md) and the capability format
#   share/dremin/types/dremin.d.ts     the TypeScript declarations of the page API
#   share/doc/dremin/page-api.md       the page API's reference, generated at build time
#   share/dremin/testing/              the WebDriver test harness (webdriver_harness.py, the
#                                      launcher), which an app's tests find as DREMIN_TESTING_DIR
#   lib/cmake/Dremin/                  the CMake package (find_package(Dremin 0.1)) and its functions,
#                                      with the installers' templates (package/) and the
#                                      mingw-w64 toolchain file (mingw-w64.cmake)
#   lib/pkgconfig/dremin.pc            (Linux)
# A cross build for Windows installs the same, less the tools (they run on the build machine:
# an installed Linux Dremin's, found by the package) and the pkg-config file, plus the Brotli
# decoder's library.
# Built alone, Dremin installs all of it; inside an application's build the files belong to the
# component "Dremin_Development", installed only on request
# (`cmake --install <build> --component Dremin_Development`), so the application's own
# installation and packages are unchanged.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(PROJECT_IS_TOP_LEVEL)
  set(dremin_install_component COMPONENT Dremin_Development)
else()
  set(dremin_install_component COMPONENT Dremin_Development EXCLUDE_FROM_ALL)
endif()
set(DREMIN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Dremin)
set(DREMIN_INSTALL_PERMISSIONSDIR ${CMAKE_INSTALL_DATADIR}/dremin/permissions)
set(DREMIN_INSTALL_TESTINGDIR ${CMAKE_INSTALL_DATADIR}/dremin/testing)

# The build-time tools are built only for the machine that builds (not in a cross build), and
# the Brotli decoder only where the system has none (Windows).
set(dremin_tools "")
foreach(dremin_tool IN ITEMS asset_bundler permission_resolver icon_pixels)
  if(TARGET dremin_${dremin_tool})
    set_target_properties(dremin_${dremin_tool} PROPERTIES EXPORT_NAME ${dremin_tool})
    list(APPEND dremin_tools dremin_${dremin_tool})
  endif()
endforeach()
set_target_properties(dremin_runtime PROPERTIES EXPORT_NAME runtime)
set_target_properties(dremin_core_objects PROPERTIES EXPORT_NAME core_objects)
set(dremin_libraries dremin dremin_runtime dremin_core_objects)
if(TARGET dremin_brotlidec)
  set_target_properties(dremin_brotlidec PROPERTIES EXPORT_NAME brotlidec)
  list(APPEND dremin_libraries dremin_brotlidec)
endif()

install(TARGETS ${dremin_libraries}
        EXPORT DreminTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} ${dremin_install_component})
list(REMOVE_ITEM dremin_tools dremin_icon_pixels)
if(dremin_tools)
  install(TARGETS ${dremin_tools}
          EXPORT DreminTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${dremin_install_component})
endif()
# A tool only Dremin's own CMake functions run (the window icon's pixels, compiled into an
# executable): not a command of the user's.
if(TARGET dremin_icon_pixels)
  install(TARGETS dremin_icon_pixels
          EXPORT DreminTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/dremin ${dremin_install_component})
endif()
# The public headers only: the page scripts' generated declarations are compiled into the
# library and are no interface of it.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/dremin
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${dremin_install_component}
        PATTERN "*.in" EXCLUDE)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/include/dremin/version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dremin ${dremin_install_component})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/permissions/
        DESTINATION ${DREMIN_INSTALL_PERMISSIONSDIR} ${dremin_install_component}
        FILES_MATCHING PATTERN "*.json")
# The documentation: the guide, the capability format and the table of the facilities' commands.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/docs/capabilities.md
              ${CMAKE_CURRENT_SOURCE_DIR}/docs/commands.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dremin ${dremin_install_component})
# The new-app command finds its template from its own place, so the prefix can move.
set(DREMIN_INSTALL_TEMPLATEDIR ${CMAKE_INSTALL_DATADIR}/dremin/template)
file(RELATIVE_PATH DREMIN_TEMPLATE_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${DREMIN_INSTALL_TEMPLATEDIR}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tools/dremin-new-app.in
               ${CMAKE_CURRENT_BINARY_DIR}/package/dremin-new-app @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/package/dremin-new-app
        DESTINATION ${CMAKE_INSTALL_BINDIR} ${dremin_install_component})
# (What Python leaves beside the template's tests once they ran in the source tree is not of it.)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/template/
        DESTINATION ${DREMIN_INSTALL_TEMPLATEDIR} USE_SOURCE_PERMISSIONS ${dremin_install_component}
        PATTERN "__pycache__" EXCLUDE)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/types/dremin.d.ts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dremin/types ${dremin_install_component})
install(FILES ${DREMIN_PAGE_API_REFERENCE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dremin ${dremin_install_component})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tests/webdriver_harness.py
        DESTINATION ${DREMIN_INSTALL_TESTINGDIR} ${dremin_install_component})
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/tests/launch_app.sh
        DESTINATION ${DREMIN_INSTALL_TESTINGDIR} ${dremin_install_component})
install(EXPORT DreminTargets NAMESPACE Dremin:: DESTINATION ${DREMIN_INSTALL_CMAKEDIR}
        ${dremin_install_component})

# What the libraries need of the system, found through pkg-config: on Windows only the JSON
# library's headers (through the toolchain file's own pkg-config folder).
if(WIN32)
  set(DREMIN_PKG_CONFIG_MODULES "NLOHMANN_JSON:nlohmann_json")
else()
  set(DREMIN_PKG_CONFIG_MODULES "NLOHMANN_JSON:nlohmann_json" "BROTLI:libbrotlidec" "GLIB:glib-2.0"
                                "GTK:gtk+-3.0" "WEBKIT:webkit2gtk-4.1")
endif()
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/DreminConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfig.cmake
  INSTALL_DESTINATION ${DREMIN_INSTALL_CMAKEDIR}
  PATH_VARS DREMIN_INSTALL_PERMISSIONSDIR DREMIN_INSTALL_TESTINGDIR)
# 0.x releases keep their interface within one minor version.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminWarnings.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminBuildTool.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminGeneratedHeader.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminEmbedText.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminEmbedTextScript.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminAssets.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminPermissions.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminIcon.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminPackage.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminLinuxPackages.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminWindows.cmake
              ${CMAKE_CURRENT_LIST_DIR}/pe_patch.py
              ${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake
        DESTINATION ${DREMIN_INSTALL_CMAKEDIR} ${dremin_install_component})
# The installers' templates, and what the mingw-w64 toolchain file shows the cross build of
# the host (its JSON library's headers).
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/package ${CMAKE_CURRENT_LIST_DIR}/mingw-w64
        DESTINATION ${DREMIN_INSTALL_CMAKEDIR} ${dremin_install_component})
if(WIN32)
  return()
endif()

# pkg-config: the libraries are static, so everything they use is required, not private. The
# prefix is found from the file's own place, so an install under another prefix (cmake --install
# --prefix, a package's staging folder) stays right.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DREMIN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH dremin_pc_up "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" dremin_pc_up "${dremin_pc_up}")
  set(DREMIN_PC_PREFIX "\${pcfiledir}/${dremin_pc_up}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dremin.pc.in ${CMAKE_CURRENT_BINARY_DIR}/package/dremin.pc
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/dremin.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig ${dremin_install_component})
