# Fetches an npm package once into the build tree: `npm pack NAME@VERSION` in
# `carpeta`, unpacked there (its files end up in `carpeta`/package). Nothing of
# it is committed. Skipped when `prueba` (a file of the package) already exists.
function(trivela_npm_pack nombre version carpeta prueba)
  if(EXISTS ${prueba})
    return()
  endif()
  find_program(NPM npm REQUIRED)
  file(MAKE_DIRECTORY ${carpeta})
  message(STATUS "Fetching npm ${nombre}@${version}")
  execute_process(COMMAND ${NPM} pack ${nombre}@${version} --silent
                  WORKING_DIRECTORY ${carpeta} RESULT_VARIABLE r OUTPUT_QUIET)
  if(NOT r EQUAL 0 OR NOT EXISTS ${carpeta}/${nombre}-${version}.tgz)
    message(FATAL_ERROR "npm pack ${nombre}@${version} failed (${r})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${nombre}-${version}.tgz
                  WORKING_DIRECTORY ${carpeta} RESULT_VARIABLE r)
  if(NOT r EQUAL 0 OR NOT EXISTS ${prueba})
    message(FATAL_ERROR "could not unpack ${nombre}-${version}.tgz")
  endif()
endfunction()
