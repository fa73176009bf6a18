#!/usr/bin/env bash
# Stop Recording and Play -> first replayed sample, key press and `ruvo --toggle`, beside paplay, on a private
# PulseAudio and on a private PipeWire at a desktop's defaults (48 kHz, quantum 1024: a graph cycle of 21.3 ms).
#   bench/replay/latency.sh [ROUNDS, default 20]   (BUILD=dir, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${BUILD:-$root/build}")
rounds=${1:-20}
work=$(mktemp -d)
server=
cleanup() {
    [[ -n $server ]] && "$root/scripts/$server.sh" stop "$work/sound" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR=$work/xdg

for server in sound-server pipewire-server; do
    "$root/scripts/$server.sh" start "$work/sound" desktop >/dev/null
    eval "$("$root/scripts/$server.sh" env "$work/sound")"
    if [[ $server == pipewire-server ]]; then
        echo "== PipeWire, desktop defaults: one graph cycle = 1024 / 48000 Hz = 21.3 ms"
    else
        echo "== PulseAudio"
    fi
    "$build/bench/replay/first_sample_bench" "$rounds" || echo "first_sample_bench failed ($?)"
    "$root/scripts/$server.sh" stop "$work/sound" >/dev/null
    rm -rf "$work/sound"
done
server=
