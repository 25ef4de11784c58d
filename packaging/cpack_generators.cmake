# Per-generator settings, read by cpack for each generator it runs.
if(CPACK_GENERATOR STREQUAL "TXZ")
  # A tree the user unpacks anywhere and that updates itself in place.
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_SET_DESTDIR OFF)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME "Vendrel-latest-linux-x86_64")
endif()
