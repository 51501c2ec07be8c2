# Builds and runs the consumer host in one of three ways (MODE): against a
# fresh install through find_package or pkg-config, or with the library's
# source tree added as a subdirectory.
cmake_minimum_required(VERSION 3.16)
include(${CMAKE_CURRENT_LIST_DIR}/ConsumerSteps.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

if(MODE STREQUAL "add_subdirectory")
  build_and_run_consumer(add_subdirectory ${WORK_DIR}/build -DZEMACOMMON_SOURCE_DIR=${SOURCE_DIR})
else()
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  if(NOT EXISTS ${prefix}/include/ZEMACommon/ZEMACommon.h)
    message(FATAL_ERROR "the public header is not installed")
  endif()
  build_and_run_consumer(${MODE} ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix})
  if(MODE STREQUAL "pkg_config")
    check_cxx14_message(${prefix}/include)
  endif()
endif()
