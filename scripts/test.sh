#!/usr/bin/env bash
# Builds Ruvo and runs every test against a private sound server and a
# virtual display, then the sound-path tests again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh test

jobs=$(nproc)
build() { # DIR [cmake options]
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

work=$(mktemp -d)
cleanup() {
    "$root/scripts/sound-server.sh" stop "$work/sound" || true
    [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

scripts/sound-server.sh start "$work/sound"
eval "$(scripts/sound-server.sh env "$work/sound")"
Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=:97
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

build build
ctest --test-dir build --output-on-failure

build build-tsan -DRUVO_SANITIZE=thread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -L tsan
