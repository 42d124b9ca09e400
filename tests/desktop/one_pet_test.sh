#!/bin/sh
# Launches of the real program on private X servers, over a stored configuration. The
# mode (third argument) chooses what is tried:
#
# two-launches (the default): two launches in quick succession: one becomes the pet, the
#   other hands over and ends with status 0, and the X window tree holds exactly one pet
#   window. Then the running pet is killed, so its socket file stays behind, and the next
#   launch must still become the pet; a diagnostic run next to it must neither be blocked
#   nor answer for it.
# two-displays, two-displays-no-runtime: a pet runs on one X server; a start on a second
#   X server, with the same runtime folder (or, in the second mode, none at all: the
#   socket goes into the temporary folder, as for root), runs a pet of its own where it
#   was told to, and the first pet stays where it was.
# two-stores: on one display, a start over another settings folder runs a pet of its own;
#   a start over the first folder still hands over to the first pet.
# many-starts: 16 starts at once leave exactly one pet; each of the others hands over or
#   ends with status 1 and a message, none runs without the one-instance check.
# stopped-pet: next to a pet stopped with SIGSTOP, 12 starts each end within a bound
#   with status 1 and a message; after SIGCONT there is still one pet, and what the
#   abandoned starts asked for (the settings window) is not done.
# deleted-socket: the running pet's socket file is removed (a cleaner), then the whole
#   runtime folder is made anew: each time a start still hands over to the pet, which
#   listens on its file again; never a second pet.
# squatted: without XDG_RUNTIME_DIR, another user (made with useradd) owns the folder
#   where the socket would go, and listens there and at the socket's old place in the
#   temporary folder, answering "ok" to everything. A start must not take that for its
#   running pet: it runs a pet of its own, without the one-instance check, and says so.
#   Needs root: skipped (status 77) outside CI, a failure in CI.
# usage: one_pet_test.sh PROGRAM SEED_TOOL [MODE]
set -eu
# On the second X server of the two-displays modes: a start there, with the pet of the
# first server running, must run a pet of its own at the position it was given.
if [ "$1" = --second ]; then
  program=$2 tmp=$3 mode=$4
  if [ "$mode" = two-displays-no-runtime ]; then
    unset XDG_RUNTIME_DIR
    export TMPDIR="$tmp/shared-tmp"
  else
    export XDG_RUNTIME_DIR="$tmp/runtime"
  fi
  "$program" --pet-position 300 200 >>"$tmp/second.log" 2>&1 &
  pid=$!
  i=0
  until xwininfo -root -tree | grep -F '"furrowkin": (' | grep -qF ' 260x250+300+200'; do
    i=$((i + 1))
    if [ $i -ge 100 ] || ! kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
      echo "one_pet_test: the start on the second display ran no pet of its own at 300,200: $(cat "$tmp/second.log")"
      exit 1
    fi
    sleep 0.1
  done
  # A second start on this display hands over to the pet of this display.
  status=0
  "$program" --pet-position 310 210 >>"$tmp/second.log" 2>&1 || status=$?
  sleep 0.5
  found=$(xwininfo -root -tree | grep -F '"furrowkin": (' | grep -cF ' 260x250+310+210' || true)
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$status" -eq 0 ] || { echo "one_pet_test: a start next to the second display's pet ended with $status: $(cat "$tmp/second.log")"; exit 1; }
  [ "$found" -eq 1 ] || { echo "one_pet_test: the second display's pet was not moved by a start on its own display"; exit 1; }
  exit 0
fi

if [ "${1:-}" != --inside ]; then
  for tool in xwininfo; do
    command -v "$tool" >/dev/null 2>&1 || { echo "one_pet_test: $tool is not installed"; exit 1; }
  done
  mode=${3:-two-launches}
  if [ "$mode" = squatted ]; then
    why=""
    if [ "$(id -u)" -ne 0 ]; then
      why="needs root to create a second user and to act as it"
    elif ! id furrowkin-squatter >/dev/null 2>&1 &&
         ! useradd --system --no-create-home --shell /usr/sbin/nologin furrowkin-squatter >/dev/null 2>&1; then
      why="useradd of a second user failed"
    elif ! command -v setpriv >/dev/null 2>&1 || ! command -v perl >/dev/null 2>&1; then
      why="setpriv (util-linux) and perl are needed"
    fi
    if [ -n "$why" ]; then
      echo "one_pet_test: squatted: $why"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
  fi
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" QT_QPA_PLATFORM=xcb
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
  "$2" seed >/dev/null || { echo "one_pet_test: could not store a configuration"; exit 1; }
  "$(dirname "$0")/../support/under_x.sh" bare "$0" --inside "$1" "$tmp" "$mode" "$2"
  exit $?
