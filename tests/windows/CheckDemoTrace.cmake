# Runs the demo with both channels on and checks its trace: the start line
# and the header records, every record group of the four report kinds, and
# the probe's two status lines before every report. Nothing here depends on
# the figures themselves (Wine's memory counters are not Windows').
#   cmake "-DRUN=<emulator or empty>" -DDEMO=<demo program> -P CheckDemoTrace.cmake
cmake_policy(VERSION 3.16)
set(ENV{KORTRACE_ACTIVE} "ZEMAPCS,ZEMAPCSDETAILED")
unset(ENV{KORTRACE_OUTPUT})
unset(ENV{ZEMAPCS_DeactivateTracesTime})
unset(ENV{ZemalinkPCSTracker_UserLoadLimitChecked})
execute_process(COMMAND ${RUN} ${DEMO} OUTPUT_VARIABLE trace ERROR_VARIABLE errors
  RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo failed (${status}):\n${errors}")
endif()

set(failures "")
function(fail text)
  set(failures "${failures}\n  ${text}" PARENT_SCOPE)
endfunction()
# fails unless the trace holds a match of the pattern
function(expect_match pattern text)
  if(NOT trace MATCHES "${pattern}")
    set(failures "${failures}\n  ${text}" PARENT_SCOPE)
  endif()
endfunction()

# Every line is whole: a clock stamp and a channel prefix, nothing interleaved,
# no carriage return added.
string(FIND "${trace}" "\r" carriage_return)
if(NOT carriage_return EQUAL -1)
  fail("a line holds a carriage return")
endif()
string(REGEX REPLACE "\n$" "" body "${trace}")
string(REPLACE ";" "~" body "${body}")
string(REPLACE "\n" ";" lines "${body}")
list(LENGTH lines line_count)
if(line_count LESS 100)
  fail("only ${line_count} lines")
endif()
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9][0-9]:[0-9][0-9]:[0-9][0-9],ZEMAPCS(DETAILED)?:")
    fail("a line without stamp and prefix: '${line}'")
    break()
  endif()
endforeach()

# The start line: the process's creation time from the system, as UTC text
# and as seconds since 1601 (eleven digits).
set(digit "[0-9]")
expect_match(",ZEMAPCS::Time Start Process: UTC Time =20${digit}${digit}-[01]${digit}-[0-3]${digit} [0-2]${digit}:[0-5]${digit}:[0-5]${digit}, [1-9]${digit}${digit}${digit}${digit}${digit}${digit}${digit}${digit}${digit}${digit} s\n"
  "no start line with the process's creation time")

# The header records: the column names, then one record per group and kind;
# and for each kind and group a record of a report itself: the reference
# number, the mark, the caller, the figures.
expect_match(",ZEMAPCSDETAILED:Metric,Mode,Reference Index," "no column-name record")
set(groups Time ProcessPage: ProcessQuota: ProcessSet: MemoryLoad: MemoryCommit: MemorySys:
  MemoryKernel: MemoryCount:)
foreach(kind Abs: Ref: Rel: Chn:)
  foreach(group IN LISTS groups)
    expect_match(",ZEMAPCSDETAILED::${group},${kind},Reference Index[ 0-9]*,[^\n]*,Header,"
      "no ${kind} header record of ${group}")
    expect_match(",ZEMAPCSDETAILED::${group},${kind},[0-9]+,(=>|<=|[|]),Demo:[A-Za-z]+,[^\n]*,-?[0-9]+\n"
      "no ${kind} record of ${group}")
  endforeach()
endforeach()

# The probe runs before every report: one Time and one Memory line each.
string(REGEX MATCHALL ",ZEMAPCS::Time:,[^\n]*Elapsed=[0-9]+ s" probe_times "${trace}")
string(REGEX MATCHALL ",ZEMAPCS::Memory:,[^\n]*Load=[0-9]+%" probe_memory "${trace}")
string(REGEX MATCHALL ",ZEMAPCSDETAILED::Time,(Abs|Ref|Rel|Chn):,[0-9]+," reports "${trace}")
list(LENGTH probe_times time_count)
list(LENGTH probe_memory memory_count)
list(LENGTH reports report_count)
if(time_count EQUAL 0 OR NOT time_count EQUAL report_count OR NOT memory_count EQUAL report_count)
  fail("${time_count} probe time lines and ${memory_count} memory lines for ${report_count} reports")
endif()

if(failures)
  message(FATAL_ERROR "the demo's trace is not as expected:${failures}\n--- trace ---\n${trace}")
endif()
message(STATUS "demo: ${line_count} lines, ${report_count} reports")
