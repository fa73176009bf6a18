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
"$here/$server.sh" start "$dir" >/dev/null
eval "$("$here/$server.sh" env "$dir")"
"$@"