fi

program=$2
tmp=$3
mode=$4
seed=$5
# The launches share the runtime folder made above (the X harness gives each run a
# fresh one of its own).
export XDG_RUNTIME_DIR="$tmp/runtime"
started=""
cleanup() {
  [ -f "$tmp/pids" ] && started="$started $(cat "$tmp/pids")"
  for pid in $started; do kill -CONT "$pid" 2>/dev/null || true; kill -9 "$pid" 2>/dev/null || true; done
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

if [ "$mode" = squatted ]; then
  # A shared temporary folder, as /tmp is, and no private runtime folder.
  shared="$tmp/shared-tmp"
  mkdir -p "$shared"
  chmod 0711 "$tmp"
  chmod 1777 "$shared"
  uid=$(id -u)
  name="com.plotbench.furrowkin.$uid"
  squatter=$(id -u furrowkin-squatter)
  squatter_group=$(id -g furrowkin-squatter)
  # The squatter listens in "its" folder where this user's socket would go, and where the
  # socket used to be put straight into the temporary folder; it answers "ok" to anything.
  setpriv --reuid="$squatter" --regid="$squatter_group" --clear-groups \
    perl -e '
      use IO::Socket::UNIX; use IO::Select; use Socket;
      my $ready = shift @ARGV; my @listeners;
      for my $path (@ARGV) {
        (my $folder = $path) =~ s{/[^/]*$}{};
        mkdir $folder, 0700;
        my $socket = IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $path, Listen => 8)
          or die "squatter: cannot listen on $path: $!\n";
        chmod 0777, $path;
        push @listeners, $socket;
      }
      open(my $flag, ">", $ready) or die; close $flag;
      my $select = IO::Select->new(@listeners);
      while (1) {
        for my $listener ($select->can_read) {
          my $client = $listener->accept or next;
          my $line = <$client>;
          print $client "ok\n";
          close $client;
        }
      }' "$shared/squatter.ready" "$shared/furrowkin-$uid/$name" "$shared/$name" \
    >>"$tmp/squatter.log" 2>&1 &
  started="$started $!"
  wait_until '[ -e "$shared/squatter.ready" ]' || { cat "$tmp/squatter.log"; fail "the squatter did not start"; }

  unset XDG_RUNTIME_DIR
  export TMPDIR="$shared"
  launch; victim=$last
  wait_until '[ "$(pets)" -eq 1 ]' || fail "the start took the squatter's \"ok\" for its running pet: no pet appeared: $(cat "$tmp/program.log" "$tmp/squatter.log")"
  alive "$victim" || fail "the start ended instead of running its own pet"
  wait_until 'grep -q "不检查是否已有 furrowkin 在运行" "$tmp/program.log"' ||
    fail "the start did not say that it runs without the one-instance check: $(cat "$tmp/program.log")"
  grep -q "属于另一个用户" "$tmp/program.log" || fail "the message does not say whose folder it is"
  echo "one_pet_test: a squatted fallback folder and socket did not fool the start"
  exit 0
fi

