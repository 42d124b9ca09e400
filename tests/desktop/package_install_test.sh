#!/bin/sh
# Installs the Debian package that package_test.sh left in PACKAGE_DIR with apt-get, runs
# the installed program's model self-check without a display, runs the package's own
# tests (debian/tests, as autopkgtest runs them: from SOURCE_DIR, with AUTOPKGTEST_TMP),
# finds its manual page with man, has it write its login entry, and removes the package
# again.
# It changes the machine's package set, so it runs only as root and when CI or
# FURROWKIN_PACKAGE_TEST=1 asks for it (exit 77, reported as skipped, otherwise). Every
# package it brings in is taken away again at the end, whatever happens in between.
# usage: package_install_test.sh PACKAGE_DIR SOURCE_DIR
set -eu
packages=$1
source_dir=$2
skip() { echo "package_install_test: skipped: $*"; exit 77; }
fail() { echo "package_install_test: $*"; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "needs root to install a package"
[ -n "${CI:-}" ] || [ "${FURROWKIN_PACKAGE_TEST:-}" = 1 ] ||
  skip "set FURROWKIN_PACKAGE_TEST=1 (or CI) to install and remove the package on this machine"
for tool in apt-get dpkg-architecture dpkg-deb dpkg-query man; do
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
    echo "package_install_test: removing what the install brought in: $extra"
    # shellcheck disable=SC2086
    apt-get purge -y $extra >/dev/null 2>&1 || echo "package_install_test: could not remove $extra"
  fi
  rm -rf "$tmp"
  exit $status
}
trap cleanup EXIT

deb=$(find "$packages" -maxdepth 1 -name "furrowkin_*_$(dpkg-architecture -q DEB_HOST_ARCH).deb" 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
  [ -z "${CI:-}" ] || fail "package_test.sh left no package in $packages"
  skip "package_test.sh left no package in $packages (it was skipped or failed)"
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
  >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "apt-get install failed"; }
[ -x /usr/bin/furrowkin ] || fail "the package did not install /usr/bin/furrowkin"

mkdir -p "$tmp/config"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" /usr/bin/furrowkin --self-test \
  >"$tmp/self-test.log" 2>&1 || { cat "$tmp/self-test.log"; fail "the installed furrowkin --self-test failed"; }
passes=$(grep -c '^PASS: ' "$tmp/self-test.log" || true)
[ "$passes" -ge 1 ] || { cat "$tmp/self-test.log"; fail "the installed self-test printed no PASS line"; }

# The package's own tests, each named on a Tests line of debian/tests/control.
tests=$(sed -n 's/^Tests: *//p' "$source_dir/debian/tests/control" | tr ',' ' ')
[ -n "$tests" ] || fail "debian/tests/control names no test"
for test in $tests; do
  mkdir "$tmp/autopkgtest-$test"
  (cd "$source_dir" && env -u DISPLAY -u WAYLAND_DISPLAY AUTOPKGTEST_TMP="$tmp/autopkgtest-$test"     "debian/tests/$test") >"$tmp/$test.log" 2>&1 || { cat "$tmp/$test.log"; fail "debian/tests/$test failed"; }
done

# man finds the page where it is installed, in section 1.
page=$(man -w furrowkin 2>&1) || fail "man furrowkin finds no page: $page"
[ "$page" = /usr/share/man/man1/furrowkin.1.gz ] || fail "man furrowkin finds $page"

# The installed program's login entry names it in TryExec, so that the entry is skipped
# at login once the package is gone.
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$tmp/config" /usr/bin/furrowkin --autostart on \
  >"$tmp/autostart.log" 2>&1 || { cat "$tmp/autostart.log"; fail "furrowkin --autostart on failed"; }
grep -qx 'TryExec=/usr/bin/furrowkin' "$tmp/config/autostart/com.plotbench.furrowkin.desktop" ||
  fail "the login entry has no TryExec=/usr/bin/furrowkin"

apt-get remove -y furrowkin >"$tmp/remove.log" 2>&1 || { cat "$tmp/remove.log"; fail "apt-get remove failed"; }
[ ! -e /usr/bin/furrowkin ] || fail "apt-get remove left /usr/bin/furrowkin"
echo "package_install_test: $(basename "$deb") installed, passed $passes self-check suites and" \
  "the package tests ($tests), removed"
