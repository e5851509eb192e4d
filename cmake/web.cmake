# The browser interface served beside the executable: our own files of web/
# plus uPlot's ES module and stylesheet, fetched once from the npm registry
# (npm pack uplot@1.6.32) into the build tree and never committed.
set(UPLOT_VERSION 1.6.32)
set(UPLOT_DIR ${CMAKE_BINARY_DIR}/_deps/uplot)
set(UPLOT_DIST ${UPLOT_DIR}/package/dist)
include(${CMAKE_CURRENT_LIST_DIR}/npm.cmake)
trivela_npm_pack(uplot ${UPLOT_VERSION} ${UPLOT_DIR} ${UPLOT_DIST}/uPlot.esm.js)

# Assembles the served folder `web` beside the launchers (principal/): it is
# the first place rutas::RECURSOS looks. Rebuilt whenever a file of web/ changes.
function(trivela_web destino)
  file(GLOB_RECURSE fuentes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
  set(sello ${CMAKE_CURRENT_BINARY_DIR}/web.sello)
  add_custom_command(
    OUTPUT ${sello}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${destino}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/web ${destino}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${destino}/vendor
    COMMAND ${CMAKE_COMMAND} -E copy ${UPLOT_DIST}/uPlot.esm.js ${UPLOT_DIST}/uPlot.min.css ${destino}/vendor/
    COMMAND ${CMAKE_COMMAND} -E touch ${sello}
    DEPENDS ${fuentes} ${UPLOT_DIST}/uPlot.esm.js
    COMMENT "Assembling the browser interface in ${destino}")
  add_custom_target(web ALL DEPENDS ${sello})
  install(DIRECTORY ${destino}/ DESTINATION share/trivela/web)
endfunction()
