# SPDX-License-Identifier: Apache-2.0
# Installation on Linux and the Debian package (cpack, or the "package" target): the program in
# <prefix>/bin, its window module in <prefix>/lib/kestrium-tool (where the program looks for it),
# the desktop entry, the icons in the hicolor theme, the AppStream metadata, the manual page, and
# the changelog and the copyright file (made from what the build holds). Dependencies are read
# from the binaries by dpkg-shlibdeps.
include(${CMAKE_CURRENT_LIST_DIR}/PackageVersion.cmake)
if(NOT KESTRIUM_NUMERIC_VERSION STREQUAL "${PROJECT_VERSION}.0")
  message(FATAL_ERROR "src/conf/version.h and the project version in CMakeLists.txt differ")
endif()

# The address that README names for reports.
set(KESTRIUM_PACKAGE_MAINTAINER "Kestrium Tool maintainers <maintainers@kestrium.example>"
  CACHE STRING "The Maintainer of the Debian package and the contact of its copyright file: name <address>")
set(_kestrium_linux ${CMAKE_SOURCE_DIR}/packaging/linux)
set(_kestrium_generated ${CMAKE_BINARY_DIR}/packaging)
set(_kestrium_doc share/doc/kestrium-tool)

install(TARGETS kestrium-tool RUNTIME DESTINATION bin)
install(TARGETS kestrium_window LIBRARY DESTINATION lib/kestrium-tool)
install(FILES ${_kestrium_linux}/org.kestrium.Tool.desktop DESTINATION share/applications)
foreach(size 16 32 48 64 128 256 512)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/hicolor/${size}x${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME kestrium-tool.png)
endforeach()

configure_file(${_kestrium_linux}/org.kestrium.Tool.metainfo.xml
  ${_kestrium_generated}/org.kestrium.Tool.metainfo.xml @ONLY)
install(FILES ${_kestrium_generated}/org.kestrium.Tool.metainfo.xml DESTINATION share/metainfo)

# A package without a revision is a native one: its changelog is changelog.gz, compressed without
# a time stamp so that the package is the same from one build to the next.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRIUM_PACKAGE_MAINTAINER}")
set(KESTRIUM_DEB_VERSION "${KESTRIUM_PACKAGE_VERSION}")
configure_file(${_kestrium_linux}/changelog.in ${_kestrium_generated}/changelog @ONLY)
add_custom_command(OUTPUT ${_kestrium_generated}/changelog.gz
  COMMAND gzip -9 -n -c ${_kestrium_generated}/changelog > ${_kestrium_generated}/changelog.gz
  DEPENDS ${_kestrium_generated}/changelog
  VERBATIM)
add_custom_command(OUTPUT ${_kestrium_generated}/kestrium-tool.1.gz
  COMMAND gzip -9 -n -c ${_kestrium_linux}/kestrium-tool.1 > ${_kestrium_generated}/kestrium-tool.1.gz
  DEPENDS ${_kestrium_linux}/kestrium-tool.1
  VERBATIM)
add_custom_target(kestrium_package_files ALL
  DEPENDS ${_kestrium_generated}/changelog.gz ${_kestrium_generated}/kestrium-tool.1.gz)
install(FILES ${_kestrium_generated}/changelog.gz DESTINATION ${_kestrium_doc})
# The copyright file, made when installing from what the build holds (scripts/notices): the code
# compiled in from Debian's packages and the npm packages bundled into the page.
install(CODE "
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/notices deb ${CMAKE_BINARY_DIR}
      $<TARGET_FILE:kestrium-tool> $<TARGET_FILE:kestrium_window>
      --contact \"${KESTRIUM_PACKAGE_MAINTAINER}\" --out ${_kestrium_generated}/copyright
    COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${_kestrium_doc}\" TYPE FILE
    FILES ${_kestrium_generated}/copyright)")
install(FILES ${_kestrium_generated}/kestrium-tool.1.gz DESTINATION share/man/man1)
install(FILES ${_kestrium_linux}/lintian-overrides DESTINATION share/lintian/overrides RENAME kestrium-tool)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrium-tool)
set(CPACK_PACKAGE_VERSION "${KESTRIUM_PACKAGE_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mining farm manager: find, watch and command the machines")
# The synopsis line comes from the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kestrium Tool is for the operator of a farm of cryptocurrency mining
machines on a local network. It finds the machines in an address range,
shows them in one table (model, hash rates, temperature, pools, uptime),
runs commands on many at once (sleep, wake up, reboot, locate LED, pools,
firmware) and catches the IP report a machine sends when its button is
pressed. The page and its API are served on 127.0.0.1:38762 and shown in
a window of its own.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${KESTRIUM_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
