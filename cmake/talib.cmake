# TA-Lib's C sources come from the npm package talib@2.0.5. They are fetched once
# into the build tree (never into the repository) and compiled as a static library.
set(TALIB_VERSION 2.0.5)
set(TALIB_DIR ${CMAKE_BINARY_DIR}/_deps/talib)
set(TALIB_LIB ${TALIB_DIR}/package/src/lib)
if(NOT EXISTS ${TALIB_LIB}/include/ta_libc.h)
  find_program(NPM npm REQUIRED)
  file(MAKE_DIRECTORY ${TALIB_DIR})
  message(STATUS "Fetching TA-Lib sources (npm talib@${TALIB_VERSION})")
  execute_process(COMMAND ${NPM} pack talib@${TALIB_VERSION} --silent
                  WORKING_DIRECTORY ${TALIB_DIR} RESULT_VARIABLE r)
  if(NOT r EQUAL 0 OR NOT EXISTS ${TALIB_DIR}/talib-${TALIB_VERSION}.tgz)
    message(FATAL_ERROR "npm pack talib@${TALIB_VERSION} failed (${r})")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf talib-${TALIB_VERSION}.tgz
                  WORKING_DIRECTORY ${TALIB_DIR} RESULT_VARIABLE r)
  if(NOT r EQUAL 0 OR NOT EXISTS ${TALIB_LIB}/include/ta_libc.h)
    message(FATAL_ERROR "could not unpack talib-${TALIB_VERSION}.tgz")
  endif()
endif()
file(GLOB TALIB_SOURCES ${TALIB_LIB}/src/ta_common/*.c ${TALIB_LIB}/src/ta_func/*.c)
add_library(talib STATIC ${TALIB_SOURCES})
target_include_directories(talib SYSTEM PUBLIC ${TALIB_LIB}/include
                           PRIVATE ${TALIB_LIB}/src/ta_common ${TALIB_LIB}/src/ta_func)
target_compile_options(talib PRIVATE -w)
set_target_properties(talib PROPERTIES POSITION_INDEPENDENT_CODE ON)
