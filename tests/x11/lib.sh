# Shared steps of the desktop tests in this folder, sourced by each of them. They run
# inside tests/support/under_x.sh (a private X server with the mode's desktop pieces),
# start the real program over a private configuration and drive it through the X server
# with xdotool, as a user would.
#   x11_setup PROGRAM SEED_TOOL   private configuration with a stored workday
#   launch ARGS...                starts the program; its pid is in $pid
set -eu

name=${0##*/}
name=${name%.sh}
desktop=${FURROWKIN_X_WM:-?}
[ "${FURROWKIN_X_COMPOSITOR:-none}" = none ] || desktop=$desktop+$FURROWKIN_X_COMPOSITOR
[ "${FURROWKIN_X_TRAY:-none}" = none ] || desktop=$desktop+tray
fail() {
  echo "$name [$desktop]: FAIL: $*" >&2
  if [ -n "${log:-}" ] && [ -s "$log" ]; then
    echo "--- program output:" >&2
    cat "$log" >&2
  fi
  echo "--- windows:" >&2
  xwininfo -root -tree 2>/dev/null | grep -F '"furrowkin"' >&2 || true
  exit 1
}
note() { echo "$name [$desktop]: $*"; }

for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/bootstrap installs it)"
done

started=""
x11_cleanup() {
  for p in $started; do kill -9 "$p" 2>/dev/null || true; done
  for p in $started; do wait "$p" 2>/dev/null || true; done
  [ -n "${tmp:-}" ] && rm -rf "$tmp"
}
trap x11_cleanup EXIT

x11_setup() {
  program=$1
  seed_tool=$2
  tmp=$(mktemp -d)
  XDG_CONFIG_HOME=$tmp/config
  export XDG_CONFIG_HOME
  mkdir -p "$XDG_CONFIG_HOME"
  log=$tmp/program.log
  "$seed_tool" seed >/dev/null || fail "could not store a configuration"
}

launch() {
  "$program" "$@" >>"$log" 2>&1 &
  pid=$!
  started="$started $pid"
}

# Polls a shell condition every 50 ms for up to $2 seconds (default 10).
wait_until() {
  limit=$(( ${2:-10} * 20 ))
  i=0
  while [ $i -lt $limit ]; do
    eval "$1" && return 0
    i=$((i + 1))
    sleep 0.05
  done
  return 1
}

alive() { kill -0 "$1" 2>/dev/null; }

# The wall clock in milliseconds.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The viewable windows titled "furrowkin", one per line: "ID WIDTHxHEIGHT ABS_X ABS_Y".
furrowkin_windows() {
  xwininfo -root -tree 2>/dev/null | grep -F '"furrowkin": ("furrowkin"' |
    while read -r id rest; do
      info=$(xwininfo -id "$id" 2>/dev/null) || continue
      echo "$info" | grep -q 'Map State: IsViewable' || continue
      x=$(echo "$info" | sed -n 's/.*Absolute upper-left X: *//p')
      y=$(echo "$info" | sed -n 's/.*Absolute upper-left Y: *//p')
      w=$(echo "$info" | sed -n 's/.*Width: *//p')
      h=$(echo "$info" | sed -n 's/.*Height: *//p')
      redirect=$(echo "$info" | sed -n 's/.*Override Redirect State: *//p')
      echo "$id ${w}x$h $x $y $redirect"
    done
}
# The pet window: "ID X Y" of the viewable 260 x 250 window.
pet_window() { furrowkin_windows | awk '$2 == "260x250" && $5 == "no" { print $1, $3, $4; exit }'; }
# The open popup menu: "ID W H X Y" of a viewable override-redirect window of the program
# larger than a tray icon.
menu_window() {
  furrowkin_windows | awk '$5 == "yes" { split($2, s, "x"); if (s[1] > 64 || s[2] > 64) { print $1, s[1], s[2], $3, $4; exit } }'
}
# The tray icon: "X Y W H" of the small window of the program that the tray embeds.
tray_icon() {
  furrowkin_windows | awk '$2 != "260x250" { split($2, s, "x"); if (s[1] <= 64 && s[2] <= 64) { print $3, $4, s[1], s[2]; exit } }'
}

# A point on the drawn farmer in pet-window coordinates: the opaque pixel of the pet's
# preview nearest to the middle of its body, so a click there lands on what is drawn
# whatever the input shape of the window. Printed as "X Y".
farmer_point() {
  command -v convert >/dev/null 2>&1 || fail "convert is not installed (package imagemagick)"
  "$program" --preview "$tmp/pet.png" >>"$log" 2>&1 || fail "--preview failed"
  convert "$tmp/pet.png" -alpha extract -threshold 99% txt:- |
    awk -F'[,: ]+' '/#FFFFFF/ { d = ($1 - 100) ^ 2 + ($2 - 170) ^ 2; if (best == "" || d < best) { best = d; p = $1 " " $2 } }
      END { if (p == "") exit 1; print p }' || fail "the pet's preview has no opaque pixel"
}

# Starts the program as a configured pet at X Y and waits for its window: sets $pet.
launch_pet() {
  _x=$1 _y=$2; shift 2
  launch --pet-position "$_x" "$_y" "$@"
  wait_until '[ -n "$(pet_window)" ]' 20 || fail "no pet window appeared"
  pet=$(pet_window)
}

# Right-clicks the pet at pet-window point X Y and waits for the menu: sets $menu.
open_pet_menu() {
  set -- $(pet_window) "$1" "$2"
  xdotool mousemove $(($2 + $4)) $(($3 + $5)) click 3
  wait_until '[ -n "$(menu_window)" ]' || fail "right-clicking the pet opened no menu"
  menu=$(menu_window)
}

# Waits up to 10 s for the program to end; sets $status (none when it did not end).
await_exit() {
  status=
  wait_until '! alive $pid' || return 1
  status=0
  wait "$pid" || status=$?
  return 0
}
