# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each component's description starts with its own summary line; the
  # project-wide summary would be put in front of both.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
