# Builds and runs the consumer host in one of three ways (MODE): against a
# fresh install through find_package or pkg-config, or with the library's
# source tree added as a subdirectory.
cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(common -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")

if(MODE STREQUAL "add_subdirectory")
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build ${common}
    -DCONSUMER_MODE=add_subdirectory -DZEMACOMMON_SOURCE_DIR=${SOURCE_DIR})
else()
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  if(NOT EXISTS ${prefix}/include/ZEMACommon/ZEMACommon.h)
    message(FATAL_ERROR "the public header is not installed")
  endif()
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build ${common}
    -DCONSUMER_MODE=${MODE} -DCMAKE_PREFIX_PATH=${prefix})
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

# Below C++17 the header says what it needs, rather than failing inside the
# standard library.
if(MODE STREQUAL "pkg_config")
  execute_process(COMMAND ${CXX_COMPILER} -std=c++14 -fsyntax-only -I${prefix}/include
                          ${CONSUMER_DIR}/main.cpp
    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
  if(result EQUAL 0 OR NOT err MATCHES "ZEMACommon needs C\\+\\+17")
    message(FATAL_ERROR "-std=c++14 should stop at the header's own message:\n${err}")
  endif()
endif()

set(ENV{KORTRACE_ACTIVE} "ZEMAPCSDETAILED")
set(ENV{ZEMAPCS_DeactivateTracesTime} "1")
run(${WORK_DIR}/build/consumer)
foreach(expected "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Consumer:main,installed,"
                 "ZEMAPCSDETAILED::ProcessSet:,Chn:,,<=,Consumer:main,scope," "consumer marker 1"
                 "consumer text installed host! 15 dropped 0")
  string(FIND "${last_output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the consumer's output lacks '${expected}':\n${last_output}")
  endif()
endforeach()
