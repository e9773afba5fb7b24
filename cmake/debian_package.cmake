# The Debian package of Talvenor Ravo, built with `cpack -G DEB` in a configured build tree:
# the executable (stripped), the desktop entry, hicolor icons and AppStream metadata from
# src/CMakeLists.txt, and here the package's documentation and manual page. Its dependencies
# come from dpkg-shlibdeps on the executable.
set(RAVO_DEB_NAME talvenor-ravo)
set(RAVO_DEB_DIR ${CMAKE_CURRENT_BINARY_DIR}/debian)
set(RAVO_DEB_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/debian)

# Debian keeps compressed, reproducible (no name, no time stamp) changelogs and manual pages.
find_program(RAVO_GZIP gzip REQUIRED)
set(RAVO_DEB_GZIPPED)
foreach(pair IN ITEMS "changelog:changelog.gz" "ravo.1:ravo.1.gz")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 target)
  add_custom_command(OUTPUT ${RAVO_DEB_DIR}/${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${RAVO_DEB_DIR}
                     COMMAND ${RAVO_GZIP} -9nc ${RAVO_DEB_SOURCES}/${source} > ${RAVO_DEB_DIR}/${target}
                     DEPENDS ${RAVO_DEB_SOURCES}/${source} VERBATIM)
  list(APPEND RAVO_DEB_GZIPPED ${RAVO_DEB_DIR}/${target})
endforeach()
add_custom_target(ravo_deb_docs ALL DEPENDS ${RAVO_DEB_GZIPPED})

install(FILES ${RAVO_DEB_SOURCES}/copyright ${RAVO_DEB_DIR}/changelog.gz
        DESTINATION share/doc/${RAVO_DEB_NAME})
install(FILES ${RAVO_DEB_DIR}/ravo.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${RAVO_DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kelvo)
set(CPACK_PACKAGE_CONTACT "Kelvo <ravo@kelvo.vn>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The first line is the synopsis; the rest, indented by CPack, the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "window that greets you by name\nTalvenor Ravo opens one small window: type a name and the native side of\nthe program answers with a greeting. Its page is built into the program and\nserved from a local origin, so it needs no network.")
include(CPack)
