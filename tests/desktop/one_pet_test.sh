#!/bin/sh
# Two launches of the real program in quick succession, on a private X server, over a
# stored configuration: one becomes the pet, the other hands over and ends with status 0,
# and the X window tree holds exactly one pet window. Then the running pet is killed, so
# its socket file stays behind, and the next launch must still become the pet; a
# diagnostic run next to it must neither be blocked nor answer for it.
# usage: one_pet_test.sh PROGRAM SEED_TOOL
set -eu
if [ "${1:-}" != --inside ]; then
  for tool in xvfb-run xwininfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "one_pet_test: $tool is not installed"; exit 1; }
  done
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
  "$2" seed >/dev/null || { echo "one_pet_test: could not store a configuration"; exit 1; }
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$1" "$tmp"
  exit $?
fi

program=$2
tmp=$3
started=""
cleanup() {
  for pid in $started; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in $started; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() { echo "one_pet_test: $*"; xwininfo -root -tree | grep -F '"furrowkin"' || true; exit 1; }
alive() { kill -0 "$1" 2>/dev/null; }

# Mapped top-level windows titled "furrowkin" of the pet's size, 260 x 250.
pets() {
  count=0
  for id in $(xwininfo -root -tree | grep -F '"furrowkin": (' | grep -F ' 260x250+' | awk '{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && count=$((count + 1))
  done
  echo "$count"
}
settings_windows() {
  count=0
  for id in $(xwininfo -root -tree | grep -F '"薪资与时间设置"' | awk '{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && count=$((count + 1))
  done
  echo "$count"
}
# Waits up to 10 s for a condition.
wait_until() {
  i=0
  while [ $i -lt 100 ]; do
    eval "$1" && return 0
    i=$((i + 1)); sleep 0.1
  done
  return 1
}
launch() { "$program" "$@" >>"$tmp/program.log" 2>&1 & started="$started $!"; last=$!; }

missing="the second launch did not hand over and end: SingleInstance (src/app/SingleInstance.h) is not wired into PlotbenchMain::main"

# Two quick launches in a row.
launch; first=$last
launch; second=$last
wait_until '! alive $first || ! alive $second' || fail "$missing"
if alive "$first"; then pet=$first; other=$second; else pet=$second; other=$first; fi
status=0; wait "$other" || status=$?
[ "$status" -eq 0 ] || fail "the launch that handed over ended with status $status"
wait_until '[ "$(pets)" -ge 1 ]' || fail "no pet window appeared"
sleep 1
[ "$(pets)" -eq 1 ] || fail "$(pets) pet windows on screen after two launches, not 1"
alive "$pet" || fail "the pet's process ended"
# The hand-over asks the running pet to present its settings window.
wait_until '[ "$(settings_windows)" -eq 1 ]' || fail "the running pet did not present its settings window"

# A diagnostic run is neither blocked by the pet nor handled by it.
"$program" --preview "$tmp/preview.png" >>"$tmp/program.log" 2>&1 || fail "--preview failed next to a running pet"
[ -s "$tmp/preview.png" ] || fail "--preview next to a running pet wrote no image"

# A crash leaves the socket file behind; the next launch must become the pet anyway.
kill -9 "$pet"; wait "$pet" 2>/dev/null || true
wait_until '[ "$(pets)" -eq 0 ]' || fail "the killed pet's window stayed"
launch; next=$last
wait_until '[ "$(pets)" -eq 1 ]' || fail "no pet after a crash of the previous one (stale socket?)"
sleep 1
alive "$next" || fail "the launch after a crash ended instead of becoming the pet"
launch; third=$last
wait_until '! alive $third' || fail "a launch next to the restarted pet did not hand over"
sleep 0.5
[ "$(pets)" -eq 1 ] || fail "$(pets) pet windows after the restart, not 1"
echo "one_pet_test: two quick launches left one pet; a stale socket did not block the restart"
