# Debian packages, one per install component, as Debian splits a tool and its
# library (cpack -G DEB in the build folder):
#   quadrantial         the programs and their manual pages (component tool)
#   libquadrantial-dev  the static library, its headers, the CMake package and
#                       the pkg-config file (component development)
# Either installs without the other. packaging/check_packages.sh builds them
# with the distribution's hardening flags and checks them with lintian.
set(CPACK_PACKAGE_NAME quadrantial)
set(CPACK_PACKAGE_VENDOR "quadrantial developers")
set(CPACK_PACKAGE_CONTACT "quadrantial developers <developers@quadrantial.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE quadrantial)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The first line of each package's description is its own summary.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generator_options.cmake)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quadrantial)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION math)
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "Fisher's exact test on 2x2 tables, computed exactly
quadrantial is a console calculator for Fisher's exact test on a 2x2
contingency table. Given the four counts of a table it prints the point
probability of the observed table, or the lower-tail, upper-tail or
two-tailed P-value, and a clear error for an impossible table.

Every probability is computed from exact prime factorisations of the
factorials involved, ties between tables are decided exactly, and every
build gives the same bits. It is one small, fast process, meant for the
command line and for scripts in pipelines.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquadrantial-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libgmp-dev, libmpfr-dev")

# A shared engine (QUADRANTIAL_SHARED_LIBRARY) adds the run-time library
# package libquadrantialMAJOR, which the other two then depend on.
if(QUADRANTIAL_SHARED_LIBRARY)
  set(library_package libquadrantial${PROJECT_VERSION_MAJOR})
  list(APPEND CPACK_COMPONENTS_ALL library)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${library_package})
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
      "Fisher's exact test on 2x2 tables, computed exactly (shared library)
The quadrantial engine computes Fisher's exact test on a 2x2 contingency
table from exact prime factorisations.

This package contains the shared library that programs built against the
engine use at run time.")
  string(PREPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
         "${library_package} (= ${PROJECT_VERSION}), ")
  # dpkg-shlibdeps finds the library in the build tree; the dependency on its
  # package is stated here.
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${library_package} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/engine)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_ldconfig_trigger.cmake)
  set(CPACK_QUADRANTIAL_LIBRARY_PACKAGE ${library_package})
endif()
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Fisher's exact test on 2x2 tables, computed exactly (development files)
The quadrantial engine computes Fisher's exact test on a 2x2 contingency
table from exact prime factorisations: the classic P-values of tables up to
a grand total of 99999 as doubles that are the same on every build, and an
accurate interface for tables of any four 32-bit counts whose probabilities
never underflow.

This package contains the static library, the C++ headers (usable from
C++17 on), the CMake package (find_package(quadrantial), target
quadrantial::engine) and the pkg-config file quadrantial.pc.")

# What Debian asks of every package beyond the installed files: the copyright
# file and the changelog in /usr/share/doc/<package>, compressed manual pages
# and binaries without debugging sections. They are added to the staging tree
# only, so that cmake --install stays a plain installation. The packages are
# native (versioned as the project, without a Debian revision): the project
# makes them itself.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_package_files.cmake)
set(CPACK_QUADRANTIAL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(CPACK_QUADRANTIAL_STRIP ${CMAKE_STRIP})
set(CPACK_QUADRANTIAL_COMPONENT_PACKAGES
    "tool=${CPACK_DEBIAN_TOOL_PACKAGE_NAME};development=${CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME}")
if(QUADRANTIAL_SHARED_LIBRARY)
  list(APPEND CPACK_QUADRANTIAL_COMPONENT_PACKAGES "library=${library_package}")
endif()

include(CPack)
