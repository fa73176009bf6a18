#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, started before it and
# stopped after it, so that tests which need the keyboard focus, or take it
# with a dialog or a window brought to the front, can run beside each other.
#   with-display.sh COMMAND [ARGS...]
# The command's exit status is the script's.
set -euo pipefail
place=$(mktemp -d /tmp/ruvo-display.XXXXXX)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$place/number" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$place"' EXIT
until [[ -s $place/number ]]; do
    kill -0 "$xvfb" 2>/dev/null || { echo "with-display.sh: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
DISPLAY=:$(<"$place/number") "$@"
