#!/bin/sh
# The manual page and the program's --help name the same options with the same values,
# and the page renders without a warning (as lintian and man read it).
# Without man (man-db) it reports itself skipped (exit 77), except under CI.
# usage: manual_page_test.sh PROGRAM MANUAL_PAGE
set -eu
program=$1
page=$2
fail() { echo "manual_page_test: $*"; exit 1; }
if ! command -v man >/dev/null 2>&1; then
  [ -z "${CI:-}" ] || fail "man is not installed (scripts/bootstrap package)"
  echo "manual_page_test: skipped: man is not installed (scripts/bootstrap package)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "  --option VALUE   what it does": the option and its values (VALUE, [VALUE], on|off),
# without the description that follows.
env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help >"$tmp/help" || fail "$program --help failed"
sed -En 's/^  (--[a-z-]+( ([A-Z]+|\[[A-Z]+\]|[a-z]+(\|[a-z]+)+))*)( .*)?$/\1/p' "$tmp/help" |
  sort >"$tmp/help-options"
[ -s "$tmp/help-options" ] || fail "found no option in the --help text"

# The tag line after each .TP of the OPTIONS section, without its font changes.
awk '/^\.SH / { options = ($2 == "OPTIONS") } options && tag { print; tag = 0 } options && /^\.TP/ { tag = 1 }' \
  "$page" |
  sed 's/^\.[A-Z]* //; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g; s/  */ /g; s/ *$//' |
  grep '^--' | sort >"$tmp/page-options"

diff -u "$tmp/help-options" "$tmp/page-options" ||
  fail "the options of --help (-) and of the manual page (+) differ"

LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
  >/dev/null 2>"$tmp/warnings" || { cat "$tmp/warnings"; fail "man cannot render $page"; }
[ ! -s "$tmp/warnings" ] || { cat "$tmp/warnings"; fail "rendering $page gives warnings"; }
echo "manual_page_test: $(wc -l <"$tmp/help-options") options alike in --help and the manual page"
