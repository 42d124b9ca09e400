#!/bin/sh
# Runs a program on a private Xvfb display of its own, with the desktop pieces a mode names
# (every X test of the program goes through it).
#
# usage: under_x.sh MODE PROGRAM ARGS...
#   MODE is a window manager, optionally followed by "+" extras:
#     bare       no window manager
#     openbox    openbox
#     xfwm4      xfwm4 (its own compositor off), under dbus-run-session
#     metacity   metacity (its own compositor off), under dbus-run-session
#     weston     a Wayland session: weston's headless backend with XWayland, the program
#                started with WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland and DISPLAY set
#                and no QT_QPA_PLATFORM, as a Wayland desktop starts it (no extras)
#   extras:
#     +xcompmgr  the xcompmgr compositing manager
#     +tray      the trayer system tray
#   "tray" alone stands for "openbox+tray".
#
# The program sees FURROWKIN_X_WM (the window manager, or "none"), FURROWKIN_X_COMPOSITOR
# (the compositing manager started, or "none"), FURROWKIN_X_TRAY ("trayer" or "none") and
# a private XDG_RUNTIME_DIR of mode 0700 of its own, removed afterwards, so runs side by
# side never share a single-instance socket. On Xvfb it also sees FURROWKIN_X_SERVER_PID,
# the server's process id (for measuring what the server spends). Its exit status is the
# script's; each helper is stopped afterwards.
# Every helper is awaited until it has announced itself on the root window, so the program
# never starts against a half-started desktop. Each run has an Xvfb of its own (its display
# number chosen by the server), so runs go side by side without a lock.
set -eu

mode=${1:?usage: under_x.sh MODE PROGRAM ARGS...}
shift
[ "$mode" = tray ] && mode=openbox+tray

wm=${mode%%+*}
extras=
case "$mode" in
  *+*) extras=$(echo "${mode#*+}" | tr '+' ' ') ;;
esac

need() {
  command -v "$1" >/dev/null 2>&1 || { echo "under_x.sh: $1 is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
}
need Xvfb
need xauth
need xprop
case "$wm" in
  bare) ;;
  openbox) need openbox ;;
  xfwm4|metacity) need "$wm"; need dbus-run-session ;;
  weston)
    need weston; need Xwayland
    [ -z "$extras" ] || { echo "under_x.sh: mode '$mode': weston takes no extras" >&2; exit 2; } ;;
  *) echo "under_x.sh: unknown window manager '$wm' in mode '$mode' (bare, openbox, xfwm4, metacity or weston)" >&2; exit 2 ;;
esac
compositor=none
tray=none
for extra in $extras; do
  case "$extra" in
    xcompmgr) need xcompmgr; need xwininfo; compositor=xcompmgr ;;
    tray) need trayer; need xwininfo; tray=trayer ;;
    *) echo "under_x.sh: unknown extra '$extra' in mode '$mode' (xcompmgr or tray)" >&2; exit 2 ;;
  esac
done

# Qt (and weston) want a private runtime directory of mode 0700.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
chmod 0700 "$XDG_RUNTIME_DIR"
runtime=$XDG_RUNTIME_DIR
if [ "$wm" = bare ]; then FURROWKIN_X_WM=none; else FURROWKIN_X_WM=$wm; fi
FURROWKIN_X_COMPOSITOR=$compositor
FURROWKIN_X_TRAY=$tray
export FURROWKIN_X_WM FURROWKIN_X_COMPOSITOR FURROWKIN_X_TRAY

if [ "$wm" = weston ]; then
  # weston starts XWayland on the first free display number and names it in its log;
  # XWayland itself starts when the first X client connects.
  unset QT_QPA_PLATFORM DISPLAY
  socket=wayland-furrowkin
  weston --backend=headless-backend.so --xwayland --socket="$socket" --width=1280 --height=1024 \
    --idle-time=0 --no-config --log="$runtime/weston.log" >/dev/null 2>&1 &
  weston_pid=$!
  stop_weston() {
    kill "$weston_pid" 2>/dev/null
    wait "$weston_pid" 2>/dev/null
    rm -rf "$runtime"
  }
  trap stop_weston EXIT
  i=0
  display=
  while [ $i -lt 100 ]; do
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log" 2>/dev/null | head -1)
    [ -n "$display" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    i=$((i + 1)); sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "under_x.sh: weston did not start XWayland (log: $runtime/weston.log)" >&2
    cat "$runtime/weston.log" >&2 2>/dev/null
    exit 1
  fi
  DISPLAY=$display WAYLAND_DISPLAY=$socket XDG_SESSION_TYPE=wayland
  export DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE
  i=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "under_x.sh: XWayland on $display has no window manager" >&2; exit 1; }
    sleep 0.1
  done
  set +e
  "$@"
  exit $?
