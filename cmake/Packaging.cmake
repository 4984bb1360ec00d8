# Installation and the Debian package. The program finds its resources in "bin" beside itself,
# so both live in one private folder; the launcher on PATH starts it in a per-user folder,
# where its settings files are written, since the install folder is read-only.
include(GNUInstallDirs)
set(TESSALY_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/tessaly)

install(TARGETS tessaly RUNTIME DESTINATION ${TESSALY_PRIVATE_DIR})
install(TARGETS tessaly-media-probe RUNTIME DESTINATION ${TESSALY_PRIVATE_DIR})
install(TARGETS tessaly_media_readers_module LIBRARY DESTINATION ${TESSALY_PRIVATE_DIR}/modules)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bin/ DESTINATION ${TESSALY_PRIVATE_DIR}/bin
        FILES_MATCHING PATTERN "*.png" PATTERN "*.ico" PATTERN "*.qss")
if(TARGET tessaly-cli)
  install(TARGETS tessaly-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET tessaly-journald)
  # The journal service, and its systemd unit with ExecStart pointing where it was installed.
  install(TARGETS tessaly-journald RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/share/tessaly-journald.service\" unit)
    string(REPLACE \"/usr/sbin/tessaly-journald\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/tessaly-journald\"
           unit \"\${unit}\")
    set(unit_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/tessaly-journald.service\")
    message(STATUS \"Installing: \${unit_file}\")
    file(WRITE \"\${unit_file}\" \"\${unit}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit_file}\")
  ")
endif()

configure_file(${PROJECT_SOURCE_DIR}/share/tessaly.in ${CMAKE_BINARY_DIR}/share/tessaly @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/share/tessaly DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/share/com.corvendi.Tessaly.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/share/com.corvendi.Tessaly.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/share/tessaly-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME com.corvendi.Tessaly.png)
install(FILES ${PROJECT_SOURCE_DIR}/bin/main_icon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps
        RENAME com.corvendi.Tessaly.png)

# The manual pages and the Debian changelog, compressed as Debian wants them (gzip -9n: no name or time).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TESSALY_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tessaly)
set(compressed)
foreach(page tessaly.1 tessaly-cli.1 tessaly-journald.8)
  string(REGEX REPLACE "^.*\\." "" section ${page})
  set(out ${CMAKE_BINARY_DIR}/share/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/share/man/${page} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/share/man/${page} VERBATIM)
  list(APPEND compressed ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
set(changelog ${CMAKE_BINARY_DIR}/share/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/share/deb/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/share/deb/changelog VERBATIM)
list(APPEND compressed ${changelog})
add_custom_target(tessaly_compressed_docs ALL DEPENDS ${compressed})
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/share/deb/copyright DESTINATION ${TESSALY_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvendi <tessaly@corvendi.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps your files in order: sorting, renaming, backups, automation")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaly is a desktop utility with six tools in one window and a tray icon:
sorting a folder's files into a drawn folder structure by their properties
and media metadata; renaming files by a template of fields, with a preview;
a live log of file creations, deletions, renames and moves, with undo;
watched folders kept tidy by ordered rules; time-stamped backups of important
files whenever their content changes; and desktop icons placed into zones.
.
Closing the window only hides it, so the automated folders, the desktop rules
and the backups go on working in the background. The package also holds
tessaly-cli, which sorts and renames from scripts with the same profiles, and
tessaly-journald, a small system service that reads the file activity of every
local volume and hands each user only what that user may see.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvendi.invalid/tessaly/")
# Debian wants stripped binaries; the debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)
# They enable and start the journal service where systemd runs, and never fail where it does not.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/share/deb/postinst ${PROJECT_SOURCE_DIR}/share/deb/prerm ${PROJECT_SOURCE_DIR}/share/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# MediaInfo, libcrypto (the VIP hashes) and GIO (the desktop icon places) are opened at run time,
# so the library scan cannot see them; the trash and the icon places need GIO's metadata store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmediainfo0v5, libssl3, libglib2.0-0, gvfs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
