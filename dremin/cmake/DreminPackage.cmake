# dremin_package(<target>
#                PRODUCT_NAME <name> VERSION <major.minor.patch> IDENTIFIER <reverse domain name>
#                DESCRIPTION <text> LICENSE <text file> [ICON <.ico file>]
#                [PUBLISHER <name>] [OUTPUT_DIRECTORY <dir>] [INSTALLERS_TARGET <name>] [ALL]
#                [PACKAGE_NAME <name>] [CONTACT <"Name <mail>">] [SUMMARY <line>]
#                [LONG_DESCRIPTION <text>] [HOMEPAGE <url>] [SECTION <section>]
#                [LICENSE_NAME <name>] [DESKTOP_ENTRY <file>] [METAINFO <file>]
#                [CATEGORIES <list;>] [ICONS <.png/.svg files>...] [CHANGELOG <file>]
#                [MAN_PAGES <files>...])
#
# Installers of the application <target> (an executable), from the application's identity.
# PUBLISHER defaults to the identifier's second label ("kelvo" for vn.kelvo.dremin.ravo).
# ICON (required for Windows) is the setup program's and the shortcut's; the keys after ALL are
# the Linux packages' (DreminLinuxPackages.cmake says what each holds) and are ignored elsewhere.
#
# For a Windows build, the target <target>_installers (or INSTALLERS_TARGET) makes, in
# OUTPUT_DIRECTORY (default: <build>/packages):
#   <product>-<version>-x64-setup.exe   an NSIS setup program (makensis, Debian's nsis)
#   <product>-<version>-x64.msi         a Windows Installer package (wixl, Debian's wixl)
# (<product> is PRODUCT_NAME with its spaces as '-'). Both install for the current user only,
# without administrator rights: the program under %LOCALAPPDATA%\Programs\<PRODUCT_NAME>, a
# Start-menu shortcut with its icon, and the uninstall entry
# HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<IDENTIFIER>. Both refuse to install
# without the WebView2 Runtime, saying where to get it (silently: the setup program ends with
# exit code 3 and the reason on standard error, msiexec with 1603). A newer version replaces an
# older one. ALL adds the target to the default build. The target's properties
# DREMIN_SETUP_PROGRAM and DREMIN_MSI_PACKAGE hold the two files' paths.
#
# Builds are reproducible: no file times in the setup program, name-based codes, and under
# SOURCE_DATE_EPOCH (from the build's environment) that time in the package's summary and
# cabinet (with faketime, Debian's faketime, when it is installed).
# For a Linux build, the same target makes a .deb, an .rpm and a runnable file (see
# DreminLinuxPackages.cmake). On other systems the function does nothing yet.
include(${CMAKE_CURRENT_LIST_DIR}/DreminLinuxPackages.cmake)

