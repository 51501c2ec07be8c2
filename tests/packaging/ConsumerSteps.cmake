# Steps shared by the consumer tests: running a command that must succeed,
# and building and running the consumer host against a prefix.

# Runs the command; fails with its output unless it exits 0. Its standard
# output is left in `last_output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# Configures, builds and runs the consumer in `work_dir` with `mode`
# (find_package, pkg_config or add_subdirectory) and the extra configure
# arguments, then checks its trace. Leaves the trace in `consumer_output`.
function(build_and_run_consumer mode work_dir)
  run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work_dir} -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}"
    -DCONSUMER_MODE=${mode} ${ARGN})
  run(${CMAKE_COMMAND} --build ${work_dir} --target consumer)
  set(ENV{KORTRACE_ACTIVE} "ZEMAPCSDETAILED")
  set(ENV{ZEMAPCS_DeactivateTracesTime} "1")
  run(${work_dir}/consumer)
  foreach(expected "ZEMAPCSDETAILED::ProcessSet:,Abs:,0,|,Consumer:main,installed,"
                   "ZEMAPCSDETAILED::ProcessSet:,Chn:,,<=,Consumer:main,scope," "consumer marker 1"
                   "consumer text installed host! 15 dropped 0")
    string(FIND "${last_output}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the consumer's output (${mode}) lacks '${expected}':\n${last_output}")
    endif()
  endforeach()
  set(consumer_output "${last_output}" PARENT_SCOPE)
endfunction()

# Below C++17 the header says what it needs, rather than failing inside the
# standard library.
function(check_cxx14_message include_dir)
  execute_process(COMMAND ${CXX_COMPILER} -std=c++14 -fsyntax-only -I${include_dir}
                          ${CONSUMER_DIR}/main.cpp
    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
  if(result EQUAL 0 OR NOT err MATCHES "ZEMACommon needs C\\+\\+17")
    message(FATAL_ERROR "-std=c++14 should stop at the header's own message:\n${err}")
  endif()
endfunction()
