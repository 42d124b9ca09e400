#!/bin/sh
# Quitting from the menu, through the X server: Ctrl+Q in the open menu ends the
# program, from the pet's right-click and (with a tray) from the tray icon's menu, and
# choosing "退出 furrowkin" ends it with status 0, with and without a tray. How long the
# exit takes is printed, not bounded: a loaded machine stretches it, and a program that
# does not end at all meets the 20 s watchdog.
# usage (inside tests/support/under_x.sh): menu_quit_test.sh PROGRAM SEED_TOOL
. "$(dirname "$0")/lib.sh"
x11_setup "$@"

# Ctrl+Q in an open menu. The key is sent again while the menu stays open and the
# program runs: the first one can arrive before the menu holds the keyboard.
ctrl_q_ends() {
  where=$1
  tries=0
  while [ $tries -lt 5 ]; do
    tries=$((tries + 1))
    xdotool key ctrl+q
    if await_exit; then
      [ "$status" -eq 0 ] || fail "Ctrl+Q in the $where menu ended the program with status $status"
      note "Ctrl+Q in the $where menu ended the program (key sent $tries time(s))"
      return 0
    fi
    [ -n "$(menu_window)" ] || fail "Ctrl+Q in the $where menu closed the menu but the program runs on"
  done
  fail "Ctrl+Q in the open $where menu did nothing"
}

# Clicks the menu's last item, "退出 furrowkin", and times the click to the exit status.
quit_item_ends() {
  where=$1
  set -- $menu
  # The last item's middle: the bottom of the menu less half an item.
  xdotool mousemove $(($4 + $2 / 2)) $(($5 + $3 - 12))
  xdotool mousedown 1
  (sleep 20; kill -9 "$pid") >/dev/null 2>&1 &
  watchdog=$!
  start=$(now_ms)
  xdotool mouseup 1
  status=0
  wait "$pid" || status=$?
  elapsed=$(( $(now_ms) - start ))
  kill "$watchdog" 2>/dev/null || true
  [ "$status" -eq 0 ] || fail "\"退出 furrowkin\" in the $where menu: exit status $status after ${elapsed} ms"
  note "\"退出 furrowkin\" in the $where menu: exit status 0 ${elapsed} ms after the click"
}

set -- $(farmer_point)
fx=$1 fy=$2

launch_pet 300 250
open_pet_menu "$fx" "$fy"
ctrl_q_ends "pet's"

launch_pet 300 250
open_pet_menu "$fx" "$fy"
quit_item_ends "pet's"

if [ "${FURROWKIN_X_TRAY:-none}" != none ]; then
  open_tray_menu() {
    wait_until '[ -n "$(tray_icon)" ]' || fail "the tray shows no icon of the program"
    set -- $(tray_icon)
    xdotool mousemove $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 3
    wait_until '[ -n "$(menu_window)" ]' || fail "right-clicking the tray icon opened no menu"
    menu=$(menu_window)
  }
  launch_pet 300 250
  open_tray_menu
  ctrl_q_ends "tray"

  launch_pet 300 250
  open_tray_menu
  quit_item_ends "tray"
fi
