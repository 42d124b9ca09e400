#!/bin/sh
# Builds the Debian package as a distribution would: `dpkg-buildpackage -b -us -uc` in a
# clean clone of SOURCE_DIR at HEAD, twice, from two folders of different names, and
# checks that
#   - both builds give the same bytes (the build folder does not reach the package),
#   - the version is one: changelog, CMake project, manual page and AppStream release,
#   - lintian --pedantic reports nothing (tags judged harmless are overridden in
#     debian/*.lintian-overrides, each with its reason),
#   - the AppStream metadata and the launcher in the package validate,
#   - Depends is exactly what dpkg-shlibdeps finds plus the fonts and tzdata,
#   - the package holds exactly the expected files.
# The package and its debug symbols are left in OUT_DIR for package_install_test.sh.
# Without the packaging tools it reports itself skipped (exit 77), except under CI, where
# it fails. Uncommitted changes are not in a clean clone: commit before running it.
# usage: package_test.sh SOURCE_DIR OUT_DIR
set -eu
source_dir=$(cd "$1" && pwd)
out=$2
fail() { echo "package_test: $*"; exit 1; }
skip() {
  [ -z "${CI:-}" ] || fail "$* (CI must run this test: scripts/bootstrap package installs it)"
  echo "package_test: skipped: $*"
  exit 77
}
for tool in git dpkg-buildpackage dh dpkg-shlibdeps lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/bootstrap package)"
done
git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null || skip "$source_dir is not a git checkout"
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
  echo "package_test: note: this builds HEAD; the uncommitted changes are not in it"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
first="$tmp/one/furrowkin"
# dpkg-buildflags leaves the file-prefix maps out for a folder whose name holds a space,
# so the second folder differs in name and length only.
second="$tmp/second-folder-with-a-longer-name/furrowkin"
jobs=${FURROWKIN_PACKAGE_JOBS:-4}

build() { # folder log
  git clone -q "$source_dir" "$1" &&
    (cd "$1" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -us -uc) >"$2" 2>&1
}
build "$first" "$tmp/one.log" &
one=$!
build "$second" "$tmp/two.log" &
two=$!
wait $one || { tail -n 40 "$tmp/one.log"; fail "dpkg-buildpackage failed in $first"; }
wait $two || { tail -n 40 "$tmp/two.log"; fail "dpkg-buildpackage failed in $second"; }

version=$(dpkg-parsechangelog -l "$first/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb="furrowkin_${version}_${arch}.deb"
changes="furrowkin_${version}_${arch}.changes"
[ -f "$tmp/one/$deb" ] || { ls -l "$tmp/one"; fail "no $deb"; }

# The same bytes from both folders.
for package in "$deb" "furrowkin-dbgsym_${version}_${arch}.deb"; do
  [ -f "$tmp/one/$package" ] || fail "no $package"
  if ! cmp -s "$tmp/one/$package" "$tmp/second-folder-with-a-longer-name/$package"; then
    mkdir "$tmp/x1" "$tmp/x2"
    dpkg-deb -R "$tmp/one/$package" "$tmp/x1"
    dpkg-deb -R "$tmp/second-folder-with-a-longer-name/$package" "$tmp/x2"
    diff -rq "$tmp/x1" "$tmp/x2" || true
    fail "$package differs between the builds in two folders (files above)"
  fi
done

# One version everywhere it is written.
cmake_version=$(sed -n 's/^project(furrowkin VERSION \([0-9.]*\) .*/\1/p' "$first/CMakeLists.txt")
man_version=$(sed -n 's/^\.TH FURROWKIN 1 "[^"]*" "furrowkin \([^"]*\)".*/\1/p' "$first/packaging/furrowkin.1")
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$first/packaging/com.plotbench.furrowkin.metainfo.xml" | head -n 1)
for written in "CMakeLists.txt:$cmake_version" "furrowkin.1:$man_version" "metainfo:$release"; do
  [ "${written#*:}" = "$version" ] ||
    fail "debian/changelog says $version, ${written%%:*} says '${written#*:}'"
done

# lintian on both packages of the build, every level down to pedantic.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
  "$tmp/one/$changes" >"$tmp/lintian.log" 2>"$tmp/lintian.err" || {
  cat "$tmp/lintian.log" "$tmp/lintian.err"; fail "lintian found the tags above"; }
! grep -q '^[EWIPX]: ' "$tmp/lintian.log" || { cat "$tmp/lintian.log"; fail "lintian found the tags above"; }

root="$tmp/root"
dpkg-deb -x "$tmp/one/$deb" "$root"
(cd "$root" && find . \( -type f -o -type l \) | sort) >"$tmp/contents"
{
  echo ./usr/bin/furrowkin
  echo ./usr/share/applications/com.plotbench.furrowkin.desktop
  echo ./usr/share/doc/furrowkin/changelog.gz
  echo ./usr/share/doc/furrowkin/copyright
  for size in 128 16 256 32 48 64; do
    echo "./usr/share/icons/hicolor/${size}x${size}/apps/com.plotbench.furrowkin.png"
  done
  echo ./usr/share/icons/hicolor/scalable/apps/com.plotbench.furrowkin.svg
  echo ./usr/share/man/man1/furrowkin.1.gz
  echo ./usr/share/metainfo/com.plotbench.furrowkin.metainfo.xml
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/contents" || fail "the package holds other files than expected (above)"
grep -q '^License: Expat' "$root/usr/share/doc/furrowkin/copyright" ||
  fail "the copyright file names no MIT (Expat) licence"

# The metadata alone and together with the launcher and icons it points to.
appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/com.plotbench.furrowkin.metainfo.xml" >"$tmp/appstream.log" 2>&1 ||
  { cat "$tmp/appstream.log"; fail "appstreamcli validate rejects the metadata"; }
appstreamcli validate-tree --no-net "$root" >"$tmp/tree.log" 2>&1 ||
  { cat "$tmp/tree.log"; fail "appstreamcli validate-tree rejects the installed tree"; }
desktop-file-validate "$root/usr/share/applications/com.plotbench.furrowkin.desktop" >"$tmp/desktop.log" 2>&1 ||
  { cat "$tmp/desktop.log"; fail "the packaged launcher does not validate"; }
[ ! -s "$tmp/desktop.log" ] || { cat "$tmp/desktop.log"; fail "desktop-file-validate has hints on the launcher"; }

# Depends: the libraries the binary links, as dpkg-shlibdeps reads them, then what the
# program loads at run time without linking it (a CJK font, the zone rules, Qt's Chinese
# catalogue). Nothing else (the X11 platform plugin comes with libqt6gui6).
shlibs=$(cd "$first" && dpkg-shlibdeps -O debian/furrowkin/usr/bin/furrowkin 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || fail "dpkg-shlibdeps found no libraries"
expected="$shlibs, fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n, tzdata"
depends=$(dpkg-deb -f "$tmp/one/$deb" Depends)
[ "$depends" = "$expected" ] || fail "Depends is '$depends', expected '$expected'"
[ "$(dpkg-deb -f "$tmp/one/$deb" Architecture)" = "$arch" ] || fail "the package is not for $arch"

rm -rf "$out"
mkdir -p "$out"
cp "$tmp/one"/*.deb "$out/"
echo "package_test: $deb built twice alike; lintian, appstreamcli and desktop-file-validate pass"
echo "package_test: Depends: $depends"
