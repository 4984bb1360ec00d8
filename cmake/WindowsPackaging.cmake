# The Windows program installs into one folder, as Windows users expect: the executables, the
# DLLs they load (found in the program's folder, never the working one), Qt's plugins below it,
# a qt.conf that points Qt there, and the resources in "bin" beside the program.
set(TESSALY_WINDOWS_BIN bin)
install(TARGETS tessaly tessaly-cli tessaly-media-probe RUNTIME DESTINATION ${TESSALY_WINDOWS_BIN})
install(TARGETS tessaly_media_readers_module LIBRARY DESTINATION ${TESSALY_WINDOWS_BIN}/modules
        RUNTIME DESTINATION ${TESSALY_WINDOWS_BIN}/modules)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bin/ DESTINATION ${TESSALY_WINDOWS_BIN}/bin
        FILES_MATCHING PATTERN "*.png" PATTERN "*.ico" PATTERN "*.qss")
install(FILES ${TESSALY_WINDOWS_MEDIAINFO_DLL} DESTINATION ${TESSALY_WINDOWS_BIN})
# MediaInfo.dll imports zlib1.dll, which Windows does not have (Wine does, which hides its absence).
find_file(TESSALY_ZLIB_DLL zlib1.dll PATHS /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin
          NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
install(FILES ${TESSALY_ZLIB_DLL} DESTINATION ${TESSALY_WINDOWS_BIN})

# Qt's libraries and the plugins the window uses: the platform, the native style, the icons.
set(qt_root "${TESSALY_WINDOWS_QT}")
foreach(module Core Gui Widgets Network)
  install(FILES "${qt_root}/bin/Qt6${module}.dll" DESTINATION ${TESSALY_WINDOWS_BIN})
endforeach()
install(FILES "${qt_root}/plugins/platforms/qwindows.dll" DESTINATION ${TESSALY_WINDOWS_BIN}/platforms)
install(DIRECTORY "${qt_root}/plugins/styles" "${qt_root}/plugins/imageformats"
        DESTINATION ${TESSALY_WINDOWS_BIN} FILES_MATCHING PATTERN "*.dll")
file(WRITE ${CMAKE_BINARY_DIR}/qt.conf "[Paths]\nPrefix = .\nPlugins = .\n")
install(FILES ${CMAKE_BINARY_DIR}/qt.conf DESTINATION ${TESSALY_WINDOWS_BIN})

# The C++ runtime of the POSIX thread model, which Qt's DLLs and ours share.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(TESSALY_WINPTHREAD_DLL libwinpthread-1.dll PATHS /usr/x86_64-w64-mingw32/lib NO_CMAKE_FIND_ROOT_PATH REQUIRED)
foreach(dll ${libstdcxx} ${libgcc} ${TESSALY_WINPTHREAD_DLL})
  if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
    message(FATAL_ERROR "mingw runtime DLL not found: ${dll}")
  endif()
  install(FILES "${dll}" DESTINATION ${TESSALY_WINDOWS_BIN})
endforeach()
