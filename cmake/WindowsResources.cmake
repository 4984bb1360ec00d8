# Windows resources of an executable: the program's icon, a version resource from the project's
# version, and an application manifest (long paths, per-monitor DPI v2, common controls 6, the
# execution level). Only for WIN32 targets; the resource compiler is CMAKE_RC_COMPILER (windres).
#
#   tessaly_windows_resources(TARGET DESCRIPTION "..." [LEVEL asInvoker|highestAvailable])
if(NOT WIN32)
  function(tessaly_windows_resources)
  endfunction()
  return()
endif()
enable_language(RC)

# One .ico for every program, made at build time from the PNG icons (the same script makes the
# installer's icon).
set(TESSALY_WINDOWS_ICON ${CMAKE_BINARY_DIR}/share/windows/tessaly.ico)
add_custom_command(OUTPUT ${TESSALY_WINDOWS_ICON}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-icon.sh ${TESSALY_WINDOWS_ICON}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/windows-icon.sh ${PROJECT_SOURCE_DIR}/share/tessaly-256.png
          ${PROJECT_SOURCE_DIR}/bin/main_icon.png VERBATIM)
add_custom_target(tessaly_windows_icon DEPENDS ${TESSALY_WINDOWS_ICON})

# "1.2.3" -> "1,2,3,0" for the binary fields of the version resource.
string(REPLACE "." "," version_commas "${PROJECT_VERSION}")
string(REGEX MATCHALL "," dots "${version_commas}")
list(LENGTH dots dot_count)
foreach(i RANGE ${dot_count} 2)
  string(APPEND version_commas ",0")
endforeach()
set(TESSALY_RC_VERSION_COMMAS ${version_commas} CACHE INTERNAL "")

function(tessaly_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;LEVEL" "")
  if(NOT arg_LEVEL)
    set(arg_LEVEL asInvoker)
  endif()
  if(NOT arg_LEVEL MATCHES "^(asInvoker|highestAvailable|requireAdministrator)$")
    message(FATAL_ERROR "tessaly_windows_resources(${target}): unknown execution level ${arg_LEVEL}")
  endif()
  set(TESSALY_RC_NAME ${target})
  set(TESSALY_RC_FILE_NAME ${target}.exe)
  set(TESSALY_RC_DESCRIPTION ${arg_DESCRIPTION})
  set(TESSALY_RC_EXECUTION_LEVEL ${arg_LEVEL})
  set(TESSALY_RC_VERSION ${TESSALY_RC_VERSION_COMMAS})
  string(REPLACE "," "." TESSALY_RC_VERSION ${TESSALY_RC_VERSION})
  set(TESSALY_RC_VERSION_COMMAS ${TESSALY_RC_VERSION_COMMAS})
  set(TESSALY_RC_ICON ${TESSALY_WINDOWS_ICON})
  set(out ${CMAKE_BINARY_DIR}/share/windows/${target})
  set(TESSALY_RC_MANIFEST ${out}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/share/windows/tessaly.manifest.in ${out}.manifest @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/share/windows/tessaly.rc.in ${out}.rc @ONLY)
  target_sources(${target} PRIVATE ${out}.rc)
  set_source_files_properties(${out}.rc PROPERTIES OBJECT_DEPENDS "${TESSALY_WINDOWS_ICON};${out}.manifest")
  add_dependencies(${target} tessaly_windows_icon)
endfunction()
