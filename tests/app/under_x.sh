#!/bin/sh
# Runs a program on a private Xvfb display: bare, under the openbox window manager, or
# under openbox with the trayer system tray.
# usage: under_x.sh bare|openbox|tray PROGRAM ARGS...
set -eu

mode=$1
shift
case "$mode" in
  bare|openbox|tray) ;;
  *) echo "under_x.sh: unknown mode '$mode' (bare, openbox or tray)" >&2; exit 2 ;;
esac
for tool in xvfb-run xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "under_x.sh: $tool is not installed" >&2; exit 1; }
done

# Qt wants a private runtime directory of mode 0700.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
mkdir -p "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  mode=$1
  shift
  helpers=""
  wait_for() { # wait up to 5 s until the root window shows the property
    i=0
    while [ $i -lt 50 ]; do
      xprop -root "$1" 2>/dev/null | grep -q "$2" && return 0
      i=$((i + 1)); sleep 0.1
    done
  }
  if [ "$mode" != bare ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    helpers="$helpers $!"
    wait_for _NET_SUPPORTING_WM_CHECK "window id"
  fi
  if [ "$mode" = tray ]; then
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 \
      --transparent false --tint 0xdddddd >/dev/null 2>&1 &
    helpers="$helpers $!"
    sleep 1
  fi
  set +e
  "$@"
  status=$?
  for pid in $helpers; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  exit $status
' under_x "$mode" "$@"
