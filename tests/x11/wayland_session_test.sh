#!/bin/sh
# The program in a Wayland session (tests/support/under_x.sh weston): started with
# WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland set and no QT_QPA_PLATFORM, it runs
# through XWayland, so the pet is a mapped window on the XWayland display, and its
# launch report says the pet is up. (weston's headless backend has no input device and
# XWayland aborts on synthesised pointer input, so nothing is clicked here.)
# usage (inside tests/support/under_x.sh weston): wayland_session_test.sh PROGRAM SEED_TOOL
. "$(dirname "$0")/lib.sh"
x11_setup "$@"
[ -n "${WAYLAND_DISPLAY:-}" ] || fail "not in a Wayland session (run it under tests/support/under_x.sh weston)"
[ -z "${QT_QPA_PLATFORM:-}" ] || fail "QT_QPA_PLATFORM is set ($QT_QPA_PLATFORM): the session must leave the choice to the program"

report=$tmp/report.json
launch --pet-position 300 250 --launch-report "$report"
wait_until '[ -n "$(pet_window)" ] || ! alive $pid' 20 || true
alive "$pid" || fail "the program ended in the Wayland session"
[ -n "$(pet_window)" ] || fail "no pet window on the XWayland display $DISPLAY: the program did not run through XWayland"
note "the pet is window $(pet_window | cut -d' ' -f1) on the XWayland display $DISPLAY"
wait_until '[ -s "$report" ]' 20 || fail "no launch report"
grep -q '"petVisible": true' "$report" || fail "the launch report says the pet is not visible: $(cat "$report")"
alive "$pid" || fail "the program ended after its launch report"
note "the launch report says the pet is visible"
