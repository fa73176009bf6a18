#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one.
#   fuzz.sh quick     each target over its seed corpus, then about 20 s more
#   fuzz.sh long N    N executions of each target
# Prints one line per target; fails when any target found a crash, a hang or
# a broken rule (the input is kept in build-fuzz/crashes/, the log beside it).
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
quick) limits=(-max_total_time=20 -runs=5000000) ;;
long) limits=(-runs="${2:?usage: fuzz.sh long N}") ;;
*) echo "usage: fuzz.sh quick | long N" >&2; exit 2 ;;
esac

build=build-fuzz
targets=(settings_fuzz wave_fuzz integer_text_fuzz ring_fuzz)
if ! log=$(CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1 \
        && cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" 2>&1); then
    echo "$log" >&2
    exit 1
fi

mkdir -p "$build/crashes"
failed=0
for target in "${targets[@]}"; do
    name=${target%_fuzz}
    corpus=$build/corpus/$name # new inputs go here; the committed seeds stay as they are
    log=$build/crashes/$name.log
    mkdir -p "$corpus"
    if "$build/tests/fuzz/$target" "${limits[@]}" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/$name-" "$corpus" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
        status=ok
    else
        status=FAILED
        failed=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "$target: $status, ${runs:-?} runs, ${speed:-?} exec/s, corpus $(ls "$corpus" | wc -l)"
    if [[ $status != ok ]]; then
        grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | sed 's/^/    /' || true
        echo "    log: $log"
    fi
done
exit "$failed"
