#!/bin/sh
# Starts furrowkin with a configured pet and its settings window on a private session bus
# with the accessibility bus of at-spi2-core, and reads both windows as a screen reader
# does (atspi_check.py). Run under tests/support/under_x.sh.
# usage: accessibility_test.sh PROGRAM SEED_TOOL
set -eu
program=$1
seed=$2
here=$(cd "$(dirname "$0")" && pwd)
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "accessibility_test: at-spi2-core is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config"
# A working day from 00:00 to 23:59 Beijing time: the label grows by about a cent a second.
"$seed" seed 800 0 1439 >/dev/null

exec dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  # Qt turns its bridge on only when the desktop says a screen reader runs.
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  "$1" --show-settings >"$3/program.log" 2>&1 &
  pid=$!
  status=0
  # The system Python, for which python3-gi and the Atspi bindings are installed.
  /usr/bin/python3 "$2/atspi_check.py" 60 || status=$?
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  kill $launcher 2>/dev/null; wait $launcher 2>/dev/null
  [ $status -eq 0 ] || cat "$3/program.log" >&2
  exit $status
' sh "$program" "$here" "$home"
