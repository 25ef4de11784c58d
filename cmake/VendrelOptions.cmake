# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic)
if(VENDREL_WERROR)
  add_compile_options(-Werror)
endif()
if(VENDREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VENDREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VENDREL_FUZZ needs clang")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link the
  # libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vendrel_unit_test(name SOURCES... LIBS... [LABEL l] [NO_TEST_HOOKS]): one
# GoogleTest binary labelled "unit", registered with CTest. NO_TEST_HOOKS
# leaves out the test binaries' fatal-error hooks, for a test that links a
# program's own.
function(vendrel_unit_test name)
  cmake_parse_arguments(T "NO_TEST_HOOKS" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(NOT T_NO_TEST_HOOKS)
    target_link_libraries(${name} PRIVATE vendrel_test_support)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
endfunction()
