# SPDX-License-Identifier: Apache-2.0
# The libraries of the Windows build, as the same targets the Linux build gets from Debian's
# packages: static OpenSSL, curl, libssh and prometheus-cpp's core from scripts/windows/build-libs,
# zlib from the MinGW sysroot (libz-mingw-w64-dev), Boost and nlohmann::json through the library
# folder's links.
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED CONFIG)
find_package(libssh REQUIRED CONFIG)
find_package(prometheus-cpp REQUIRED CONFIG)
find_package(Threads REQUIRED)

set(KESTRIUM_HEADER_LINKS ${KESTRIUM_WINDOWS_LIBS}/links/include)
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${KESTRIUM_HEADER_LINKS})
add_library(Boost::system INTERFACE IMPORTED)
target_link_libraries(Boost::system INTERFACE Boost::headers)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KESTRIUM_HEADER_LINKS})
# Boost.URL has a compiled part: built here from its own single source.
add_library(kestrium_boost_url STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_url.cpp)
target_link_libraries(kestrium_boost_url PUBLIC Boost::headers)
add_library(Boost::url ALIAS kestrium_boost_url)

# Windows 10 and later; Asio and Beast object files need more sections than COFF's default.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
add_compile_options(-Wa,-mbig-obj)
# One executable with no DLL beside it: the C++ runtime and winpthreads linked in.
add_link_options(-static)
link_libraries(ws2_32 mswsock crypt32 bcrypt iphlpapi psapi)
