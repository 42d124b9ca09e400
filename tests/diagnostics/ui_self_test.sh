#!/bin/sh
# Runs the program's interaction checks (which judge the stacking order the program
# itself leaves) and fails unless the whole run passed.
#   usage: ui_self_test.sh PROGRAM
set -eu
program=${1:?usage: ui_self_test.sh PROGRAM}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home/config"
result="$home/result.json"
status=0
"$program" --ui-self-test "$result" || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$result" ]; then
  echo "ui_self_test.sh: the run ended with status $status and no result" >&2
  exit 1
fi
# The result is pretty-printed with sorted keys: the top level is indented by two.
if ! grep -q '^  "status": "PASS"' "$result" ||
   ! grep -q '"compositorSettingsAheadOfPet": true' "$result"; then
  cat "$result" >&2
  exit 1
fi
