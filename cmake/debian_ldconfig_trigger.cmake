# Run by CPack on the finished packages (CPACK_POST_BUILD_SCRIPTS) when the
# engine is a shared library: the library package asks for ldconfig through
# the dpkg trigger, as Debian packages do, rather than through the
# maintainer scripts that CPack writes for it.
find_program(dpkg_deb_program dpkg-deb REQUIRED)

foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name "${package_file}" NAME)
  if(NOT file_name MATCHES "^${CPACK_QUADRANTIAL_LIBRARY_PACKAGE}_.*\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-trigger/${CPACK_QUADRANTIAL_LIBRARY_PACKAGE}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}")
  execute_process(COMMAND ${dpkg_deb_program} --raw-extract "${package_file}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  file(CHMOD "${tree}/DEBIAN/triggers" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${dpkg_deb_program} --root-owner-group -Zxz --build "${tree}"
                          "${package_file}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
