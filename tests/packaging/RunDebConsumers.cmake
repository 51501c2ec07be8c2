# Builds the Debian packages with cpack, checks their names, contents,
# dependencies and SONAME, unpacks them with dpkg -x into a scratch root (never
# installing them on the machine), and builds and runs the consumer host
# against that root through find_package and through pkg-config, and the
# -dev package's zemapcs-report on its trace.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/root)
set(runtime_name libzemacommon${VERSION_MAJOR})
set(dev_name libzemacommon-dev)

run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
file(GLOB runtime_deb ${WORK_DIR}/packages/${runtime_name}_${VERSION}_*.deb)
file(GLOB dev_deb ${WORK_DIR}/packages/${dev_name}_${VERSION}_*.deb)
if(NOT runtime_deb OR NOT dev_deb)
  file(GLOB made ${WORK_DIR}/packages/*.deb)
  message(FATAL_ERROR "expected ${runtime_name}_${VERSION}_<arch>.deb and ${dev_name}_${VERSION}_<arch>.deb, "
                      "cpack made: ${made}")
endif()

# Fails unless `text` holds each of the further arguments.
function(expect_in what text)
  foreach(expected IN LISTS ARGN)
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what} lacks '${expected}':\n${text}")
    endif()
  endforeach()
endfunction()
function(expect_not_in what text)
  foreach(unexpected IN LISTS ARGN)
    string(FIND "${text}" "${unexpected}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${what} holds '${unexpected}':\n${text}")
    endif()
  endforeach()
endfunction()

run(${DPKG_DEB} --field ${runtime_deb} Package Section Depends)
expect_in("${runtime_name}'s control" "${last_output}" "Package: ${runtime_name}" "Section: libs"
  "libc6" "libstdc++6")
run(${DPKG_DEB} --info ${runtime_deb} shlibs)
expect_in("${runtime_name}'s shlibs" "${last_output}"
  "libZEMACommon ${VERSION_MAJOR} ${runtime_name} (>= ${VERSION})")
run(${DPKG_DEB} --field ${dev_deb} Package Section Depends)
expect_in("${dev_name}'s control" "${last_output}" "Package: ${dev_name}" "Section: libdevel"
  "${runtime_name} (= ${VERSION})")

run(${DPKG_DEB} --contents ${runtime_deb})
expect_in("${runtime_name}" "${last_output}" "/lib/libZEMACommon.so.${VERSION_MAJOR} ->"
  "/lib/libZEMACommon.so.${VERSION}")
expect_not_in("${runtime_name}" "${last_output}" "/include/" "/lib/libZEMACommon.so " "/bin/"
  "pkgconfig" "/cmake/")
run(${DPKG_DEB} --contents ${dev_deb})
expect_in("${dev_name}" "${last_output}" "/include/ZEMACommon/ZEMACommon.h"
  "/include/ZEMACommon/Scope.h" "/lib/libZEMACommon.so -> libZEMACommon.so.${VERSION_MAJOR}"
  "/lib/cmake/ZEMACommon/ZEMACommonConfig.cmake" "/lib/pkgconfig/ZEMACommon.pc"
  "/bin/zemapcs-report" "/share/man/man1/zemapcs-report.1")
expect_not_in("${dev_name}" "${last_output}" "libZEMACommon.so.${VERSION}")

run(${DPKG} -x ${runtime_deb} ${root})
run(${DPKG} -x ${dev_deb} ${root})
file(GLOB_RECURSE library ${root}/*/libZEMACommon.so.${VERSION})
run(${OBJDUMP} -p ${library})
expect_in("the library's dynamic section" "${last_output}" "SONAME               libZEMACommon.so.${VERSION_MAJOR}")

build_and_run_consumer(find_package ${WORK_DIR}/find_package -DCMAKE_PREFIX_PATH=${root}/usr)
# The .pc file names /usr, where the package installs: the unpacked root
# stands in for it as pkg-config's sysroot.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
build_and_run_consumer(pkg_config ${WORK_DIR}/pkg_config -DCMAKE_PREFIX_PATH=${root}/usr)
unset(ENV{PKG_CONFIG_SYSROOT_DIR})
file(WRITE ${WORK_DIR}/trace.txt "${consumer_output}")
run(${root}/usr/bin/zemapcs-report ${WORK_DIR}/trace.txt)
if(NOT last_output MATCHES "Records +27 \\(Abs 9, Chn 18,")
  message(FATAL_ERROR "zemapcs-report's summary of the consumer's trace lacks its 27 records:\n${last_output}")
endif()
