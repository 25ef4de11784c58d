# Helpers for the application's targets (core/ and app/).

# vendrel_app_library(name SOURCES... LIBS...): one static library per folder
# of core/ or app/. Includes are spelled from the project root:
# "core/base/xdg_paths.h", "app/terminal/terminal_widget.h".
function(vendrel_app_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  # The application's Qt code asks for no implicit string conversions.
  target_compile_definitions(${name} PUBLIC QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII
                             QT_NO_URL_CAST_FROM_STRING)
endfunction()

# vendrel_app_test(name SOURCES... LIBS... [WIDGETS] [LABEL l]): a GoogleTest
# binary for application code. Its main() makes a QCoreApplication, or a
# QApplication on the offscreen platform with WIDGETS, before the tests run.
# Every test gets a private HOME and XDG folders under the build's
# test-state/<name>/ so that nothing of the user's is read or written.
function(vendrel_app_test name)
  cmake_parse_arguments(T "WIDGETS" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_WIDGETS)
    target_link_libraries(${name} PRIVATE vendrel_app_test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE vendrel_app_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(state ${CMAKE_BINARY_DIR}/test-state/${name})
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VN_TEST_STATE=${state};HOME=${state}/home;XDG_CONFIG_HOME=${state}/config;XDG_DATA_HOME=${state}/data;XDG_CACHE_HOME=${state}/cache;XDG_STATE_HOME=${state}/state;XDG_RUNTIME_DIR=${state}/runtime;VENDREL_HELPER_DIR=${CMAKE_BINARY_DIR}/bin"
    # The state root is emptied before a run and scanned for secrets after
    # it: a test writing there must run between the two.
    FIXTURES_REQUIRED vendrel_test_state)
endfunction()
