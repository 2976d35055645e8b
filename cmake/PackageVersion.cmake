# SPDX-License-Identifier: Apache-2.0
# The version of the release packages, derived from the program's own version text in
# src/conf/version.h ("V0.3.6-20220713"), which the page shows as it stands:
#   KESTRIUM_PACKAGE_VERSION  0.3.6+20220713 (a valid Debian version; names every package file)
#   KESTRIUM_RELEASE_DATE     2022-07-13
#   KESTRIUM_NUMERIC_VERSION  0.3.6.0 (the four numbers a Windows program's version resource takes)
# Run as a script (cmake -P) it prints the three, one per line, for scripts/package.
set(_kestrium_version_header ${CMAKE_CURRENT_LIST_DIR}/../src/conf/version.h)
file(STRINGS ${_kestrium_version_header} _kestrium_version_line REGEX "Version = \"")
if(NOT _kestrium_version_line MATCHES "\"V([0-9]+)\\.([0-9]+)\\.([0-9]+)-(([0-9][0-9][0-9][0-9])([0-9][0-9])([0-9][0-9]))\"")
  message(FATAL_ERROR "src/conf/version.h: the version is not of the form V<major>.<minor>.<patch>-<yyyymmdd>")
endif()
set(KESTRIUM_PACKAGE_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}+${CMAKE_MATCH_4}")
set(KESTRIUM_RELEASE_DATE "${CMAKE_MATCH_5}-${CMAKE_MATCH_6}-${CMAKE_MATCH_7}")
set(KESTRIUM_NUMERIC_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${KESTRIUM_PACKAGE_VERSION}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${KESTRIUM_RELEASE_DATE}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${KESTRIUM_NUMERIC_VERSION}")
endif()
