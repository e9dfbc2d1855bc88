# Run by CPack between staging and packing (CPACK_PRE_BUILD_SCRIPTS): gives
# each component's tree what a Debian package needs beyond the installed
# files. CPack stages component C under ${CPACK_TEMPORARY_DIRECTORY}/C.
find_program(gzip_program gzip REQUIRED)

# Debian compresses manual pages with gzip -9n (no name, no time stamp, so
# that the package is reproducible); a link to a page becomes a link to the
# compressed page.
function(compress_manual_pages root)
  file(GLOB_RECURSE pages LIST_DIRECTORIES false "${root}/share/man/*")
  foreach(page IN LISTS pages)
    if(page MATCHES "\\.gz$")
      continue()
    endif()
    if(IS_SYMLINK "${page}")
      file(READ_SYMLINK "${page}" target)
      file(REMOVE "${page}")
      file(CREATE_LINK "${target}.gz" "${page}.gz" SYMBOLIC)
    else()
      execute_process(COMMAND ${gzip_program} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endfunction()

# What dh_strip does: debugging sections and compiler notes go; a static
# library stays usable for linking and its archive deterministic.
function(strip_binaries root)
  file(GLOB_RECURSE archives LIST_DIRECTORIES false "${root}/lib/*.a")
  foreach(archive IN LISTS archives)
    execute_process(
      COMMAND ${CPACK_QUADRANTIAL_STRIP} --strip-debug --remove-section=.comment
              --remove-section=.note --enable-deterministic-archives "${archive}"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(GLOB programs LIST_DIRECTORIES false "${root}/bin/*")
  file(GLOB_RECURSE shared_libraries LIST_DIRECTORIES false "${root}/lib/*.so*")
  foreach(binary IN LISTS programs shared_libraries)
    if(IS_SYMLINK "${binary}")
      continue()
    endif()
    file(READ "${binary}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(
        COMMAND ${CPACK_QUADRANTIAL_STRIP} --strip-unneeded --remove-section=.comment
                --remove-section=.note "${binary}"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
endfunction()

# /usr/share/doc/<package>/copyright and changelog.gz (the name of the
# changelog of a native package).
function(add_package_documents root package)
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(CHMOD "${root}/share" "${root}/share/doc" "${doc}" DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  configure_file("${CPACK_QUADRANTIAL_PACKAGING_DIR}/copyright" "${doc}/copyright" COPYONLY)
  execute_process(COMMAND ${gzip_program} -9nc "${CPACK_QUADRANTIAL_PACKAGING_DIR}/changelog"
                  OUTPUT_FILE "${doc}/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" PERMISSIONS
       OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

foreach(entry IN LISTS CPACK_QUADRANTIAL_COMPONENT_PACKAGES)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    continue()
  endif()
  compress_manual_pages("${root}")
  strip_binaries("${root}")
  add_package_documents("${root}" "${package}")
endforeach()
