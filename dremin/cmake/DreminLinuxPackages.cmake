# The Linux half of dremin_package (DreminPackage.cmake): from the application's identity, the
# target <target>_installers (or INSTALLERS_TARGET) makes, in OUTPUT_DIRECTORY:
#   <package>_<version>_amd64.deb       a Debian package (dpkg-deb; Depends from dpkg-shlibdeps)
#   <package>-<version>-1.x86_64.rpm    an RPM package (rpmbuild, Debian's rpm; Requires from the
#                                       program's NEEDED sonames, as libfoo.so.N()(64bit))
#   <package>-<version>-x86_64.run      one runnable file: a shell header and the same tree as a
#                                       tar archive, unpacked once into the user's cache
# (<package> is PACKAGE_NAME, by default PRODUCT_NAME in lower case with its spaces as '-'.)
# The .deb is a native package: its version is VERSION with no revision, as its changelog
# (changelog.gz, not changelog.Debian.gz) says; the .rpm's release is 1.
# The packages hold the same files below /usr:
#   bin/<program>                                    stripped
#   share/applications/<IDENTIFIER>.desktop          DESKTOP_ENTRY, or one made from the identity
#   share/metainfo/<IDENTIFIER>.metainfo.xml         METAINFO (AppStream), when given
#   share/icons/hicolor/<N>x<N>[@2]/apps/<IDENTIFIER>.png, scalable/apps/<IDENTIFIER>.svg
#                                                    ICONS: PNG files (the size is read from the
#                                                    image; a name ending in @2x.png is the
#                                                    double-scale image of half its size), SVG files
#   share/doc/<package>/copyright                    LICENSE
#   share/doc/<package>/changelog.gz                 CHANGELOG (Debian's format), when given
#   share/man/man<N>/<page>.<N>.gz                   MAN_PAGES (<page>.<N> files)
# The further Linux keys: CONTACT ("Name <mail>", the maintainer; default PUBLISHER), SUMMARY
# (one line; default DESCRIPTION), LONG_DESCRIPTION (paragraph text; default SUMMARY), HOMEPAGE,
# SECTION (Debian's; default utils), LICENSE_NAME (the RPM's License tag; default Proprietary) and
# CATEGORIES (of the made desktop entry; default Utility;). The target's properties DREMIN_DEB_PACKAGE,
# DREMIN_RPM_PACKAGE and DREMIN_RUN_FILE hold the files' paths. A package whose tool is missing is
# left out, with a warning. With SOURCE_DATE_EPOCH in the build's environment, the .deb, the
# .rpm and the .run file are byte-identical from the same inputs.

# A value as a CMake bracket argument, so that any text (quotes, semicolons, new lines) is
# passed to the build-time script unchanged.
function(_dremin_bracket out text)
  set(equals "=")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# Called by dremin_package with its parsed arguments (arg_*) in scope.
