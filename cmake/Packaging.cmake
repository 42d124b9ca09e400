# Installation layout and the Debian package.
#
#   bin/furrowkin
#   share/applications/com.plotbench.furrowkin.desktop
#   share/icons/hicolor/<size>x<size>/apps/com.plotbench.furrowkin.png
#
# Every path is relative to the install prefix, so `cmake --install build --prefix P`
# and DESTDIR both work.
include(GNUInstallDirs)

install(TARGETS furrowkin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/com.plotbench.furrowkin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons are drawn at build time (tools/make_icons.cpp) into the build tree.
install(DIRECTORY ${FURROWKIN_ICON_THEME_DIR}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "*.png")

set(CPACK_PACKAGE_NAME furrowkin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR plotbench)
set(CPACK_PACKAGE_CONTACT "plotbench <furrowkin@plotbench.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A pixel-art farmer on the desktop who counts today's earned wage")
set(CPACK_PACKAGE_DESCRIPTION
    "furrowkin keeps a small pixel-art farmer in a transparent window on the desktop, hoeing a field or fishing at a pond, and shows above him how much of today's wage has been earned so far, reckoned on Beijing time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# What the binary does not link but needs at run time: Qt's X11 platform plugin, the time
# zone database that the Beijing calendar reads, and a CJK font without which every
# Chinese glyph is a box.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, tzdata, fonts-wqy-microhei | fonts-noto-cjk")
# The shared libraries the binary links (Qt 6, xcb, the C and C++ runtime) with the lowest
# versions it runs with come from dpkg-shlibdeps where it is installed (dpkg-dev) together
# with `file`, which cpack needs to pick the binaries it hands over (without it cpack fails);
# otherwise they are named here. Never both: each package is listed once.
find_program(FURROWKIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FURROWKIN_FILE_COMMAND file)
if(FURROWKIN_DPKG_SHLIBDEPS AND FURROWKIN_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.2), libqt6gui6 (>= 6.2), libqt6widgets6 (>= 6.2), libxcb1, libc6, libstdc++6, ")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
