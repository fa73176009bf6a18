#!/usr/bin/env bash
# Builds Ruvo and runs every test against private sound servers and virtual
# displays:
#   plain build   every test; its Debian package; the tests labelled
#                 "pipewire" again against a private PipeWire server
#   AddressSanitizer+UBSan build   every test
#   ThreadSanitizer build          the tests labelled "tsan"
#   clang build   a short fuzzing run of each libFuzzer target
# A suite runs its tests at once (ctest -j): each test that uses the sound
# server's devices on a server of its own, each that needs the keyboard focus
# on a display of its own (tests/CMakeLists.txt), the rest on the suite's; so
# suites also run beside each other. Most of a test's time goes on sound
# playing in real time: the other builds go on meanwhile, each building only
# what its suite runs, and the benchmarks only in the plain one. Nothing runs
# at low priority: on a machine kept busy by other work it would hardly run.
# Each test has a time limit, past which it is ended with its stacks shown.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/deps.sh pipewire

work=$(mktemp -d)
cleanup() {
    local job
    for job in $(jobs -p); do kill -- "-$job" 2>/dev/null || true; done
    wait || true
    rm -rf "$work"
}
trap cleanup EXIT
set -m # each background lane in a process group of its own, which cleanup ends whole

took() { # NAME START: how long since START (seconds since the epoch)
    echo "=== $1 took $(($(date +%s) - $2)) s"
}

build() { # DIR TARGET [cmake options]
    local dir=$1 target=$2 start
    shift 2
    start=$(date +%s)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target "$target" >"$work/$dir.log" 2>&1 \
        || { cat "$work/$dir.log"; return 1; }
    took "$dir ($target)" "$start"
}

suite() { # NAME DIR SERVER JOBS [ctest options]: SERVER is sound-server or pipewire-server
    local name=$1 dir=$2 server=$3 jobs=$4 place xvfb status=0 start
    shift 4
    start=$(date +%s)
    place=$(mktemp -d "$work/suite.XXXX")
    mkdir -m 700 "$place/xdg"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$place/display" 2>/dev/null &
    xvfb=$!
    until [[ -s $place/display ]]; do
        kill -0 "$xvfb" 2>/dev/null || { echo "=== $name: Xvfb did not start"; return 1; }
        sleep 0.1
    done
    (
        # The suite's server (started afresh once when it did not come up whole), and the kind each test
        # that needs one to itself starts (tests/CMakeLists.txt).
        export DISPLAY=:$(<"$place/display") XDG_RUNTIME_DIR=$place/xdg RUVO_TEST_SERVER=$server
        scripts/with-sound-server.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
    ) >"$place/log" 2>&1 || status=$?
    kill "$xvfb" 2>/dev/null || true
    echo "=== $name"
    cat "$place/log"
    took "$name" "$start"
    return "$status"
}

plain() { # the plain build's tests, its package, then PipeWire
    local status=0 desktop
    suite "plain build" build sound-server 4 || status=1
    echo "=== package"
    cmake --build build --target package >/dev/null || status=1
    scripts/deps.sh lists
    desktop=(build/*.desktop) # named by the application ID
    tests/about/package-check.sh build/ruvo_*.deb "$(basename "${desktop[0]}" .desktop)" || status=1
    # One at a time: a PipeWire graph starved by the sanitizer builds beside it
    # misses its wake-ups, and the tests here compare every sample.
    suite "PipeWire" build pipewire-server 1 -L pipewire || status=1
    return "$status"
}

sanitized() { # the sanitizer builds and fuzzing, each suite started once its build is done
    local status=0 asan_suite tsan_suite start
    build build-asan tests -DRUVO_SANITIZE=address || return 1
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        suite "AddressSanitizer and UBSan" build-asan sound-server 4 &
    asan_suite=$!
    build build-tsan tests_tsan -DRUVO_SANITIZE=thread || status=1
    # The libraries are not instrumented: their own synchronization (Qt's futex locks, as events
    # pass between the UI thread and QtDBus's thread) is invisible, so their accesses are not judged.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp" \
        QT_QPA_PLATFORM=offscreen suite "ThreadSanitizer" build-tsan sound-server 4 -L tsan &
    tsan_suite=$!
    start=$(date +%s)
    scripts/fuzz.sh quick >"$work/fuzz.log" 2>&1 || status=1
    echo "=== fuzzing"
    cat "$work/fuzz.log"
    took fuzzing "$start"
    wait "$asan_suite" || status=1
    wait "$tsan_suite" || status=1
    return "$status"
}

begin=$(date +%s)
build build all
sanitized &
lane=$!
status=0
plain || status=1
wait "$lane" || status=1
took "the test command" "$begin"
exit "$status"
