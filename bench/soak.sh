#!/usr/bin/env bash
# Soak of the real window against a private sound server: a long continuous recording, then record/stop/replay
# cycles; prints resident memory, open descriptors and heap allocations on the capture thread. Not for CI: the
# defaults (30 min, 200 cycles) take well over an hour.
#   bench/soak.sh [--continuous-s S] [--cycles N] [--record-ms MS] [--every-s S] [--length-s S]   (BUILD=dir, default build)
#   a short run: bench/soak.sh --continuous-s 120 --cycles 10 --every-s 10
set -euo pipefail
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")

bench_feed_noise
"$build/bench/replay/soak_bench" "$@"
