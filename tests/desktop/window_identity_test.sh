#!/bin/sh
# The real program on a private X server over a stored configuration, with its settings
# window open over the pet: both windows carry the application icon (every size of the
# icon set, the 16 px one pixel for pixel as installed) and a window class that the
# launcher names as its StartupWMClass, so docks and taskbars tie the windows to the
# launcher rather than showing a generic icon.
# usage: window_identity_test.sh PROGRAM SEED_TOOL DESKTOP_FILE ICON_DIR
set -eu
if [ "${1:-}" != --inside ]; then
  for tool in xprop xwininfo convert od; do
    command -v "$tool" >/dev/null 2>&1 || { echo "window_identity_test: $tool is not installed (scripts/bootstrap installs it)"; exit 1; }
  done
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  export XDG_CONFIG_HOME="$tmp/config"
  mkdir -p "$XDG_CONFIG_HOME"
  "$2" seed >/dev/null || { echo "window_identity_test: could not store a configuration"; exit 1; }
  "$(dirname "$0")/../support/under_x.sh" bare "$0" --inside "$@" "$tmp"
  exit $?
fi

program=$2 desktop_file=$4 icon_dir=$5 tmp=$6
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
fail() { echo "window_identity_test: $*"; [ ! -s "$tmp/program.log" ] || cat "$tmp/program.log"; exit 1; }

# The mapped top-level window whose name line matches, by its id.
window() {
  for id in $(xwininfo -root -tree | grep -F "$1" | awk '{print $1}'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then echo "$id"; return 0; fi
  done
  return 1
}
wait_for_window() { # up to 20 s
  i=0
  while [ $i -lt 200 ]; do
    window "$1" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its $2 appeared"
    i=$((i + 1)); sleep 0.1
  done
  fail "no $2 appeared"
}

"$program" --show-settings >"$tmp/program.log" 2>&1 &
pid=$!
pet=$(wait_for_window '"furrowkin": (' "pet window")
settings=$(wait_for_window '"薪资与时间设置"' "settings window")

wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
[ -n "$wm_class" ] || fail "the launcher $desktop_file names no StartupWMClass"

# The 16 px icon as installed, one non-premultiplied ARGB value per pixel, transparent
# pixels as 0, the way a window's _NET_WM_ICON holds it.
convert "$icon_dir/16x16/apps/com.plotbench.furrowkin.png" -depth 8 RGBA:- | od -An -v -tu1 |
  awk '{ for (i = 1; i <= NF; ++i) b[n++] = $i }
       END { for (p = 0; p < n; p += 4) {
               a = b[p + 3]
               printf "%.0f\n", (a == 0 ? 0 : ((a * 256 + b[p]) * 256 + b[p + 1]) * 256 + b[p + 2])
             } }' >"$tmp/expected16"
[ "$(wc -l <"$tmp/expected16")" -eq 256 ] || fail "could not read the installed 16 px icon"

for entry in "pet window:$pet" "settings window:$settings"; do
  what=${entry%%:*} id=${entry#*:}
  # WM_CLASS(STRING) = "instance", "class"
  class=$(xprop -id "$id" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
  [ "$class" = "$wm_class" ] ||
    fail "the $what has the window class '$class', the launcher names '$wm_class' (StartupWMClass)"

  # _NET_WM_ICON: width, height, then width x height pixels, for each size in turn.
  xprop -id "$id" -notype -f _NET_WM_ICON 32c _NET_WM_ICON >"$tmp/icon.raw"
  grep -q '^_NET_WM_ICON = ' "$tmp/icon.raw" || fail "the $what carries no icon (_NET_WM_ICON)"
  sed 's/^[^=]*= *//' "$tmp/icon.raw" | tr ',' '\n' | tr -d ' ' | grep -v '^$' >"$tmp/icon"
  sizes=$(awk 'NR == next_at { w = $1; getline; print ($1 == w ? w : w "x" $1); next_at = NR + 1 + w * w }
               BEGIN { next_at = 1 }' "$tmp/icon" | sort -n | tr '\n' ' ')
  [ "$sizes" = "16 32 48 64 128 256 " ] ||
    fail "the $what carries the icon sizes '$sizes', not 16 32 48 64 128 256"
  awk 'NR == next_at { w = $1; getline; keep = (w == 16); next_at = NR + 1 + w * w; next }
       keep { printf "%.0f\n", (int($1 / 16777216) == 0 ? 0 : $1) }
       BEGIN { next_at = 1 }' "$tmp/icon" >"$tmp/actual16"
  cmp -s "$tmp/expected16" "$tmp/actual16" ||
    fail "the $what's 16 px icon differs from the installed com.plotbench.furrowkin.png"
done
echo "window_identity_test: the pet and the settings window carry the icon set and the class '$wm_class' the launcher names"