function(_dremin_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(dremin_package target)
  set(values PRODUCT_NAME VERSION IDENTIFIER DESCRIPTION ICON LICENSE PUBLISHER OUTPUT_DIRECTORY
             INSTALLERS_TARGET PACKAGE_NAME CONTACT SUMMARY LONG_DESCRIPTION HOMEPAGE SECTION
             LICENSE_NAME DESKTOP_ENTRY METAINFO CATEGORIES CHANGELOG)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "${values}" "ICONS;MAN_PAGES")
  set(required PRODUCT_NAME VERSION IDENTIFIER DESCRIPTION LICENSE)
  if(WIN32)
    list(APPEND required ICON)
  endif()
  foreach(required IN LISTS required)
    if(NOT arg_${required})
      message(FATAL_ERROR "dremin_package(${target}): ${required} is missing")
    endif()
  endforeach()
  if(NOT arg_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR
            "dremin_package(${target}): VERSION ${arg_VERSION} is not major.minor.patch")
  endif()
  set(DREMIN_PACKAGE_VERSION_4 "${arg_VERSION}.0")
  string(REPLACE "." ";" labels "${arg_IDENTIFIER}")
  list(LENGTH labels label_count)
  if(label_count LESS 2)
    message(FATAL_ERROR
            "dremin_package(${target}): IDENTIFIER ${arg_IDENTIFIER} has no second label")
  endif()
  if(NOT arg_PUBLISHER)
    list(GET labels 1 arg_PUBLISHER)
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
  endif()
  if(NOT arg_INSTALLERS_TARGET)
    set(arg_INSTALLERS_TARGET ${target}_installers)
  endif()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    _dremin_linux_packages(${target})
    return()
  endif()
  if(NOT WIN32)
    return()
  endif()

  find_program(DREMIN_MAKENSIS makensis)
  find_program(DREMIN_WIXL wixl)
  find_program(DREMIN_MSIBUILD msibuild)
  find_program(DREMIN_FAKETIME faketime)
  if(NOT DREMIN_MAKENSIS OR NOT DREMIN_WIXL OR NOT DREMIN_MSIBUILD)
    message(WARNING "dremin_package(${target}): makensis (nsis), wixl and msibuild (wixl, "
                    "msitools) are needed for "
                    "the Windows installers; ${arg_INSTALLERS_TARGET} is not made")
    return()
  endif()

  set(DREMIN_PACKAGE_PRODUCT "${arg_PRODUCT_NAME}")
  set(DREMIN_PACKAGE_VERSION "${arg_VERSION}")
  set(DREMIN_PACKAGE_IDENTIFIER "${arg_IDENTIFIER}")
  set(DREMIN_PACKAGE_PUBLISHER "${arg_PUBLISHER}")
  foreach(field IN ITEMS PRODUCT PUBLISHER)
    _dremin_xml_escape(DREMIN_PACKAGE_${field}_XML "${DREMIN_PACKAGE_${field}}")
  endforeach()
  _dremin_xml_escape(DREMIN_PACKAGE_DESCRIPTION_XML "${arg_DESCRIPTION}")
  get_target_property(exe_name ${target} OUTPUT_NAME)
  if(NOT exe_name)
    set(exe_name ${target})
  endif()
  set(DREMIN_PACKAGE_EXE_NAME "${exe_name}${CMAKE_EXECUTABLE_SUFFIX}")

  # Name-based (SHA-1) codes in the DNS namespace. The upgrade code and the components' codes
  # follow the identifier alone, so they stay the same from one version to the next.
  set(dns 6ba7b810-9dad-11d1-80b4-00c04fd430c8)
  foreach(code IN ITEMS "UPGRADE_CODE;upgrade" "PROGRAM_COMPONENT;program-component")
    list(GET code 0 variable)
    list(GET code 1 purpose)
    string(UUID uuid NAMESPACE ${dns} NAME "${purpose}.${arg_IDENTIFIER}" TYPE SHA1 UPPER)
    set(DREMIN_PACKAGE_${variable} "{${uuid}}")
  endforeach()
  # The product code follows the version too; the package code (made at build time) the program.
  string(UUID uuid NAMESPACE ${dns} NAME "product.${arg_VERSION}.${arg_IDENTIFIER}" TYPE SHA1 UPPER)
  set(DREMIN_PACKAGE_PRODUCT_CODE "{${uuid}}")

  set(templates ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/package)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${arg_INSTALLERS_TARGET})
  configure_file(${templates}/installer.nsi.in ${work}/installer.nsi @ONLY)
  configure_file(${templates}/installer.wxs.in ${work}/installer.wxs @ONLY)
  string(REPLACE " " "-" file_base "${arg_PRODUCT_NAME}-${arg_VERSION}-x64")
  set(setup ${arg_OUTPUT_DIRECTORY}/${file_base}-setup.exe)
  set(msi ${arg_OUTPUT_DIRECTORY}/${file_base}.msi)
  get_filename_component(icon "${arg_ICON}" ABSOLUTE)
  get_filename_component(license "${arg_LICENSE}" ABSOLUTE)

  add_custom_command(
    OUTPUT ${setup} ${msi}
    COMMAND ${CMAKE_COMMAND} -DMAKENSIS=${DREMIN_MAKENSIS} -DWIXL=${DREMIN_WIXL}
            -DMSIBUILD=${DREMIN_MSIBUILD} -DFAKETIME=${DREMIN_FAKETIME}
            -DDESCRIPTION=${arg_DESCRIPTION} -DPUBLISHER=${arg_PUBLISHER}
            -DPRODUCT_CODE=${DREMIN_PACKAGE_PRODUCT_CODE}
            -DEXE=$<TARGET_FILE:${target}> -DICON=${icon} -DLICENSE=${license}
            -DNSIS_SCRIPT=${work}/installer.nsi -DWXS=${work}/installer.wxs
            -DSETUP=${setup} -DMSI=${msi} -P ${script}
    DEPENDS ${target} ${icon} ${license} ${work}/installer.nsi ${work}/installer.wxs
            ${script}
    COMMENT "Making the Windows installers of ${target} (${arg_INSTALLERS_TARGET})"
    VERBATIM)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${arg_INSTALLERS_TARGET} ${all} DEPENDS ${setup} ${msi})
  set_target_properties(${arg_INSTALLERS_TARGET} PROPERTIES DREMIN_SETUP_PROGRAM ${setup}
                                                        DREMIN_MSI_PACKAGE ${msi})