fi

export QT_QPA_PLATFORM=xcb

# A private Xvfb. It picks a free display number itself and names it on a descriptor once
# it accepts connections (-displayfd), so runs side by side never race for a number. Its
# access is a fresh cookie: the server takes every cookie of its file, the clients get
# the one for the display it chose.
xvfb_pid=
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$runtime"
}
trap stop_xvfb EXIT
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$runtime/server.auth" add :0 . "$cookie" 2>/dev/null
# -noreset: by default the server resets whenever its last client disconnects and turns
# away whoever connects meanwhile, so a helper started right after a probe such as
# xprop sometimes failed to open the display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 +extension Composite -nolisten tcp -noreset \
  -auth "$runtime/server.auth" 3>"$runtime/display" >"$runtime/Xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until grep -q '^[0-9][0-9]*$' "$runtime/display" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -ge 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "under_x.sh: Xvfb did not start" >&2
    cat "$runtime/Xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -1 "$runtime/display")
XAUTHORITY=$runtime/client.auth
FURROWKIN_X_SERVER_PID=$xvfb_pid
export DISPLAY XAUTHORITY FURROWKIN_X_SERVER_PID
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
# Every helper starts after the server has answered one request.
i=0
until xprop -root >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -ge 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "under_x.sh: Xvfb on $DISPLAY does not answer" >&2
    cat "$runtime/Xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done

# The session bus, when a window manager needs one, wraps the rest of the session.
bus=
case "$wm" in xfwm4|metacity) bus=dbus-run-session ;; esac

set +e
$bus sh -c '
  wm=$1 extras=$2
  shift 2
  helpers=""
  # Each helper writes to a log of its own, shown when it did not come up.
  logs=$XDG_RUNTIME_DIR
  gave_up() { # what a helper that did not start left behind
    echo "under_x.sh: $1 did not start on $DISPLAY ($2)" >&2
    if [ -n "$3" ] && ! kill -0 "$3" 2>/dev/null; then echo "under_x.sh: $1 is no longer running" >&2; fi
    cat "$logs/$1.log" >&2 2>/dev/null
    exit 1
  }
  wait_for() { # up to 30 s until the root window shows the property with the text
    i=0
    until xprop -root "$1" 2>/dev/null | grep -q "$2"; do
      i=$((i + 1))
      [ $i -lt 300 ] || gave_up "$3" "no $1 on the root window" "$4"
      kill -0 "$4" 2>/dev/null || gave_up "$3" "it ended" "$4"
      sleep 0.1
    done
  }
  stop_helpers() {
    for pid in $helpers; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  }
  trap stop_helpers EXIT
  case "$wm" in
    openbox) openbox --sm-disable >"$logs/$wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off --sm-client-disable >"$logs/$wm.log" 2>&1 & ;;
    metacity) metacity --no-composite --sm-disable >"$logs/$wm.log" 2>&1 & ;;
  esac
  if [ "$wm" != bare ]; then
    helpers="$helpers $!"
    wait_for _NET_SUPPORTING_WM_CHECK "window id" "$wm" "$!"
    # openbox names itself before it has loaded its theme and taken over the windows
    # already there; its theme on the root comes after both.
    [ "$wm" != openbox ] || wait_for _OB_THEME "=" "$wm" "$!"
  fi
  for extra in $extras; do
    case "$extra" in
      xcompmgr)
        xcompmgr >"$logs/xcompmgr.log" 2>&1 &
        helpers="$helpers $!" ;;
      tray)
        trayer --edge bottom --align right --widthtype pixel --width 120 --height 28 \
          --transparent false --tint 0xdddddd >"$logs/trayer.log" 2>&1 &
        helpers="$helpers $!" ;;
    esac
  done
  # xcompmgr and trayer name their windows after themselves (the window of xcompmgr owns
  # the selection _NET_WM_CM_S0).
  wait_for_window() { # up to 30 s
    i=0
    until xwininfo -root -tree 2>/dev/null | grep -q "\"$1\""; do
      i=$((i + 1))
      [ $i -lt 300 ] || gave_up "$1" "no window named $1" ""
      sleep 0.1
    done
  }
  for extra in $extras; do
    case "$extra" in tray) wait_for_window trayer ;; *) wait_for_window "$extra" ;; esac
  done
  set +e
  "$@"
  exit $?
' under_x "$wm" "$extras" "$@"
exit $?
