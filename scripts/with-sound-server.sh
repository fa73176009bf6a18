#!/usr/bin/env bash
# Runs a command against a private sound server of its own, started before it
# and stopped after it, so that tests which play into, record from and mute the
# server's devices can run beside each other.
#   with-sound-server.sh COMMAND [ARGS...]
# RUVO_TEST_SERVER names the server: sound-server (PulseAudio, the default) or
# pipewire-server. The command's exit status is the script's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server=${RUVO_TEST_SERVER:-sound-server}
dir=$(mktemp -d /tmp/ruvo-server.XXXXXX) # short: a socket path has a small limit
trap '"$here/$server.sh" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
# A server that did not come up whole (PipeWire's session manager, on a loaded
# machine, can keep refusing the devices as defaults) is started once more afresh.
if ! "$here/$server.sh" start "$dir" >/dev/null 2>&1; then
    "$here/$server.sh" stop "$dir" >/dev/null 2>&1 || true
    rm -rf "$dir" && mkdir -m 700 "$dir"
    "$here/$server.sh" start "$dir" >/dev/null
fi
eval "$("$here/$server.sh" env "$dir")"
"$@"
