#!/usr/bin/env bash
# What Ruvo's buffering does to a desktop's PipeWire graph (48 kHz, quantum 1024): its quantum while idle,
# recording and replaying.
#   bench/graph.sh   (BUILD=dir, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${BUILD:-$root/build}")
work=$(mktemp -d)
trap '"$root/scripts/pipewire-server.sh" stop "$work/pw"; rm -rf "$work"' EXIT
"$root/scripts/pipewire-server.sh" start "$work/pw" desktop
eval "$("$root/scripts/pipewire-server.sh" env "$work/pw")"
export PIPEWIRE_RUNTIME_DIR="$work/pw/run"
"$build/bench/replay/graph_bench"
