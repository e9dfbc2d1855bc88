# Installation of the engine for other projects (component development): the
# library, its headers, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

# On a multiarch system (Debian and its derivatives) libraries belong in
# lib/<triplet>, under /usr as under any other prefix; GNUInstallDirs only
# chooses that for the prefix /usr. A directory given explicitly is kept.
set(quadrantial_libdir ${CMAKE_INSTALL_LIBDIR})
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(quadrantial_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(package_dir ${quadrantial_libdir}/cmake/quadrantial)

# A shared engine's libquadrantial.so.MAJOR is what programs need at run time
# (component library); the link libquadrantial.so is for building them.
install(TARGETS quadrantial_engine EXPORT quadrantial_targets
        ARCHIVE DESTINATION ${quadrantial_libdir} COMPONENT development
        LIBRARY DESTINATION ${quadrantial_libdir} COMPONENT library
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library)
install(DIRECTORY engine/include/quadrantial DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_BINARY_DIR}/include/quadrantial/version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quadrantial COMPONENT development)

# The CMake package: find_package(quadrantial CONFIG) gives quadrantial::engine.
install(EXPORT quadrantial_targets NAMESPACE quadrantial:: FILE quadrantialTargets.cmake
        DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(cmake/quadrantialConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)

# The pkg-config file. Installed under /usr it names /usr, as the files of the
# distribution do; under any other prefix it finds the tree from its own
# place, so that one build serves every prefix (and the Debian packages).
set(pc_dir ${quadrantial_libdir}/pkgconfig)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(pc_prefix /usr)
else()
  set(pc_prefix "\${pcfiledir}")
  string(REPLACE "/" ";" pc_dir_parts "${pc_dir}")
  foreach(part IN LISTS pc_dir_parts)
    string(APPEND pc_prefix "/..")
  endforeach()
endif()
# The static library needs GMP and MPFR wherever it is linked; the shared one
# needs them only for its own link.
if(QUADRANTIAL_SHARED_LIBRARY)
  set(pc_requires "Requires.private: mpfr gmp")
else()
  set(pc_requires "Requires: mpfr gmp")
endif()
configure_file(cmake/quadrantial.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quadrantial.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quadrantial.pc DESTINATION ${pc_dir}
        COMPONENT development)
