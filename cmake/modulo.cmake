# trivela_modulo(NAME [DEPENDS lib...])
# One static library per module directory from its *.cpp files, and, when the
# directory has tests/, one GoogleTest program test_NAME registered with CTest.
function(trivela_modulo nombre)
  cmake_parse_arguments(M "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB fuentes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
  file(GLOB pruebas CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(pruebas)
    add_executable(test_${nombre} ${pruebas})
    target_compile_options(test_${nombre} PRIVATE -Wall -Wextra)
    target_link_libraries(test_${nombre} PRIVATE ${nombre} ${M_TEST_DEPENDS} GTest::gtest GTest::gtest_main)
    # TRIVELA_SOLO_LOCAL=1: no test (nor a task it starts) fetches from a host
    # that is not the loopback address.
    gtest_discover_tests(test_${nombre} DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT "TRIVELA_EXE=$<TARGET_FILE:trivela_pruebas>"
                                    ENVIRONMENT_MODIFICATION "TRIVELA_SOLO_LOCAL=set:1")
    # The tests run tasks through the test-only launcher (real tasks plus fake ones).
    add_dependencies(test_${nombre} trivela_pruebas)
  endif()
endfunction()
