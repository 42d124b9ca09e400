#!/bin/sh
# One version and one section everywhere they are written: the version of project() in
# CMakeLists.txt is the one the program prints (--version), the Debian changelog's, the
# manual page's and the newest AppStream release's, and NEWS.md has a heading for it; the
# manual page is in section 1, where the package's section (utils), the launcher's and
# AppStream's category (Utility) and the program's place (/usr/bin) put it.
# usage: version_test.sh SOURCE_DIR PROGRAM
set -eu
source_dir=$1
program=$2
fail() { echo "version_test: $*"; exit 1; }

version=$(sed -n 's/^project(furrowkin VERSION \([0-9][0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || fail "CMakeLists.txt has no project(furrowkin VERSION ...)"

said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version) || fail "$program --version failed"
changelog=$(sed -n '1s/^furrowkin (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
page="$source_dir/packaging/furrowkin.1"
[ -f "$page" ] || fail "no manual page packaging/furrowkin.1"
man_version=$(sed -n 's/^\.TH FURROWKIN 1 "[^"]*" "furrowkin \([^"]*\)" "User Commands"$/\1/p' "$page")
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
  "$source_dir/packaging/com.plotbench.furrowkin.metainfo.xml" | head -n 1)
news=$(sed -n 's/^## \([0-9][0-9.]*\)$/\1/p' "$source_dir/NEWS.md" | head -n 1)
for written in "--version:$said" "debian/changelog:furrowkin $changelog" \
               "manual page (section 1, User Commands):furrowkin $man_version" \
               "metainfo release:furrowkin $release" "NEWS.md:furrowkin $news"; do
  [ "${written#*:}" = "furrowkin $version" ] ||
    fail "CMakeLists.txt says $version, ${written%%:*} says '${written#*:}'"
done

[ "$(sed -n 's/^Section: //p' "$source_dir/debian/control")" = utils ] ||
  fail "debian/control's Section is not utils"
grep -qx 'Categories=Utility;' "$source_dir/packaging/com.plotbench.furrowkin.desktop" ||
  fail "the launcher's Categories is not Utility"
grep -q '<category>Utility</category>' "$source_dir/packaging/com.plotbench.furrowkin.metainfo.xml" ||
  fail "the AppStream category is not Utility"
grep -q 'DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)' "$source_dir/cmake/Packaging.cmake" ||
  fail "cmake/Packaging.cmake does not install the page into man1"
echo "version_test: furrowkin $version everywhere; manual section 1, package section utils"
