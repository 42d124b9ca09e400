#!/bin/sh
# Several pets on one display without a window manager (one per settings store, as the
# one-instance guard allows) must leave the X server idle: each keeps itself above other
# programs' windows, never above another pet, so no pet's restack calls for another.
#
# Over 5 s with all the pets shown, the root window must see no restack at all (counted
# with xev), and, unless the mode says "count", the X server's CPU time (from /proc of the
# Xvfb process) must stay near the reference measured in this very run with one pet, on
# this machine under its present load: pets that restack each other keep the server at
# well over half a core. Without a compositor every frame of every pet changes a shape,
# which costs the server more the more windows there are (about 70 % of a core for 30
# pets, none of it restacking), so the CPU figure is judged where a compositor shows the
# pets. A window of another program mapped over the pets must still end below every one
# of them, and the server must be idle again after that change.
#   usage: pets_side_by_side_test.sh PROGRAM SEED_TOOL COUNT [cpu|count]
#   (run through tests/support/under_x.sh bare or bare+xcompmgr)
set -eu
program=${1:?usage: pets_side_by_side_test.sh PROGRAM SEED_TOOL COUNT}
seed=${2:?}
count=${3:?}
judge=${4:-cpu}
server=${FURROWKIN_X_SERVER_PID:?run through tests/support/under_x.sh bare}
for tool in xwininfo xmessage xev xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "pets_side_by_side_test: $tool is not installed (scripts/bootstrap test)"; exit 1; }
done

tmp=$(mktemp -d)
started=""
cleanup() {
  for pid in $started; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in $started; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "pets_side_by_side_test: $*"; cat "$tmp"/pet-*.log 2>/dev/null | sort | uniq -c | head -20; exit 1; }

# The mapped pet windows (titled "furrowkin"). Every probe of the server is bounded: a
# server kept busy by pets that fight answers late.
x() { timeout 10 "$@"; }
pets() { x xdotool search --onlyvisible --name '^furrowkin$' 2>/dev/null | wc -l; }
wait_until() { # CONDITION [SECONDS]: up to 30 s unless given
  end=$(($(date +%s) + ${2:-30}))
  while [ "$(date +%s)" -lt "$end" ]; do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The server's CPU time in clock ticks (user + system).
server_ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
# Watches the root window for 5 s: the server's CPU ticks spent meanwhile go to
# $tmp/ticks, the restacks and maps of its children to $tmp/restacks.
watch_server() {
  xev -root -event substructure >>"$tmp/xev.log" 2>&1 &
  watcher=$!
  sleep 0.5
  before=$(server_ticks)
  : >"$tmp/xev.log"
  sleep 5
  after=$(server_ticks)
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  echo $((after - before)) >"$tmp/ticks"
  grep -acE '^(ConfigureNotify|MapNotify)' "$tmp/xev.log" >"$tmp/restacks" || true
}
percent() { echo $(($1 * 100 / (hz * 5))); }
hz=$(getconf CLK_TCK)

# Pet N with a settings store of its own, at a place of its own: the pets overlap their
# neighbours, and some cover none.
start_pet() {
  n=$1
  config="$tmp/config-$n"
  mkdir -p "$config"
  XDG_CONFIG_HOME="$config" "$seed" seed >/dev/null || fail "could not store configuration $n"
  x=$(( (n % 6) * 170 ))
  y=$(( (n / 6) * 150 ))
  XDG_CONFIG_HOME="$config" "$program" --pet-position "$x" "$y" >"$tmp/pet-$n.log" 2>&1 &
  started="$started $!"
}

start_pet 0
wait_until '[ "$(pets)" -eq 1 ]' || fail "the first pet did not appear"
sleep 1
watch_server
reference=$(cat "$tmp/ticks")

n=1
while [ $n -lt "$count" ]; do start_pet $n; n=$((n + 1)); done
# Thirty programs starting at once on a loaded machine (or built with sanitizers) take a
# while to show their pets.
started_at=$(server_ticks)
seconds=$(date +%s)
wait_until '[ "$(pets)" -eq "$count" ]' 120 ||
  fail "$(pets) of $count pets appeared; the X server spent $(( ($(server_ticks) - started_at) * 100 / (hz * ($(date +%s) - seconds + 1)) )) % of a core meanwhile"
sleep 2
# Generous: four times the reference for each pet plus a tenth of a core, but never more
# than 40 % of a core, which pets that restack each other pass (62-100 % measured).
limit=$((reference * 4 * count + hz / 2))
[ "$limit" -le $((hz * 2)) ] || limit=$((hz * 2))
judge_idle() { # what: after what the server was watched
  watch_server
  ticks=$(cat "$tmp/ticks")
  restacks=$(cat "$tmp/restacks")
  echo "pets_side_by_side_test: $1: X server at $(percent "$ticks") % of a core over 5 s ($(percent "$reference") % with one pet; limit $(percent "$limit") %), $restacks restacks"
  [ "$restacks" -eq 0 ] || fail "$1: the root window saw $restacks restacks in 5 s without any change: the pets restack each other: $(grep -aE '^(ConfigureNotify|MapNotify)' -A2 "$tmp/xev.log" | head -12)"
  [ "$judge" = count ] || [ "$ticks" -le "$limit" ] ||
    fail "$1: the X server is busy ($(percent "$ticks") % of a core, $(percent "$reference") % with one pet)"
  for pid in $started; do
    kill -0 "$pid" 2>/dev/null || fail "$1: a pet ended"
  done
}
judge_idle "$count pets shown"

# Another program's window mapped over all the pets ends below each of them.
xmessage -geometry 1200x900+0+0 -name furrowkin-test-cover "over the pets" >/dev/null 2>&1 &
cover_pid=$!
started="$started $cover_pid"
cover_id() { x xwininfo -root -children | grep -F '"furrowkin-test-cover": (' | awk '{print $1}' | head -1; }
wait_until '[ -n "$(cover_id)" ]' || fail "the other program's window did not appear"
cover=$(cover_id)
# xwininfo lists the root's children top to bottom: no pet may come after the cover.
below_cover() {
  x xwininfo -root -children |
    awk -v cover="$cover" '$1 == cover {seen = 1} seen && /"furrowkin": \(/ && / 260x250\+/ {n++} END {print n + 0}'
}
wait_until '[ "$(below_cover)" -eq 0 ]' || fail "$(below_cover) of $count pets stayed below another program's window"
sleep 1
judge_idle "another window mapped over $count pets"
echo "pets_side_by_side_test: $count pets side by side left the X server idle"
