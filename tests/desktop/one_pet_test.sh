#!/bin/sh
# Two launches of the real program in quick succession, on a private X server, over a
# stored configuration: one becomes the pet, the other hands over and ends with status 0,
# and the X window tree holds exactly one pet window. Then the running pet is killed, so
# its socket file stays behind, and the next launch must still become the pet; a
# diagnostic run next to it must neither be blocked nor answer for it.
#
# With "squatted" as third argument, instead: without XDG_RUNTIME_DIR, another user (made
# with useradd) owns the folder where the socket would go, and listens there and at the
# socket's old place in the temporary folder, answering "ok" to everything. A start must
# not take that for its running pet: it runs a pet of its own, without the one-instance
# check, and says so. Needs root: skipped (status 77) outside CI, a failure in CI.
# usage: one_pet_test.sh PROGRAM SEED_TOOL [squatted]
set -eu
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
  "$(dirname "$0")/../support/under_x.sh" bare "$0" --inside "$1" "$tmp" "$mode"
  exit $?
fi

program=$2
tmp=$3
mode=$4
# The launches share the runtime folder made above (the X harness gives each run a
# fresh one of its own).
export XDG_RUNTIME_DIR="$tmp/runtime"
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
