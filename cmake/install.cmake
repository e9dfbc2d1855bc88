# Installation of the engine as a CMake package (component development).
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quadrantial)

install(TARGETS quadrantial_engine EXPORT quadrantial_targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(DIRECTORY engine/include/quadrantial DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(EXPORT quadrantial_targets NAMESPACE quadrantial:: FILE quadrantialTargets.cmake
        DESTINATION ${package_dir} COMPONENT development)
configure_package_config_file(cmake/quadrantialConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/quadrantialConfigVersion.cmake
        DESTINATION ${package_dir} COMPONENT development)
