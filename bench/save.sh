#!/usr/bin/env bash
# Saving the moment: save times in each format, and the window's longest stall and the capture thread's heap
# allocations during saves while it records from a private sound server.
#   bench/save.sh [--long-s S]   (BUILD=dir, default build)
set -euo pipefail
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")

# Endless noise into the sink whose monitor Ruvo records.
pacat --playback --device=live --format=s16le --rate=44100 --channels=2 </dev/urandom &
bench_pids+=($!)
"$build/bench/save/save_bench" "$@"
