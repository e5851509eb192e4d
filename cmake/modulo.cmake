# trivela_modulo(NAME [DEPENDS lib...] [TEST_DEPENDS lib...])
# One static library per module directory from its *.cpp files (at the top of
# the directory and in its sub-folders, tests/ excepted), and, when the
# directory has tests/ (sub-folders included), one GoogleTest program
# test_NAME registered with CTest. The test program precompiles GoogleTest and
# is built without optimisation: only the module's own code needs speed.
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
  else()
    # A module with headers only so far.
    add_library(${nombre} INTERFACE)
    target_include_directories(${nombre} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${nombre} INTERFACE ${M_DEPENDS})
  endif()
  file(GLOB_RECURSE pruebas CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(pruebas)
    add_executable(test_${nombre} ${pruebas})
    target_compile_options(test_${nombre} PRIVATE -Wall -Wextra $<$<CONFIG:Release>:-O0>)
    target_link_libraries(test_${nombre} PRIVATE ${nombre} ${M_TEST_DEPENDS} GTest::gtest GTest::gtest_main)
    target_precompile_headers(test_${nombre} PRIVATE <gtest/gtest.h>)
    gtest_discover_tests(test_${nombre} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "TRIVELA_EXE=$<TARGET_FILE:trivela_pruebas>")
    # The tests run tasks through the test-only launcher (real tasks plus fake ones).
    add_dependencies(test_${nombre} trivela_pruebas)
  endif()
endfunction()
