#!/usr/bin/env bash
# Recording onward into a file: the processor time of recording with a file written beside plain recording, in
# each format, and the window's longest stall meanwhile; the real window recording from a private sound server.
#   bench/onward.sh [--seconds S]   (BUILD=dir, default build)
set -euo pipefail
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")

bench_feed_noise
"$build/bench/onward/onward_bench" "$@"
