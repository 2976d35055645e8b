# SPDX-License-Identifier: Apache-2.0
# Builds the page under web/ with Vite into a flat set of files that the executable embeds.
# web/node_modules comes from scripts/bootstrap (npm ci).
set(KESTRIUM_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(KESTRIUM_WEB_FILES
  ${KESTRIUM_WEB_DIST}/index.html ${KESTRIUM_WEB_DIST}/index.js
  ${KESTRIUM_WEB_DIST}/index.css ${KESTRIUM_WEB_DIST}/logo.png)
# The licences of the npm packages bundled into the page (build.license in vite.config.ts), not
# embedded: the release packages' notices are made from it (scripts/notices).
set(KESTRIUM_WEB_LICENSES ${KESTRIUM_WEB_DIST}/licenses.json CACHE INTERNAL
  "The licences of the npm packages bundled into the page")
file(GLOB_RECURSE KESTRIUM_WEB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/src/* ${CMAKE_SOURCE_DIR}/web/public/*)
add_custom_command(OUTPUT ${KESTRIUM_WEB_FILES} ${KESTRIUM_WEB_LICENSES}
  COMMAND npx vite build --outDir ${KESTRIUM_WEB_DIST} --emptyOutDir
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
  DEPENDS ${KESTRIUM_WEB_SOURCES} ${CMAKE_SOURCE_DIR}/web/package.json
          ${CMAKE_SOURCE_DIR}/web/package-lock.json ${CMAKE_SOURCE_DIR}/web/tsconfig.json
          ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/vite.config.ts
  COMMENT "Building the page"
  VERBATIM)
add_custom_target(kestrium_web_build DEPENDS ${KESTRIUM_WEB_FILES})
