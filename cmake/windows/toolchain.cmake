# SPDX-License-Identifier: Apache-2.0
# Cross-compiles the program for Windows x86-64 with Debian's MinGW-w64 (posix thread model, for
# std::thread). KESTRIUM_WINDOWS_LIBS names the folder that scripts/windows/build-libs prints: the
# static OpenSSL, curl and libssh, and links to the header-only libraries. Programs of the build
# (tests) run under Wine through scripts/windows/wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTRIUM_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRIUM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRIUM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRIUM_MINGW}-windres)

if(NOT KESTRIUM_WINDOWS_LIBS AND DEFINED ENV{KESTRIUM_WINDOWS_LIBS})
  set(KESTRIUM_WINDOWS_LIBS $ENV{KESTRIUM_WINDOWS_LIBS})
endif()
if(NOT KESTRIUM_WINDOWS_LIBS)
  message(FATAL_ERROR "Set KESTRIUM_WINDOWS_LIBS to the folder scripts/windows/build-libs prints")
endif()
set(KESTRIUM_WINDOWS_LIBS ${KESTRIUM_WINDOWS_LIBS} CACHE PATH "The Windows libraries (scripts/windows/build-libs)")
# Kept across try_compile projects, which see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRIUM_WINDOWS_LIBS)

# Libraries, headers and packages from the library folder and the MinGW sysroot only; never the
# build machine's own.
set(CMAKE_FIND_ROOT_PATH ${KESTRIUM_WINDOWS_LIBS} /usr/${KESTRIUM_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_filename_component(KESTRIUM_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTRIUM_SOURCE_ROOT}/scripts/windows/wine)
