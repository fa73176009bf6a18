#!/usr/bin/env bash
# Saving the moment: save times in each format, and the window's longest stall and the capture thread's heap
# allocations during saves while it records from a private sound server.
#   bench/save.sh [--long-s S]   (BUILD=dir, default build)
set -euo pipefail
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")

bench_feed_noise
"$build/bench/save/save_bench" "$@"
