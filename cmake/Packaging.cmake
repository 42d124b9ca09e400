# Installation layout.
#
#   bin/furrowkin
#   share/applications/com.plotbench.furrowkin.desktop
#   share/icons/hicolor/<size>x<size>/apps/com.plotbench.furrowkin.png
#   share/icons/hicolor/scalable/apps/com.plotbench.furrowkin.svg
#   share/man/man1/furrowkin.1
#   share/metainfo/com.plotbench.furrowkin.metainfo.xml
#
# Every path is relative to the install prefix, so `cmake --install build --prefix P`
# and DESTDIR both work. The Debian package is built from debian/ (scripts/package), whose
# rules install through these.
include(GNUInstallDirs)

install(TARGETS furrowkin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.plotbench.furrowkin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons are drawn at build time (tools/make_icons.cpp) into the build tree.
install(DIRECTORY ${FURROWKIN_ICON_THEME_DIR}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "*.png" PATTERN "*.svg")
# A user command in /usr/bin, packaged in the section utils: section 1 of the manual.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/furrowkin.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What software centres list: AppStream metadata named after the launcher's id.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.plotbench.furrowkin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
