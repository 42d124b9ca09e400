#!/bin/sh
# Builds the Debian package from this build tree, installs it with apt-get, runs the
# installed program's model self-check without a display and removes the package again.
# It changes the machine's package set, so it runs only as root and when CI or
# FURROWKIN_PACKAGE_TEST=1 asks for it (exit 77, reported as skipped, otherwise). Every
# package it brings in is taken away again at the end, whatever happens in between.
# usage: package_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
skip() { echo "package_test: skipped: $*"; exit 77; }
fail() { echo "package_test: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root to install a package"
[ -n "${CI:-}" ] || [ "${FURROWKIN_PACKAGE_TEST:-}" = 1 ] ||
  skip "set FURROWKIN_PACKAGE_TEST=1 (or CI) to install and remove the package on this machine"
for tool in cpack apt-get dpkg-deb dpkg-query; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed"
done
if dpkg-query -W -f '${Status}' furrowkin 2>/dev/null | grep -q 'install ok'; then
  skip "a furrowkin package is already installed here; leaving it alone"
fi
[ ! -e /usr/bin/furrowkin ] || skip "/usr/bin/furrowkin exists outside the package manager; leaving it alone"

tmp=$(mktemp -d)
packages_before="$tmp/before"
installed() { dpkg-query -W -f '${Package} ${Status}\n' | awk '$NF == "installed" {print $1}' | sort; }
installed >"$packages_before"
cleanup() {
  status=$?
  if dpkg-query -W -f '${Status}' furrowkin 2>/dev/null | grep -q 'install ok'; then
    apt-get remove -y furrowkin >"$tmp/remove.log" 2>&1 || cat "$tmp/remove.log"
  fi
  # Whatever the install pulled in goes again, so the machine stays as it was.
  installed >"$tmp/after"
  extra=$(comm -13 "$packages_before" "$tmp/after" | tr '\n' ' ')
  if [ -n "$extra" ]; then
    echo "package_test: removing what the install brought in: $extra"
    # shellcheck disable=SC2086
    apt-get purge -y $extra >/dev/null 2>&1 || echo "package_test: could not remove $extra"
  fi
  rm -rf "$tmp"
  exit $status
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log"; fail "cpack -G DEB failed"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb="$tmp/out/furrowkin_${version}_amd64.deb"
[ -f "$deb" ] || { ls -l "$tmp/out"; fail "no furrowkin_${version}_amd64.deb"; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6core6 libqt6gui6 libqt6widgets6 tzdata 'fonts-wqy-microhei | fonts-noto-cjk'; do
  case "$depends" in *"$needed"*) ;; *) fail "Depends lacks '$needed': $depends" ;; esac
done
# Each package once: the names by hand and those dpkg-shlibdeps finds must not overlap.
twice=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//' | grep -v '^$' |
  sort | uniq -d | tr '\n' ' ')
[ -z "$twice" ] || fail "Depends lists $twice more than once: $depends"
dpkg-deb -c "$deb" >"$tmp/contents"
for path in ./usr/bin/furrowkin ./usr/share/applications/com.plotbench.furrowkin.desktop \
            ./usr/share/icons/hicolor/16x16/apps/com.plotbench.furrowkin.png \
            ./usr/share/icons/hicolor/256x256/apps/com.plotbench.furrowkin.png; do
  grep -q " $path\$" "$tmp/contents" || fail "the package lacks $path"
done

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
  >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "apt-get install failed"; }
[ -x /usr/bin/furrowkin ] || fail "the package did not install /usr/bin/furrowkin"

mkdir -p "$tmp/config"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" /usr/bin/furrowkin --self-test \
  >"$tmp/self-test.log" 2>&1 || { cat "$tmp/self-test.log"; fail "the installed furrowkin --self-test failed"; }
passes=$(grep -c '^PASS: ' "$tmp/self-test.log" || true)
[ "$passes" -ge 1 ] || { cat "$tmp/self-test.log"; fail "the installed self-test printed no PASS line"; }

apt-get remove -y furrowkin >"$tmp/remove.log" 2>&1 || { cat "$tmp/remove.log"; fail "apt-get remove failed"; }
[ ! -e /usr/bin/furrowkin ] || fail "apt-get remove left /usr/bin/furrowkin"
echo "package_test: $(basename "$deb") installed, passed $passes self-check suites, removed"
