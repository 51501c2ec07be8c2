# Compares the names a DLL exports with the expected list.
#   cmake -DOBJDUMP=... -DDLL=... -DEXPECTED=... -P CheckExports.cmake
# EXPECTED holds one (mangled) name a line; blank lines and lines starting
# with "#" are ignored.
cmake_policy(VERSION 3.16)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${status}")
endif()

# The export directory's name table: "[Ordinal/Name Pointer] Table", then one
# "\t[   n] name" line per name.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${start} -1 table)
string(REPLACE "\n" ";" table_lines "${table}")
list(REMOVE_AT table_lines 0)
set(actual)
foreach(line IN LISTS table_lines)
  if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND actual "${CMAKE_MATCH_1}")
  else()
    break()
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected_lines)
set(expected)
foreach(line IN LISTS expected_lines)
  string(STRIP "${line}" line)
  if(line AND NOT line MATCHES "^#")
    list(APPEND expected "${line}")
  endif()
endforeach()

set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
list(LENGTH actual actual_count)
list(LENGTH expected expected_count)
if(extra OR missing)
  list(JOIN extra "\n  " extra_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR "exports of ${DLL} differ from ${EXPECTED}\n"
    "exported but not expected:\n  ${extra_text}\nexpected but not exported:\n  ${missing_text}")
endif()
if(NOT actual_count EQUAL expected_count)
  message(FATAL_ERROR "${DLL} exports ${actual_count} names, expected ${expected_count}")
endif()
message(STATUS "${DLL}: the ${actual_count} expected exports, nothing else")
