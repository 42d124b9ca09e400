#!/bin/sh
# Dragging the pet with the left button, through the X server: pressed on the farmer,
# moved and released, the window has moved by the pointer's travel, with a window
# manager (which moves it) and without one (the program moves it itself).
# usage (inside tests/support/under_x.sh): drag_test.sh PROGRAM SEED_TOOL
. "$(dirname "$0")/lib.sh"
x11_setup "$@"

set -- $(farmer_point)
fx=$1 fy=$2
launch_pet 300 250
set -- $pet
wx=$2 wy=$3
dx=140 dy=90
px=$((wx + fx)) py=$((wy + fy))

xdotool mousemove "$px" "$py"
xdotool mousedown 1
# The pointer goes to the end point and, until the window is there, one pixel off and
# back: a window manager starts its move when the program's request arrives, and motion
# that came before only counts once another motion follows.
moved_there() {
  set -- $(pet_window)
  [ "${2:-}" = $((wx + dx)) ] && [ "${3:-}" = $((wy + dy)) ]
}
tries=0
until moved_there; do
  tries=$((tries + 1))
  [ $tries -le 10 ] || break
  xdotool mousemove $((px + dx / 2)) $((py + dy / 2))
  xdotool mousemove $((px + dx)) $((py + dy + 1))
  xdotool mousemove $((px + dx)) $((py + dy))
  wait_until moved_there 1 || true
done
xdotool mouseup 1
moved_there || fail "the pet did not follow the pointer: at $(pet_window | cut -d' ' -f2-) after a drag from $wx $wy by $dx $dy"
# After the release the window stays and no longer follows the pointer.
xdotool mousemove $((px + dx + 60)) $((py + dy + 40))
xdotool mousemove $((px + dx + 61)) $((py + dy + 40))
wait_until '! moved_there' 1 && fail "the pet still follows the pointer after the release: at $(pet_window | cut -d' ' -f2-)"
alive "$pid" || fail "the program ended"
note "a drag by $dx $dy moved the pet from $wx $wy to $((wx + dx)) $((wy + dy))"
