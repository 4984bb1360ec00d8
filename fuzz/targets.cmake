# The fuzz targets: each name is a reader of outside data, fuzz/targets/<name>.cpp defining
# tessaly::fuzz::<name>, with seeds in fuzz/seeds/<name>/. This is the one list: the fuzz build,
# the replay test and scripts/fuzz.sh all read it, and scripts/check-fuzz-list.sh keeps it the only one.
set(TESSALY_FUZZ_TARGETS
  usn_read_buffer
  fanotify_events
  json_files
  file_info
  journal_service_frames
  journal_client_frames
  heif_items
)

# Run as a script (cmake -P fuzz/targets.cmake), it prints the names, one a line.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(name ${TESSALY_FUZZ_TARGETS})
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${name})
  endforeach()
endif()
