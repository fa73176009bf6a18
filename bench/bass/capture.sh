#!/usr/bin/env bash
# What recording costs Ruvo beside `parecord --latency-msec=20` on the same source in the same run, on a private
# PulseAudio and a private PipeWire at a desktop's defaults, noise playing into the input:
# - processor time of all threads (the scheduler's account) and wake-ups a second, over SECONDS, all three at once:
#   the real program recording with the waveform off, capture_bench (the engine's capture path alone: the record
#   callback appending to Ruvo's ring) and parecord;
# - instructions per second of audio (callgrind, counted over SECONDS/2 after start-up), each on its own;
# - the real program idle (not recording): processor time and wake-ups a second.
#   bench/bass/capture.sh [SECONDS, default 30]   (BUILD=dir, default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${BUILD:-$root/build}")
seconds=${1:-30}
work=$(mktemp -d)
pids=()
server=
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    [[ -n $server ]] && "$root/scripts/$server.sh" stop "$work/sound" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR=$work/xdg QT_QPA_PLATFORM=offscreen
# Ruvo with its settings file beside it: recording from the start (Keep recording), or idle.
cp "$build/app/ruvo" "$work/ruvo"

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d", ns}'; }
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {printf "%d", n}'; }
now_ns() { date +%s%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f x", a / b; else printf "-"}'; }
settings() { printf '[Ruvo]\r\n%b' "$1" >"$work/Ruvo.ini"; }

declare -A cpu wake instr
# Processor time and wake-ups of the processes NAME=PID ... over SECONDS.
measure() {
    local -A c0 w0
    local entry name pid t0 t1
    for entry in "$@"; do c0[${entry%%=*}]=$(cpu_ns "${entry#*=}"); w0[${entry%%=*}]=$(wakeups "${entry#*=}"); done
    t0=$(now_ns)
    sleep "$seconds"
    t1=$(now_ns)
    for entry in "$@"; do
        name=${entry%%=*} pid=${entry#*=}
        cpu[$name]=$(awk -v c=$(($(cpu_ns "$pid") - c0[$name])) -v w=$((t1 - t0)) 'BEGIN {printf "%.3f", 100 * c / w}')
        wake[$name]=$(awk -v n=$(($(wakeups "$pid") - w0[$name])) -v w=$((t1 - t0)) 'BEGIN {printf "%.1f", n * 1e9 / w}')
    done
}
# Instructions a second of NAME running COMMAND..., counted by callgrind from SETTLE seconds after its start.
count() {
    local name=$1 settle=$2 pid out
    shift 2
    if ! command -v callgrind_control >/dev/null; then
        instr[$name]="(no valgrind)"
        return
    fi
    out="$work/callgrind.$name"
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 &
    pid=$!
    sleep "$settle"
    callgrind_control -z "$pid" >/dev/null 2>&1
    sleep $((seconds / 2))
    callgrind_control -d "$pid" >/dev/null 2>&1
    kill "$pid"; wait "$pid" 2>/dev/null || true
    instr[$name]=$(awk -v s=$((seconds / 2)) '/^(summary|totals):/ {n = $2} END {printf "%.3f", n / s / 1e6}' \
        "$(ls "$out".* | sort -t. -k3 -n | head -1)")
    rm -f "$out" "$out".*
}

run() { # SERVER
    server=$1
    "$root/scripts/$server.sh" start "$work/sound" desktop >/dev/null
    eval "$("$root/scripts/$server.sh" env "$work/sound")"
    pacat --playback --device=live --format=s16le --rate=44100 --channels=2 </dev/urandom &
    local feeder=$!
    pids+=($feeder)

    settings 'KeepRecording=1\r\n'
    "$work/ruvo" 2>"$work/stderr" & local ruvo=$!
    "$build/bench/bass/capture_bench" >/dev/null & local engine=$!
    parecord --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/null & local parecord=$!
    pids+=($ruvo $engine $parecord)
    sleep 3 # start-up
    measure ruvo=$ruvo engine=$engine parecord=$parecord
    kill $ruvo $engine $parecord; wait $ruvo $engine $parecord 2>/dev/null || true

    settings ''
    "$work/ruvo" 2>>"$work/stderr" & local idle=$!
    pids+=($idle)
    sleep 3
    measure idle=$idle
    kill $idle; wait $idle 2>/dev/null || true

    count parecord 3 parecord --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/null
    count engine 3 "$build/bench/bass/capture_bench"
    settings 'KeepRecording=1\r\n'
    count ruvo 15 "$work/ruvo"

    kill $feeder; wait $feeder 2>/dev/null || true
    "$root/scripts/$server.sh" stop "$work/sound" >/dev/null
    rm -rf "$work/sound"
    server=

    printf '%-34s %9s %10s %12s   %-20s\n' "" "CPU %" "wakeups/s" "M instr/s" "ratio to parecord"
    printf '%-34s %9s %10s %12s\n' "parecord --latency-msec=20" "${cpu[parecord]}" "${wake[parecord]}" "${instr[parecord]}"
    printf '%-34s %9s %10s %12s   CPU %s, instructions %s\n' "engine capture path (capture_bench)" "${cpu[engine]}" \
        "${wake[engine]}" "${instr[engine]}" "$(ratio "${cpu[engine]}" "${cpu[parecord]}")" \
        "$(ratio "${instr[engine]}" "${instr[parecord]}")"
    printf '%-34s %9s %10s %12s   CPU %s, instructions %s\n' "ruvo recording, view off" "${cpu[ruvo]}" \
        "${wake[ruvo]}" "${instr[ruvo]}" "$(ratio "${cpu[ruvo]}" "${cpu[parecord]}")" \
        "$(ratio "${instr[ruvo]}" "${instr[parecord]}")"
    printf '%-34s %9s %10s\n' "ruvo idle (not recording)" "${cpu[idle]}" "${wake[idle]}"
    [[ -s $work/stderr ]] && sed 's/^/  ruvo stderr | /' "$work/stderr" || true
    : >"$work/stderr"
}

echo "capture.sh: $seconds s windows (callgrind over $((seconds / 2)) s), % of one core"
echo "== PulseAudio"
run sound-server
echo "== PipeWire, desktop defaults (48 kHz, quantum 1024)"
run pipewire-server
