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

# The real services a test can run inside (tests/support/): each is a
# wrapper that starts the service, exports where it is, runs the test's
# command and stops the service. They nest, so a test can have several.
#   SECRET_SERVICE  secret_service_env.sh: private D-Bus session with an
#                   unlocked gnome-keyring (libsecret works as usual)
#   PAM             pam_env.py: pam_wrapper, service "vendrel" over pam_matrix;
#                   VN_PAM_USER, VN_PAM_PASSWORD_FILE, VN_PAM_WRONG_FILE
#   WEBDAV          webdav_server.py run: Apache mod_dav_fs with basic auth;
#                   VN_WEBDAV_URL, VN_WEBDAV_USER, VN_WEBDAV_PASSWORD_FILE, VN_WEBDAV_ROOT
#   HTTPS           https_server.py run: HTTPS with a CA made for the run;
#                   VN_HTTPS_URL, VN_HTTPS_CA, VN_HTTPS_ROOT
#   XVFB            xvfb_session.py run: an X server of its own; DISPLAY
#   SSHD            sshd_env.py run: OpenSSH sshd on loopback with a login key;
#                   VN_SSHD_HOST, VN_SSHD_PORT, VN_SSHD_USER, VN_SSHD_KEY, VN_SSHD_KNOWN_HOSTS
set(VENDREL_TEST_SUPPORT ${PROJECT_SOURCE_DIR}/tests/support)
set(VENDREL_FIXTURE_SECRET_SERVICE ${VENDREL_TEST_SUPPORT}/secret_service_env.sh)
set(VENDREL_FIXTURE_PAM /usr/bin/python3 ${VENDREL_TEST_SUPPORT}/pam_env.py)
set(VENDREL_FIXTURE_WEBDAV /usr/bin/python3 ${VENDREL_TEST_SUPPORT}/webdav_server.py run --)
set(VENDREL_FIXTURE_HTTPS /usr/bin/python3 ${VENDREL_TEST_SUPPORT}/https_server.py run --)
set(VENDREL_FIXTURE_XVFB /usr/bin/python3 ${VENDREL_TEST_SUPPORT}/xvfb_session.py run --)
set(VENDREL_FIXTURE_SSHD /usr/bin/python3 ${VENDREL_TEST_SUPPORT}/sshd_env.py run --)
set(VENDREL_FIXTURE_NAMES SECRET_SERVICE PAM WEBDAV HTTPS XVFB SSHD)

# vendrel_fixture_command(var FIXTURE...): the command prefix that runs a
# command inside those fixtures, for tests that are not vendrel_app_test
# binaries (scripts, C programs).
function(vendrel_fixture_command var)
  set(cmd)
  foreach(f IN LISTS ARGN)
    if(NOT DEFINED VENDREL_FIXTURE_${f})
      message(FATAL_ERROR "unknown test fixture ${f}")
    endif()
    list(APPEND cmd ${VENDREL_FIXTURE_${f}})
  endforeach()
  set(${var} ${cmd} PARENT_SCOPE)
endfunction()

# vendrel_test_environment(test [SCREEN]): the private HOME and XDG folders
# under the build's test-state/<test>/, VN_TEST_STATE, VENDREL_HELPER_DIR
# (the build's bin/), and the offscreen platform unless SCREEN (the test
# runs under XVFB); the test joins the secrets scan's fixture. Under ASan,
# the leak check skips OpenSSL's per-thread state (tests/support/lsan.supp).
function(vendrel_test_environment test)
  cmake_parse_arguments(E "SCREEN" "" "" ${ARGN})
  set(state ${CMAKE_BINARY_DIR}/test-state/${test})
  set(env "VN_TEST_STATE=${state};HOME=${state}/home;XDG_CONFIG_HOME=${state}/config;XDG_DATA_HOME=${state}/data;XDG_CACHE_HOME=${state}/cache;XDG_STATE_HOME=${state}/state;XDG_RUNTIME_DIR=${state}/runtime;VENDREL_HELPER_DIR=${CMAKE_BINARY_DIR}/bin")
  if(NOT E_SCREEN)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(VENDREL_SANITIZE)
    list(APPEND env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0)
  endif()
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${env})
  # Runs after the state root is emptied at the start of a run, and the
  # secrets scan reads what it left.
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED vendrel_test_state)
endfunction()

# vendrel_app_test(name SOURCES... LIBS... [WIDGETS] [LABEL l] [FIXTURE...]):
# a GoogleTest binary for application code. Its main() makes a
# QCoreApplication, or a QApplication (offscreen) with WIDGETS, and the
# private test folders before the tests run. FIXTURE is any of
# VENDREL_FIXTURE_NAMES (above): the binary runs inside those services.
# Tests with a fixture are labelled "integration" unless LABEL says.
function(vendrel_app_test name)
  cmake_parse_arguments(T "WIDGETS;${VENDREL_FIXTURE_NAMES}" "LABEL" "SOURCES;LIBS" ${ARGN})
  set(fixtures)
  foreach(f IN LISTS VENDREL_FIXTURE_NAMES)
    if(T_${f})
      list(APPEND fixtures ${f})
    endif()
  endforeach()
  if(NOT T_LABEL)
    set(T_LABEL unit)
    if(fixtures)
      set(T_LABEL integration)
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_WIDGETS)
    target_link_libraries(${name} PRIVATE vendrel_app_test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE vendrel_app_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test GTest::gtest GTest::gmock)
  vendrel_fixture_command(prefix ${fixtures})
  add_test(NAME ${name} COMMAND ${prefix} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT 600)
  if(T_XVFB)
    vendrel_test_environment(${name} SCREEN)
  else()
    vendrel_test_environment(${name})
  endif()
endfunction()