function(_dremin_linux_packages target)
  find_program(DREMIN_DPKG_DEB dpkg-deb)
  find_program(DREMIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(DREMIN_RPMBUILD rpmbuild)
  find_program(DREMIN_GZIP gzip)
  find_program(DREMIN_TAR tar)
  if(NOT DREMIN_GZIP OR NOT DREMIN_TAR)
    message(WARNING "dremin_package(${target}): gzip and tar are needed for the Linux packages; "
                    "${arg_INSTALLERS_TARGET} is not made")
    return()
  endif()

  if(NOT arg_PACKAGE_NAME)
    string(TOLOWER "${arg_PRODUCT_NAME}" arg_PACKAGE_NAME)
    string(REPLACE " " "-" arg_PACKAGE_NAME "${arg_PACKAGE_NAME}")
  endif()
  if(NOT arg_PACKAGE_NAME MATCHES "^[a-z0-9][a-z0-9+.-]+$")
    message(FATAL_ERROR "dremin_package(${target}): PACKAGE_NAME ${arg_PACKAGE_NAME} is not a "
                        "package name (lower case letters, digits, '+', '-', '.')")
  endif()
  foreach(default IN ITEMS "CONTACT;PUBLISHER" "SUMMARY;DESCRIPTION" "LONG_DESCRIPTION;SUMMARY")
    list(GET default 0 key)
    list(GET default 1 from)
    if(NOT arg_${key})
      set(arg_${key} "${arg_${from}}")
    endif()
  endforeach()
  foreach(default IN ITEMS "SECTION;utils" "LICENSE_NAME;Proprietary")
    list(GET default 0 key)
    list(GET default 1 value)
    if(NOT arg_${key})
      set(arg_${key} "${value}")
    endif()
  endforeach()
  if(NOT arg_CATEGORIES)
    set(arg_CATEGORIES "Utility;")
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${arg_INSTALLERS_TARGET})
  set(deb ${arg_OUTPUT_DIRECTORY}/${arg_PACKAGE_NAME}_${arg_VERSION}_amd64.deb)
  set(rpm ${arg_OUTPUT_DIRECTORY}/${arg_PACKAGE_NAME}-${arg_VERSION}-1.x86_64.rpm)
  set(run ${arg_OUTPUT_DIRECTORY}/${arg_PACKAGE_NAME}-${arg_VERSION}-x86_64.run)
  set(outputs ${run})
  if(DREMIN_DPKG_DEB AND DREMIN_DPKG_SHLIBDEPS)
    list(APPEND outputs ${deb})
  else()
    message(WARNING "dremin_package(${target}): dpkg-deb and dpkg-shlibdeps (dpkg-dev) are "
                    "needed for the .deb; it is not made")
    set(deb "")
  endif()
  if(DREMIN_RPMBUILD)
    list(APPEND outputs ${rpm})
  else()
    message(WARNING "dremin_package(${target}): rpmbuild (Debian's rpm) is needed for the .rpm; "
                    "it is not made")
    set(rpm "")
  endif()

  # Every file of the tree as "<source>|<path below /usr>|<how>", how being copy, gzip or strip.
  set(files)
  set(inputs)
  get_filename_component(license "${arg_LICENSE}" ABSOLUTE)
  list(APPEND files "${license}|share/doc/${arg_PACKAGE_NAME}/copyright|copy")
  if(arg_DESKTOP_ENTRY)
    get_filename_component(desktop "${arg_DESKTOP_ENTRY}" ABSOLUTE)
  else()
    set(desktop ${work}/${arg_IDENTIFIER}.desktop)
    set(icon_line "")
    if(arg_ICONS)
      set(icon_line "Icon=${arg_IDENTIFIER}\n")
    endif()
    get_target_property(exe_name ${target} OUTPUT_NAME)
    if(NOT exe_name)
      set(exe_name ${target})
    endif()
    file(CONFIGURE OUTPUT ${desktop} CONTENT
         "[Desktop Entry]\nType=Application\nName=@arg_PRODUCT_NAME@\nComment=@arg_DESCRIPTION@\n\
Exec=@exe_name@\n@icon_line@Terminal=false\nCategories=@arg_CATEGORIES@\n\
StartupWMClass=@arg_IDENTIFIER@\n" @ONLY)
  endif()
  list(APPEND files "${desktop}|share/applications/${arg_IDENTIFIER}.desktop|copy")
  if(arg_METAINFO)
    get_filename_component(metainfo "${arg_METAINFO}" ABSOLUTE)
    list(APPEND files "${metainfo}|share/metainfo/${arg_IDENTIFIER}.metainfo.xml|copy")
  endif()
  foreach(icon IN LISTS arg_ICONS)
    get_filename_component(icon "${icon}" ABSOLUTE)
    if(icon MATCHES "\\.svg$")
      set(folder scalable)
      set(extension svg)
    elseif(icon MATCHES "\\.png$")
      # The width and height are the first fields of the IHDR chunk, after the 8-byte signature
      # and the chunk's length and type.
      file(READ "${icon}" header OFFSET 16 LIMIT 8 HEX)
      string(SUBSTRING "${header}" 0 8 width)
      string(SUBSTRING "${header}" 8 8 height)
      math(EXPR width "0x${width}")
      math(EXPR height "0x${height}")
      if(icon MATCHES "@2x\\.png$")
        math(EXPR width "${width} / 2")
        math(EXPR height "${height} / 2")
        set(folder "${width}x${height}@2")
      else()
        set(folder "${width}x${height}")
      endif()
      set(extension png)
    else()
      message(FATAL_ERROR "dremin_package(${target}): the icon ${icon} is neither PNG nor SVG")
    endif()
    list(APPEND files "${icon}|share/icons/hicolor/${folder}/apps/${arg_IDENTIFIER}.${extension}|copy")
  endforeach()
  if(arg_CHANGELOG)
    get_filename_component(changelog "${arg_CHANGELOG}" ABSOLUTE)
    list(APPEND files "${changelog}|share/doc/${arg_PACKAGE_NAME}/changelog.gz|gzip")
  endif()
  foreach(page IN LISTS arg_MAN_PAGES)
    get_filename_component(page "${page}" ABSOLUTE)
    get_filename_component(name "${page}" NAME)
    if(NOT name MATCHES "\\.([1-9])$")
      message(FATAL_ERROR "dremin_package(${target}): the manual page ${page} is not <name>.<section>")
    endif()
    list(APPEND files "${page}|share/man/man${CMAKE_MATCH_1}/${name}.gz|gzip")
  endforeach()
  # `cmake --install` lays out the same tree below its prefix (the changelog and manual pages
  # uncompressed).
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 path)
    list(APPEND inputs "${source}")
    string(REGEX REPLACE "\\.gz$" "" path "${path}")
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME)
    install(FILES "${source}" DESTINATION "${folder}" RENAME "${name}")
  endforeach()

  # The build-time script reads every value from this file: no text passes through a command line.
  set(settings "# Made by dremin_package(${target}); read by package/linux_packages.cmake.\n")
  foreach(field IN ITEMS PACKAGE_NAME VERSION IDENTIFIER PRODUCT_NAME PUBLISHER CONTACT SUMMARY
                         LONG_DESCRIPTION HOMEPAGE SECTION LICENSE_NAME)
    _dremin_bracket(value "${arg_${field}}")
    string(APPEND settings "set(${field} ${value})\n")
  endforeach()
  foreach(field IN ITEMS files deb rpm run work)
    _dremin_bracket(value "${${field}}")
    string(APPEND settings "set(${field} ${value})\n")
  endforeach()
  foreach(tool IN ITEMS DPKG_DEB DPKG_SHLIBDEPS RPMBUILD GZIP TAR)
    string(APPEND settings "set(${tool} [[${DREMIN_${tool}}]])\n")
  endforeach()
  string(APPEND settings "set(STRIP [[${CMAKE_STRIP}]])\nset(OBJDUMP [[${CMAKE_OBJDUMP}]])\n")
  # A Debug build's packages are for its tests: compressed quickly (a sanitizer build's program
  # is tens of megabytes); other builds' as small as the tools' usual settings make them.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    string(APPEND settings "set(FAST_COMPRESSION ON)\n")
  else()
    string(APPEND settings "set(FAST_COMPRESSION OFF)\n")
  endif()
  # Rewritten only when it changes, so an unchanged configuration makes nothing again.
  file(WRITE ${work}/settings.cmake.new "${settings}")
  configure_file(${work}/settings.cmake.new ${work}/settings.cmake COPYONLY)

  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package/linux_packages.cmake)
  set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package/self_extracting.sh.in)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DSETTINGS=${work}/settings.cmake -DEXE=$<TARGET_FILE:${target}>
            -DRUN_HEADER=${header} -P ${script}
    DEPENDS ${target} ${inputs} ${work}/settings.cmake ${script} ${header}
    COMMENT "Making the Linux packages of ${target} (${arg_INSTALLERS_TARGET})"
    VERBATIM)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${arg_INSTALLERS_TARGET} ${all} DEPENDS ${outputs})
  set_target_properties(${arg_INSTALLERS_TARGET} PROPERTIES DREMIN_DEB_PACKAGE "${deb}"
                                                        DREMIN_RPM_PACKAGE "${rpm}"
                                                        DREMIN_RUN_FILE "${run}")
endfunction()
