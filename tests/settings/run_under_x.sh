#!/bin/sh
# Runs a program on a private Xvfb display, bare or under the openbox window manager.
# usage: run_under_x.sh bare|openbox PROGRAM ARGS...
set -eu

mode=$1
shift

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "run_under_x.sh: xvfb-run is not installed (Debian package xvfb)" >&2
  exit 1
fi

case "$mode" in
  bare) ;;
  openbox)
    if ! command -v openbox >/dev/null 2>&1; then
      echo "run_under_x.sh: openbox is not installed" >&2
      exit 1
    fi ;;
  *)
    echo "run_under_x.sh: unknown mode '$mode' (bare or openbox)" >&2
    exit 2 ;;
esac

# Qt complains without a private runtime directory of mode 0700.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
chmod 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  mode=$1
  shift
  if [ "$mode" = openbox ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    # Wait until the window manager has announced itself on the root window.
    i=0
    while [ $i -lt 50 ]; do
      if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        break
      fi
      i=$((i + 1))
      sleep 0.1
    done
    set +e
    "$@"
    status=$?
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
    exit $status
  fi
  exec "$@"
' run_under_x "$mode" "$@"