endfunction()

# At build time (cmake -P): both installers of one program.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # The uninstall entry's size, in KiB as Windows expects it.
  file(SIZE ${EXE} exe_bytes)
  file(SIZE ${LICENSE} license_bytes)
  math(EXPR size_kib "(${exe_bytes} + ${license_bytes} + 1023) / 1024")
  get_filename_component(out_dir ${SETUP} DIRECTORY)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(path IN ITEMS SETUP MSI)
    file(REMOVE ${${path}})
  endforeach()
  execute_process(
    COMMAND ${MAKENSIS} -V2 -NOCD -DEXE=${EXE} -DICON=${ICON} -DLICENSE=${LICENSE}
            -DOUT_FILE=${SETUP} ${NSIS_SCRIPT}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "makensis failed (${status})")
  endif()
  # wixl finds its sources only by paths relative to its working directory.
  get_filename_component(staging ${WXS} DIRECTORY)
  set(staging ${staging}/sources)
  file(REMOVE_RECURSE ${staging})
  file(MAKE_DIRECTORY ${staging})
  foreach(source IN ITEMS "EXE;program.exe" "ICON;icon.ico" "LICENSE;license.txt")
    list(GET source 0 variable)
    list(GET source 1 name)
    file(COPY_FILE ${${variable}} ${staging}/${name})
  endforeach()
  # wixl records the time it runs (and the cabinet its files' times) and a random package code;
  # under SOURCE_DATE_EPOCH the time is that one, seen through faketime, and the package code
  # is put back afterwards.
  set(at_source_date)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    file(GLOB staged ${staging}/*)
    execute_process(COMMAND touch -d @$ENV{SOURCE_DATE_EPOCH} ${staged} COMMAND_ERROR_IS_FATAL ANY)
    if(FAKETIME)
      string(TIMESTAMP source_date "%Y-%m-%d %H:%M:%S" UTC)
      set(at_source_date ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f "${source_date}")
    else()
      message(WARNING "without faketime the package records the time it was made")
    endif()
  endif()
  execute_process(
    COMMAND ${at_source_date} ${WIXL} -a x64 -D Exe=program.exe -D Icon=icon.ico
            -D License=license.txt -D EstimatedSize=${size_kib} -o ${MSI} ${WXS}
    WORKING_DIRECTORY ${staging}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wixl failed (${status})")
  endif()
  file(SHA256 ${EXE} exe_digest)
  string(UUID package_code NAMESPACE 6ba7b810-9dad-11d1-80b4-00c04fd430c8
         NAME "package.${exe_digest}.${PRODUCT_CODE}" TYPE SHA1 UPPER)
  execute_process(
    COMMAND ${at_source_date} ${MSIBUILD} ${MSI} -s ${DESCRIPTION} ${PUBLISHER} "x64;1033"
            "{${package_code}}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${status})")
  endif()
  foreach(path IN ITEMS SETUP MSI)
    file(SIZE ${${path}} bytes)
    get_filename_component(name ${${path}} NAME)
    message(STATUS "${name}: ${bytes} bytes")
  endforeach()
endif()
