#!/bin/sh
# Runs the real program's "--autostart" command without a display, from a folder whose
# name holds spaces, over a private XDG_CONFIG_HOME.
# usage: autostart_cli_test.sh PROGRAM
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/furrowkin autostart.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin dir"
program="$tmp/bin dir/furrowkin"
cp "$1" "$program"
export XDG_CONFIG_HOME="$tmp/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM || true
entry="$XDG_CONFIG_HOME/autostart/com.plotbench.furrowkin.desktop"
fail() { echo "autostart_cli_test: $*"; exit 1; }

status=0
"$program" --autostart on >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$entry" ]; then
  cat "$tmp/out" "$tmp/err"
  fail "'furrowkin --autostart on' ended with $status and wrote no entry: the entry must call" \
       "Autostart::handleOption (src/app/Autostart.h) before it creates the QApplication"
fi
grep -qF "$entry" "$tmp/out" || fail "the on command does not say what it wrote: $(cat "$tmp/out")"
grep -qxF "Exec=\"$program\"" "$entry" || fail "Exec does not start \"$program\": $(grep ^Exec "$entry")"
grep -qxF "TryExec=$program" "$entry" || fail "TryExec does not name $program: $(grep ^TryExec "$entry")"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$entry" || fail "the autostart entry does not validate"
fi

status=0
"$program" --autostart maybe >"$tmp/out" 2>"$tmp/err" || status=$?
[ "$status" -eq 2 ] || fail "'--autostart maybe' ended with $status, not 2"
grep -q maybe "$tmp/err" || fail "'--autostart maybe' gives no clear error: $(cat "$tmp/err")"
[ -f "$entry" ] || fail "a bad value removed the entry"

"$program" --autostart off >"$tmp/out" 2>&1 || fail "'--autostart off' failed: $(cat "$tmp/out")"
[ ! -e "$entry" ] || fail "'--autostart off' left the entry"
grep -q 删除了 "$tmp/out" || fail "the off command does not say what it did: $(cat "$tmp/out")"
"$program" --autostart off >"$tmp/out" 2>&1 || fail "a second '--autostart off' failed"
grep -q 本来就是关闭的 "$tmp/out" || fail "off without an entry does not say so: $(cat "$tmp/out")"
echo "autostart_cli_test: on, a bad value and off work without a display"
