# Fails when a file of the library includes a layer above its own. The
# layers, bottom to top:
#   base -> os -> host -> channels -> sampling -> tracker
# A file may include its own layer and those below it. Of the headers at the
# top of ZEMACommon/, the public header and the scope object's (ZEMACommon.h,
# Scope.h) declare the tracker and count as tracker; the two that every
# layer reads (Export.h, TraceTexts.h) count as base: like base, they include
# nothing of ours. An include is judged by the file it names, whether written
# from the top ("ZEMACommon/host/...") or relative to the including file's
# folder ("../host/...").
#   cmake -DSOURCE_DIR=<folder that holds ZEMACommon/> -P CheckLayers.cmake
cmake_policy(VERSION 3.16)
set(layers base os host channels sampling tracker)

# The rank of a path below ZEMACommon/ ("os/linux/Cgroup.cpp", "Export.h"),
# or -1 for a file that no layer holds.
function(layer_rank path out)
  if(path MATCHES "^([^/]+)/")
    list(FIND layers "${CMAKE_MATCH_1}" rank)
  elseif(path STREQUAL "Export.h" OR path STREQUAL "TraceTexts.h")
    set(rank 0)
  elseif(path STREQUAL "ZEMACommon.h" OR path STREQUAL "Scope.h")
    list(FIND layers tracker rank)
  else()
    set(rank -1)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# The file an include line names, as a path below ZEMACommon/, or "" when it
# names none of the library's files (the standard library's, the OS's). As
# the compiler looks: a quoted name first in the including file's folder
# (`folder`), then, like every name, in SOURCE_DIR, the folder that holds
# ZEMACommon/. So "../host/TraceAccess.h" in os/ names host/TraceAccess.h.
function(included_path line folder out)
  set(path "")
  if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
    get_filename_component(beside "${folder}/${CMAKE_MATCH_1}" ABSOLUTE)
    if(EXISTS "${beside}")
      set(path "${beside}")
    endif()
  endif()
  if(path STREQUAL "" AND line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
    get_filename_component(path "${SOURCE_DIR}/${CMAKE_MATCH_1}" ABSOLUTE)
  endif()
  string(LENGTH "${root}/" prefix)
  string(SUBSTRING "${path}/" 0 ${prefix} start)
  if(start STREQUAL "${root}/")
    string(SUBSTRING "${path}" ${prefix} -1 path)
  else()
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

if(NOT IS_DIRECTORY "${SOURCE_DIR}/ZEMACommon")
  message(FATAL_ERROR "CheckLayers: no ZEMACommon/ in '${SOURCE_DIR}'")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
set(root "${SOURCE_DIR}/ZEMACommon")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}/ZEMACommon"
  "${SOURCE_DIR}/ZEMACommon/*.h" "${SOURCE_DIR}/ZEMACommon/*.cpp")
list(SORT sources)
set(found "")
foreach(source IN LISTS sources)
  layer_rank("${source}" rank)
  if(rank EQUAL -1)
    string(APPEND found "\n  ZEMACommon/${source} lies in no layer")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/ZEMACommon/${source}" includes
    REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  get_filename_component(folder "${root}/${source}" DIRECTORY)
  foreach(line IN LISTS includes)
    included_path("${line}" "${folder}" target)
    if(target STREQUAL "")
      continue()
    endif()
    layer_rank("${target}" target_rank)
    if(target_rank GREATER rank)
      list(GET layers ${rank} own)
      list(GET layers ${target_rank} above)
      string(APPEND found
        "\n  ZEMACommon/${source} (${own}) includes ZEMACommon/${target} (${above})")
      if(NOT line MATCHES "[\"<]ZEMACommon/${target}[\">]")
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" written "${line}")
        string(APPEND found " as ${written}")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources below '${SOURCE_DIR}/ZEMACommon'")
endif()
if(found)
  message(FATAL_ERROR "Includes of a layer above the file's own "
    "(base -> os -> host -> channels -> sampling -> tracker):${found}")
endif()
message(STATUS "CheckLayers: ${count} files, every include points down or sideways")
