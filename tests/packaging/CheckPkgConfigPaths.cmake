# Installs into a temporary prefix spelt with "..", "//" and a trailing "/"
# and checks what pkg-config reads of ZEMACommon.pc: libdir and includedir
# are the prefix's own folders, plainly spelt, and they exist.
# -DBUILD_DIR= -DWORK_DIR= -DPKG_CONFIG=
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/x)
set(prefix "${WORK_DIR}/x/..//prefix/")
set(plain "${WORK_DIR}/prefix")
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install into ${prefix} failed:\n${output}")
endif()
file(GLOB_RECURSE pc_files ${plain}/*/ZEMACommon.pc)
list(LENGTH pc_files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one ZEMACommon.pc below ${plain}, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
foreach(variable prefix libdir includedir)
  execute_process(COMMAND ${PKG_CONFIG} --variable=${variable} ZEMACommon
    RESULT_VARIABLE status OUTPUT_VARIABLE value ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --variable=${variable} failed: ${error}")
  endif()
  if(value MATCHES "\\.\\.|//|/$")
    message(FATAL_ERROR "pkg-config's ${variable} is not plainly spelt: \"${value}\"")
  endif()
  string(FIND "${value}" "${plain}" at)
  if(NOT at EQUAL 0 OR NOT IS_DIRECTORY "${value}")
    message(FATAL_ERROR "pkg-config's ${variable} \"${value}\" is not a folder of ${plain}")
  endif()
  message(STATUS "${variable}=${value}")
endforeach()