# The geometry "WxH+X+Y" of the mapped pet windows, one a line.
pet_places() {
  xwininfo -root -tree | grep -F '"furrowkin": (' | grep -F ' 260x250+' | while read -r id rest; do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' &&
      echo "$rest" | grep -o '260x250+[-0-9]*+[-0-9]*'
  done
}
# Starts the program N times at once in the background; each start's status goes to
# $tmp/statuses when it ends, its process id to $tmp/pids.
launch_many() {
  : >"$tmp/statuses"
  n=0
  while [ $n -lt "$1" ]; do
    ( "$program" >>"$tmp/program.log" 2>&1 & echo $! >>"$tmp/pids"
      status=0; wait $! || status=$?; echo "$status" >>"$tmp/statuses" ) &
    n=$((n + 1))
  done
}
# Waits up to 30 s for N statuses; prints how many there are.
await_statuses() {
  n=0
  while [ "$(wc -l <"$tmp/statuses")" -lt "$1" ] && [ $n -lt 300 ]; do
    n=$((n + 1)); sleep 0.1
  done
  wc -l <"$tmp/statuses"
}
unguarded_said() { grep -q "不检查是否已有 furrowkin 在运行" "$tmp/program.log"; }

case "$mode" in
two-displays|two-displays-no-runtime)
  if [ "$mode" = two-displays-no-runtime ]; then
    # No private runtime folder (as for root in a plain su session): both displays'
    # sockets go into the one temporary folder.
    unset XDG_RUNTIME_DIR
    mkdir -p "$tmp/shared-tmp"
    chmod 1777 "$tmp/shared-tmp"
    export TMPDIR="$tmp/shared-tmp"
  fi
  launch --pet-position 20 30; first=$last
  wait_until '[ "$(pet_places)" = 260x250+20+30 ]' || fail "no pet at 20,30 on the first display: $(cat "$tmp/program.log")"
  "$(dirname "$0")/../support/under_x.sh" bare "$0" --second "$program" "$tmp" "$mode" ||
    fail "the start on the second display did not run on its own"
  alive "$first" || fail "the first display's pet ended"
  [ "$(pet_places)" = 260x250+20+30 ] || fail "the first display's pet moved: $(pet_places)"
  ! unguarded_said || fail "a start ran without the one-instance check: $(cat "$tmp/program.log")"
  echo "one_pet_test: $mode: each display ran a pet of its own"
  exit 0 ;;
two-stores)
  launch --pet-position 20 30; first=$last
  wait_until '[ "$(pets)" -eq 1 ]' || fail "no first pet: $(cat "$tmp/program.log")"
  other="$tmp/other-config"
  mkdir -p "$other"
  XDG_CONFIG_HOME="$other" "$seed" seed >/dev/null || fail "could not store the second configuration"
  XDG_CONFIG_HOME="$other" "$program" --pet-position 400 300 >>"$tmp/program.log" 2>&1 &
  second=$!; started="$started $second"
  wait_until '[ "$(pets)" -eq 2 ]' || fail "the start over another settings folder ran no pet of its own: $(cat "$tmp/program.log")"
  sleep 0.5
  alive "$second" || fail "the pet over the other settings folder ended"
  pet_places | grep -qx '260x250+20+30' || fail "the first pet moved: $(pet_places)"
  status=0
  "$program" --pet-position 60 70 >>"$tmp/program.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "a start over the first settings folder did not hand over (status $status)"
  wait_until 'pet_places | grep -qx 260x250+60+70' || fail "the first pet was not moved by its own start: $(pet_places)"
  pet_places | grep -qx '260x250+400+300' || fail "the second pet moved: $(pet_places)"
  [ "$(pets)" -eq 2 ] || fail "$(pets) pets, not 2"
  echo "one_pet_test: two settings folders on one display ran two pets"
  exit 0 ;;
