# What `cmake --install` puts into a prefix for applications built on Dremin:
#   include/dremin/...                 the public headers and the page scripts' declarations
#   lib/libdremin.a, libdremin_runtime.a
#   bin/dremin_asset_bundler, bin/dremin-permission-resolver
#   share/dremin/permissions/*.json    the permission definitions
#   share/dremin/types/dremin.d.ts     the TypeScript declarations of the page API
#   share/doc/dremin/page-api.md       the page API's reference, generated at build time
#   lib/cmake/Dremin/                  the CMake package (find_package(Dremin 0.1)) and its functions,
#                                      with the installers' templates (package/)
#   lib/pkgconfig/dremin.pc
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

set_target_properties(dremin_asset_bundler PROPERTIES EXPORT_NAME asset_bundler)
set_target_properties(dremin_permission_resolver PROPERTIES EXPORT_NAME permission_resolver)
set_target_properties(dremin_runtime PROPERTIES EXPORT_NAME runtime)
set_target_properties(dremin_core_objects PROPERTIES EXPORT_NAME core_objects)
set_target_properties(dremin_icon_pixels PROPERTIES EXPORT_NAME icon_pixels)

install(TARGETS dremin dremin_runtime dremin_core_objects dremin_asset_bundler
                dremin_permission_resolver dremin_icon_pixels
        EXPORT DreminTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} ${dremin_install_component}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${dremin_install_component})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/dremin
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${dremin_install_component})
# The declarations of the page scripts (dremin/scripts/k*.hpp), generated at configure time.
install(DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated/dremin_scripts/include/dremin
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${dremin_install_component})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/permissions/
        DESTINATION ${DREMIN_INSTALL_PERMISSIONSDIR} ${dremin_install_component}
        FILES_MATCHING PATTERN "*.json")
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/types/dremin.d.ts
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dremin/types ${dremin_install_component})
install(FILES ${DREMIN_PAGE_API_REFERENCE}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dremin ${dremin_install_component})
install(EXPORT DreminTargets NAMESPACE Dremin:: DESTINATION ${DREMIN_INSTALL_CMAKEDIR}
        ${dremin_install_component})

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/DreminConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfig.cmake
  INSTALL_DESTINATION ${DREMIN_INSTALL_CMAKEDIR}
  PATH_VARS DREMIN_INSTALL_PERMISSIONSDIR)
# 0.x releases keep their interface within one minor version.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/DreminConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminWarnings.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminGeneratedHeader.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminEmbedText.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminEmbedTextScript.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminAssets.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminPermissions.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminIcon.cmake
              ${CMAKE_CURRENT_LIST_DIR}/DreminPackage.cmake
        DESTINATION ${DREMIN_INSTALL_CMAKEDIR} ${dremin_install_component})
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/package
        DESTINATION ${DREMIN_INSTALL_CMAKEDIR} ${dremin_install_component})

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
