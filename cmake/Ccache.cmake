# Every compile goes through ccache when it is installed, so a build of a tree that was built
# before on the same machine compiles almost nothing. Its folder lies outside the clone
# (CCACHE_DIR, else ccache's own default under the user's cache folder); paths are taken
# relative to the source tree, so clones in other folders share the cache.
option(TESSALY_CCACHE "Compile through ccache when it is installed" ON)
if(TESSALY_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(TESSALY_CCACHE_PROGRAM ccache)
  if(TESSALY_CCACHE_PROGRAM)
    get_filename_component(_tessaly_source_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
    set(_tessaly_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${_tessaly_source_root}
        CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${TESSALY_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_tessaly_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_tessaly_launcher})
  endif()
endif()
