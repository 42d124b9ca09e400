#!/bin/sh
# An interaction check run whose settings preview cannot be written: it must say which
# image and why, in the words of a preview run, fail the startup suite at that check and
# end with status 1, and leave whatever was at the image's path as it was.
#   usage: preview_failure.sh PROGRAM
set -eu
program=${1:?usage: preview_failure.sh PROGRAM}
home=$(mktemp -d)
trap 'chmod -R u+w "$home"; rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config"
mkdir "$home/kept"
printf 'old picture' >"$home/kept/settings.png"
chmod 0444 "$home/kept/settings.png"
failed=0
# Each case: the image path, and the reason the message must give.
for entry in "$home/missing/settings.png|No such file or directory" \
             "$home/kept/settings.png|is read-only (mode 0444)"; do
  image=${entry%%|*}
  reason=${entry#*|}
  result="$home/result.json"
  rm -f "$result"
  status=0
  "$program" --ui-self-test "$result" --settings-preview "$image" 2>"$home/errors" || status=$?
  problem=""
  if [ "$status" -ne 1 ]; then
    problem="ended with status $status, not 1"
  elif ! grep -qF "furrowkin：预览图片无法写入 $image（" "$home/errors"; then
    problem="did not say which image could not be written"
  elif ! grep -F "furrowkin：预览图片无法写入 $image（" "$home/errors" | grep -qF "$reason"; then
    problem="did not say why ($reason)"
  elif ! grep -q '^  "status": "FAIL"' "$result" ||
       ! grep -q '^  "error": "settingsPreviewWritten"' "$result" ||
       ! grep -q '^  "settingsPreviewWritten": false' "$result"; then
    problem="the result file does not fail at the preview"
  fi
  if [ -n "$problem" ]; then
    echo "preview_failure.sh: $image: $problem" >&2
    cat "$home/errors" >&2
    [ -f "$result" ] && cat "$result" >&2
    failed=1
  fi
done
if [ -e "$home/missing" ] || [ "$(cat "$home/kept/settings.png")" != "old picture" ]; then
  echo "preview_failure.sh: the image's place was changed" >&2
  failed=1
fi
exit $failed
