#!/usr/bin/env bash
# Builds Ruvo and runs every test against a private sound server and a
# virtual display: the plain build, its Debian package, a short fuzzing run,
# the whole suite under AddressSanitizer+UBSan and under ThreadSanitizer, and
# the tests that use the shared sound server (audio library, muting, record
# and replay) again against a private PipeWire server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh test
scripts/deps.sh pipewire

jobs=$(nproc)
build() { # DIR [cmake options]
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}
suite() { # NAME DIR [ctest options]
    local name=$1 dir=$2; shift 2
    echo "=== $name"
    ctest --test-dir "$dir" --output-on-failure "$@"
}

work=$(mktemp -d)
cleanup() {
    "$root/scripts/sound-server.sh" stop "$work/sound" || true
    "$root/scripts/pipewire-server.sh" stop "$work/pipewire" || true
    [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=:97
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
export XDG_RUNTIME_DIR="$work/xdg"
export XDG_STATE_HOME="$work/state" # what Ruvo notes of a muted line, apart from the user's
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

scripts/sound-server.sh start "$work/sound"
eval "$(scripts/sound-server.sh env "$work/sound")"

build build
suite "plain build" build

echo "=== package"
cmake --build build --target package >/dev/null
scripts/deps.sh lists
desktop=(build/*.desktop) # named by the application ID
tests/about/package-check.sh build/ruvo_*.deb "$(basename "${desktop[0]}" .desktop)"

echo "=== fuzzing"
scripts/fuzz.sh quick

build build-asan -DRUVO_SANITIZE=address
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    suite "AddressSanitizer and UBSan" build-asan

build build-tsan -DRUVO_SANITIZE=thread
# The libraries are not instrumented: their own synchronization (Qt's futex locks, as
# events pass between the UI thread and QtDBus's thread) is invisible, so their accesses are not judged.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$root/tests/tsan.supp" QT_QPA_PLATFORM=offscreen \
    suite "ThreadSanitizer" build-tsan

scripts/sound-server.sh stop "$work/sound"
scripts/pipewire-server.sh start "$work/pipewire"
eval "$(scripts/pipewire-server.sh env "$work/pipewire")"
suite "PipeWire" build -L pipewire
