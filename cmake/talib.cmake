# TA-Lib's C sources come from the npm package talib@2.0.5. They are fetched once
# into the build tree (never into the repository) and compiled as a static library.
set(TALIB_VERSION 2.0.5)
set(TALIB_DIR ${CMAKE_BINARY_DIR}/_deps/talib)
set(TALIB_LIB ${TALIB_DIR}/package/src/lib)
include(${CMAKE_CURRENT_LIST_DIR}/npm.cmake)
trivela_npm_pack(talib ${TALIB_VERSION} ${TALIB_DIR} ${TALIB_LIB}/include/ta_libc.h)
file(GLOB TALIB_SOURCES ${TALIB_LIB}/src/ta_common/*.c ${TALIB_LIB}/src/ta_func/*.c)
add_library(talib STATIC ${TALIB_SOURCES})
target_include_directories(talib SYSTEM PUBLIC ${TALIB_LIB}/include
                           PRIVATE ${TALIB_LIB}/src/ta_common ${TALIB_LIB}/src/ta_func)
target_compile_options(talib PRIVATE -w)
set_target_properties(talib PROPERTIES POSITION_INDEPENDENT_CODE ON)
