# Writes ZEMACommon.pc at install time, when the prefix is known (cmake
# --install --prefix P, or CPack's staging with DESTDIR): plain absolute
# paths, normalised (no "..", no "//", no trailing "/"). Run from
# install(CODE) with these set:
#   ZEMACOMMON_PC_TEMPLATE    cmake/ZEMACommon.pc.in
#   ZEMACOMMON_PC_LIBDIR_REL  CMAKE_INSTALL_LIBDIR as configured
#   ZEMACOMMON_PC_INCLUDEDIR_REL
#   PROJECT_DESCRIPTION, PROJECT_VERSION

# `path` below `base` unless absolute, normalised.
function(zema_pc_path out base path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${base}/${path}")
  endif()
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "^//+" "/" path "${path}")
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

zema_pc_path(ZEMACOMMON_PC_PREFIX "/" "${CMAKE_INSTALL_PREFIX}")
zema_pc_path(ZEMACOMMON_PC_LIBDIR "${ZEMACOMMON_PC_PREFIX}" "${ZEMACOMMON_PC_LIBDIR_REL}")
zema_pc_path(ZEMACOMMON_PC_INCLUDEDIR "${ZEMACOMMON_PC_PREFIX}" "${ZEMACOMMON_PC_INCLUDEDIR_REL}")
set(pc_file "$ENV{DESTDIR}${ZEMACOMMON_PC_LIBDIR}/pkgconfig/ZEMACommon.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${ZEMACOMMON_PC_TEMPLATE}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
