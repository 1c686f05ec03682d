# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the RPM
# package also holds the licence texts, in the folder its distributions keep
# them in; the Debian package has them in its copyright file.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/TuvoRpmLicenses.cmake)
endif()
