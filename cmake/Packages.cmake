# Debian packages from the install components (cpack -G DEB in the build
# folder):
#   libzemacommon1     the shared library (libZEMACommon.so.1, its SONAME)
#   libzemacommon-dev  headers, the libZEMACommon.so link name, the CMake
#                      package, ZEMACommon.pc and zemapcs-report
# The dependencies on the C and C++ runtimes come from dpkg-shlibdeps, and the
# runtime package carries a shlibs file, so packages built against it depend
# on it in turn.
set(CPACK_GENERATOR DEB CACHE STRING "Package formats for cpack")
set(CPACK_PACKAGE_NAME libzemacommon)
set(CPACK_PACKAGE_VENDOR "ZEMACommon")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # name_version_arch.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZEMACommon maintainers <zemacommon@localhost>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzemacommon${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the runtime package holds a library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "${PROJECT_DESCRIPTION}: shared library\n The library that host components load to record the resource footprint of\n their process as trace records.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzemacommon-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libzemacommon${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "${PROJECT_DESCRIPTION}: development files\n Headers, the CMake package and the pkg-config file for building hosts\n against ZEMACommon, and zemapcs-report, which renders traces as text, CSV\n and HTML.")

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "Shared library")
cpack_add_component(dev DISPLAY_NAME "Development files" DEPENDS runtime)