many-starts)
  starts=16
  launch_many $starts
  # All but the pet end; a start waits a few seconds at most.
  ended=$(await_statuses $((starts - 1)))
  sleep 1
  [ "$(pets)" -eq 1 ] || fail "$(pets) pets after $starts starts at once, not 1: $(cat "$tmp/program.log")"
  [ "$ended" -eq $((starts - 1)) ] || fail "$ended of $starts starts ended, not $((starts - 1)) (is more than one running?)"
  ! unguarded_said || fail "a start ran without the one-instance check: $(cat "$tmp/program.log")"
  failed=$(grep -cv '^0$' "$tmp/statuses" || true)
  said=$(grep -c '不再启动第二个' "$tmp/program.log" || true)
  [ "$failed" -eq "$said" ] || fail "$failed starts failed, but $said said why: $(cat "$tmp/program.log")"
  grep -v '^[01]$' "$tmp/statuses" && fail "a start ended with a status other than 0 or 1"
  echo "one_pet_test: $starts starts at once left one pet ($failed of them ended with status 1)"

  # Again while the pet is busy for two seconds (stopped): the starts wait for it, and
  # none of them takes the wait for a reason to run a pet of its own.
  pet=$(for pid in $(cat "$tmp/pids"); do if alive "$pid"; then echo "$pid"; fi; done)
  [ "$(echo "$pet" | wc -w)" -eq 1 ] || fail "not one live pet process: $pet"
  : >"$tmp/pids"
  started="$started $pet"
  kill -STOP "$pet"
  launch_many $starts
  sleep 2
  kill -CONT "$pet"
  ended=$(await_statuses $starts)
  sleep 1
  [ "$ended" -eq $starts ] || fail "$ended of $starts starts beside a busy pet ended (is more than one running?)"
  [ "$(pets)" -eq 1 ] || fail "$(pets) pets after $starts starts beside a busy pet, not 1: $(cat "$tmp/program.log")"
  ! unguarded_said || fail "a start ran without the one-instance check: $(cat "$tmp/program.log")"
  failed=$(grep -cv '^0$' "$tmp/statuses" || true)
  echo "one_pet_test: $starts starts beside a pet busy for 2 s left one pet ($failed ended with status 1)"
  exit 0 ;;
stopped-pet)
  launch; pet=$last
  wait_until '[ "$(pets)" -eq 1 ]' || fail "no pet: $(cat "$tmp/program.log")"
  sleep 0.5
  kill -STOP "$pet"
  starts=12
  launch_many $starts
  # Each start waits a few seconds for the lock, the connection and the answer.
  ended=$(await_statuses $starts)
  kill -CONT "$pet"
  [ "$ended" -eq $starts ] || fail "$((starts - ended)) of $starts starts beside a stopped pet were still running after 30 s"
  [ "$(grep -c '^1$' "$tmp/statuses")" -eq $starts ] || fail "starts beside a stopped pet ended with: $(tr '\n' ' ' <"$tmp/statuses")"
  [ "$(grep -c '不再启动第二个' "$tmp/program.log")" -eq $starts ] || fail "not every start said why it ended: $(cat "$tmp/program.log")"
  sleep 2
  alive "$pet" || fail "the pet ended after SIGCONT"
  [ "$(pets)" -eq 1 ] || fail "$(pets) pets after SIGCONT, not 1"
  [ "$(settings_windows)" -eq 0 ] || fail "the pet did what the abandoned starts had asked (a settings window is open)"
  echo "one_pet_test: $starts starts beside a stopped pet ended with status 1; still one pet"
  exit 0 ;;
deleted-socket)
  launch; pet=$last
  wait_until '[ "$(pets)" -eq 1 ]' || fail "no pet: $(cat "$tmp/program.log")"
  sleep 0.5
  for removal in "the socket file" "the runtime folder"; do
    if [ "$removal" = "the socket file" ]; then
      socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'com.plotbench.furrowkin.*')
      [ -n "$socket" ] || fail "the pet has no socket file in $XDG_RUNTIME_DIR"
      rm -f "$socket"
    else
      rm -rf "$XDG_RUNTIME_DIR"
      mkdir -m 0700 "$XDG_RUNTIME_DIR"
    fi
    launch; start=$last
    wait_until '! alive $start' || fail "after $removal was removed a start became a second pet ($(pets) pets)"
    status=0; wait "$start" || status=$?
    [ "$status" -eq 0 ] || fail "after $removal was removed a start ended with status $status: $(cat "$tmp/program.log")"
    sleep 0.5
    [ "$(pets)" -eq 1 ] || fail "$(pets) pets after $removal was removed, not 1"
    alive "$pet" || fail "the pet ended after $removal was removed"
    [ -S "$socket" ] || fail "the pet does not listen on its socket file again after $removal was removed"
  done
  echo "one_pet_test: a removed socket file and a runtime folder made anew left one pet"
  exit 0 ;;
esac

missing="the second launch did not hand over and end: SingleInstance (src/app/SingleInstance.h) is not wired into ProgramMain::main"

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
