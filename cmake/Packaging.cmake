# Installation layout and the Debian package.
include(GNUInstallDirs)

install(TARGETS furrowkin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.plotbench.furrowkin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(CPACK_PACKAGE_NAME furrowkin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR plotbench)
set(CPACK_PACKAGE_CONTACT "plotbench <furrowkin@plotbench.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A pixel-art farmer on the desktop who counts today's earned wage")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), qt6-qpa-plugins, libxcb1, tzdata, fonts-wqy-microhei | fonts-noto-cjk, libc6, libstdc++6")
set(CPACK_GENERATOR DEB)
include(CPack)
