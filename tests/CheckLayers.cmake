# Fails when a file of the library includes a layer above its own. The
# layers, bottom to top:
#   base -> os -> host -> channels -> sampling -> tracker
# A file may include its own layer and those below it. Of the headers at the
# top of ZEMACommon/, the public header and the scope object's (ZEMACommon.h,
# Scope.h) declare the tracker and count as tracker; the two that every
# layer reads (Export.h, TraceTexts.h) count as base: like base, they include
# nothing of ours.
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

if(NOT IS_DIRECTORY "${SOURCE_DIR}/ZEMACommon")
  message(FATAL_ERROR "CheckLayers: no ZEMACommon/ in '${SOURCE_DIR}'")
endif()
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
    REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ZEMACommon/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]ZEMACommon/([^\">]+)[\">].*$" "\\1"
      target "${line}")
    layer_rank("${target}" target_rank)
    if(target_rank GREATER rank)
      list(GET layers ${rank} own)
      list(GET layers ${target_rank} above)
      string(APPEND found
        "\n  ZEMACommon/${source} (${own}) includes ZEMACommon/${target} (${above})")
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
