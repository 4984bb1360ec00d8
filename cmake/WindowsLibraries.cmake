# The Windows program's libraries, cross-built by scripts/windows-deps.sh as static libraries
# (MediaInfo as MediaInfo.dll, opened at run time as on Linux), given here as the same targets
# and variables that pkg-config and find_package give on Linux.
set(TESSALY_WINDOWS_DEPS_FILE "${CMAKE_SOURCE_DIR}/build/windows-deps.cmake" CACHE FILEPATH
    "Written by scripts/windows-deps.sh")
if(NOT EXISTS "${TESSALY_WINDOWS_DEPS_FILE}")
  message(FATAL_ERROR "Run scripts/windows-deps.sh first (${TESSALY_WINDOWS_DEPS_FILE} is missing)")
endif()
include("${TESSALY_WINDOWS_DEPS_FILE}")

function(tessaly_windows_library target prefix library)
  if(NOT EXISTS "${prefix}/lib/${library}")
    message(FATAL_ERROR "${prefix}/lib/${library} is missing: run scripts/windows-deps.sh")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${prefix}/lib/${library}"
                        INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include")
endfunction()

# nlohmann's headers alone: the system's include folder around them is glibc's.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/nlohmann-include)
file(CREATE_LINK /usr/include/nlohmann ${CMAKE_BINARY_DIR}/nlohmann-include/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/nlohmann-include)

find_library(TESSALY_WINDOWS_ZLIB NAMES libz.a REQUIRED)

tessaly_windows_library(SQLite::SQLite3 "${TESSALY_WINDOWS_SQLITE}" libsqlite3.a)
tessaly_windows_library(PkgConfig::TAGLIB "${TESSALY_WINDOWS_TAGLIB}" libtag.a)
# The static TagLib is declared without dllimport.
target_compile_definitions(PkgConfig::TAGLIB INTERFACE TAGLIB_STATIC)
target_include_directories(PkgConfig::TAGLIB INTERFACE "${TESSALY_WINDOWS_TAGLIB}/include/taglib")
target_link_libraries(PkgConfig::TAGLIB INTERFACE "${TESSALY_WINDOWS_ZLIB}")
tessaly_windows_library(PkgConfig::EXIV2 "${TESSALY_WINDOWS_EXIV2}" libexiv2.a)
target_compile_definitions(PkgConfig::EXIV2 INTERFACE exiv2lib_STATIC)
target_link_libraries(PkgConfig::EXIV2 INTERFACE "${TESSALY_WINDOWS_ZLIB}" psapi ws2_32)
set(MEDIAINFO_INCLUDE_DIRS "${TESSALY_WINDOWS_MEDIAINFO}/include" "${TESSALY_WINDOWS_ZEN}/include")
# Beside the programs: MediaInfo.dll (opened by name from the program's folder).
set(TESSALY_WINDOWS_MEDIAINFO_DLL "${TESSALY_WINDOWS_MEDIAINFO}/bin/MediaInfo.dll")
