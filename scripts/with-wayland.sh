#!/usr/bin/env bash
# Runs a command as a client of a Wayland compositor of its own (weston,
# headless: no screen, no input devices), with no X display to fall back on,
# started before it and stopped after it.
#   with-wayland.sh COMMAND [ARGS...]
# The command's exit status is the script's.
set -euo pipefail
place=$(mktemp -d /tmp/ruvo-wayland.XXXXXX)
chmod 700 "$place"
XDG_RUNTIME_DIR=$place weston --no-config --backend=headless-backend.so --socket=wayland-ruvo --idle-time=0 \
    >"$place/weston.log" 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null || true; wait "$weston" 2>/dev/null || true; rm -rf "$place"' EXIT
until [[ -S $place/wayland-ruvo ]]; do
    kill -0 "$weston" 2>/dev/null || { echo "with-wayland.sh: weston did not start:" >&2; cat "$place/weston.log" >&2; exit 1; }
    sleep 0.05
done
# The compositor's socket lies in its own runtime directory; the command keeps its own.
env -u DISPLAY WAYLAND_DISPLAY="$place/wayland-ruvo" QT_QPA_PLATFORM=wayland "$@"
