# trivela_pch(TARGET): the target compiles with the precompiled header of
# comun (nlohmann/json and the standard headers around it) instead of parsing
# them again. Its flags must match comun's (-O2, C++20).
function(trivela_pch objetivo)
  target_precompile_headers(${objetivo} REUSE_FROM comun)
endfunction()

# The precompiled header of every test program: GoogleTest and nlohmann/json,
# built once at the tests' optimisation level.
function(trivela_pch_pruebas)
  if(TARGET pch_pruebas)
    return()
  endif()
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/pch_pruebas.cpp)
    file(WRITE ${CMAKE_BINARY_DIR}/pch_pruebas.cpp "// The test programs' precompiled header.\n")
  endif()
  add_library(pch_pruebas OBJECT ${CMAKE_BINARY_DIR}/pch_pruebas.cpp)
  target_link_libraries(pch_pruebas PRIVATE nlohmann_json::nlohmann_json GTest::gtest)
  target_compile_options(pch_pruebas PRIVATE -Wall -Wextra $<$<CONFIG:Release,RelWithDebInfo>:-O0>)
  target_precompile_headers(pch_pruebas PRIVATE <gtest/gtest.h> <nlohmann/json.hpp> <filesystem> <map> <memory>
                            <string> <vector>)
endfunction()

# trivela_modulo(NAME [DEPENDS lib...] [TEST_DEPENDS lib...])
# One static library per module directory from its *.cpp files (at the top of
# the directory and in its sub-folders, tests/ excepted), and, when the
# directory has tests/ (sub-folders included), one GoogleTest program
# test_NAME registered with CTest. Libraries reuse comun's precompiled header;
# test programs reuse one of GoogleTest and are built without optimisation:
# only the module's own code needs speed.
function(trivela_modulo nombre)
  cmake_parse_arguments(M "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE fuentes CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER fuentes EXCLUDE REGEX "^${dir}/tests/")
  if(fuentes)
    add_library(${nombre} STATIC ${fuentes})
    target_include_directories(${nombre} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${nombre} PRIVATE -Wall -Wextra)
    target_link_libraries(${nombre} PUBLIC ${M_DEPENDS})
    if(NOT nombre STREQUAL "comun")
      trivela_pch(${nombre})
    endif()
  else()
    # A module with headers only so far.
    add_library(${nombre} INTERFACE)
    target_include_directories(${nombre} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${nombre} INTERFACE ${M_DEPENDS})
  endif()
  file(GLOB_RECURSE pruebas CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(pruebas)
    add_executable(test_${nombre} ${pruebas})
    target_compile_options(test_${nombre} PRIVATE -Wall -Wextra $<$<CONFIG:Release,RelWithDebInfo>:-O0>)
    target_link_libraries(test_${nombre} PRIVATE ${nombre} ${M_TEST_DEPENDS} GTest::gtest GTest::gtest_main)
    trivela_pch_pruebas()
    target_precompile_headers(test_${nombre} REUSE_FROM pch_pruebas)
    # TRIVELA_SOLO_LOCAL=1: no test (nor a task it starts) fetches from a host
    # that is not the loopback address.
    gtest_discover_tests(test_${nombre} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "TRIVELA_EXE=$<TARGET_FILE:trivela_pruebas>"
                                    ENVIRONMENT_MODIFICATION "TRIVELA_SOLO_LOCAL=set:1")
    # The tests run tasks through the test-only launcher (real tasks plus fake ones).
    add_dependencies(test_${nombre} trivela_pruebas)
  endif()
endfunction()
