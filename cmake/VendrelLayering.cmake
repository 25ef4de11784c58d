# The architecture's two hard lines, checked by the layering_check test:
# core/ links no QtGui or QtWidgets (nor any app/ target), and the helpers
# link nothing of Qt or GLib. At the end of configuration every such
# target's whole link closure is written to build/layering/*.txt; the test
# reads those, the helpers' ELF dependencies and the sources' includes.

function(_vendrel_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vendrel_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every item `target` links, directly or through the project's own targets
# (imported targets are listed, not entered).
function(_vendrel_link_closure target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported)
        foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
          get_target_property(libs ${item} ${prop})
          if(libs)
            list(APPEND queue ${libs})
          endif()
        endforeach()
      endif()
    endif()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vendrel_write_layering)
  set(dir ${CMAKE_BINARY_DIR}/layering)
  set(core_text "")
  if(EXISTS ${PROJECT_SOURCE_DIR}/core AND VENDREL_APP)
    _vendrel_targets_below(${PROJECT_SOURCE_DIR}/core targets)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(src ${t} SOURCE_DIR)
      # Tests may use anything; the libraries may not.
      if(type MATCHES "LIBRARY" AND NOT src MATCHES "/tests$")
        _vendrel_link_closure(${t} links)
        string(APPEND core_text "${t}: ${links}\n")
      endif()
    endforeach()
  endif()
  file(WRITE ${dir}/core.txt "${core_text}")
  set(helper_text "")
  foreach(t vendrel-session vendrel-keygen)
    if(TARGET ${t})
      _vendrel_link_closure(${t} links)
      string(APPEND helper_text "${t}: ${links}\n")
    endif()
  endforeach()
  file(WRITE ${dir}/helpers.txt "${helper_text}")
endfunction()

if(VENDREL_TESTS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vendrel_write_layering)
  set(_qt_headers "")
  if(VENDREL_APP)
    set(_qt_headers ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS})
  endif()
  add_test(NAME layering_check
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/support/layering_check.py check
            --source ${PROJECT_SOURCE_DIR} --layering ${CMAKE_BINARY_DIR}/layering
            --bin ${CMAKE_BINARY_DIR}/bin --qt-headers "${_qt_headers}")
  set_tests_properties(layering_check PROPERTIES LABELS unit TIMEOUT 120)
  add_test(NAME layering_check_selftest
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/support/layering_check.py selftest
            --qt-headers "${_qt_headers}")
  set_tests_properties(layering_check_selftest PROPERTIES LABELS unit TIMEOUT 120)
endif()
