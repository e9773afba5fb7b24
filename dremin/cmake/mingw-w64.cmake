# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-thread variant: the
# win32-thread one has no std::thread). Use through the "win64" preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

# The target's libraries are looked for only under the mingw-w64 folder, any root the build
# names itself, and, when this file is that of a Dremin installed for Windows, that prefix.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/DreminConfig.cmake)
  get_filename_component(dremin_windows_prefix ${CMAKE_CURRENT_LIST_DIR}/../../.. ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH ${dremin_windows_prefix})
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the .pc files made for this build (header-only host libraries),
# never the host's own.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_CURRENT_LIST_DIR}/mingw-w64/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The C and C++ run-time libraries and winpthread are linked in: the executable needs no
# DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Cross-built tests run under Wine.
find_program(WINE_EXECUTABLE NAMES wine64 wine)
if(WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
endif()
