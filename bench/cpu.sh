#!/usr/bin/env bash
# What Ruvo costs a processor core: idle with its CPU meter ticking, recording with the waveform off, and recording
# with the waveform and the level meter on; each beside `parecord --latency-msec=20` on the same source at the same
# time. The real program against a private sound server, on a virtual display, noise of a changing level playing
# into its input (noise at full scale would leave the level meter standing still).
#   bench/cpu.sh [SECONDS, default 15]   (BUILD=dir, default build)
set -euo pipefail
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")
seconds=${1:-15}

Xvfb -displayfd 3 -nolisten tcp 3>"$bench_work/display" 2>/dev/null &
bench_pids+=($!)
for _ in $(seq 100); do [[ -s $bench_work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$bench_work/display")
bench_feed_changing_level

# Processor time of all of a process's threads: the scheduler's account in nanoseconds, and user + system time
# from /proc/PID/stat in clock ticks.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%.0f", ns}'; }
cpu_ticks() { awk '{print $14 + $15}' /proc/"$1"/stat; }
# Times its threads went to sleep waiting (each a wakeup to come).
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {printf "%.0f", n}'; }
now_ns() { date +%s%N; }
percent() { awk -v c="$1" -v w="$2" 'BEGIN {printf "%.3f", 100 * c / w}'; }
per_second() { awk -v n="$1" -v w="$2" 'BEGIN {printf "%.1f", n * 1e9 / w}'; }
tick_ns=$((1000000000 / $(getconf CLK_TCK)))

run() { # NAME INI-LINES
    local name=$1 lines=$2 dir="$bench_work/$1"
    mkdir -p "$dir"
    cp "$build/app/ruvo" "$dir/ruvo" # its settings file beside it
    printf '[Ruvo]\r\n%b' "$lines" >"$dir/Ruvo.ini"
    "$dir/ruvo" 2>"$dir/stderr" &
    local ruvo=$!
    parecord --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/null &
    local parecord=$!
    sleep 3 # start-up
    local r0 p0 rt0 pt0 rw0 pw0 t0 r1 p1 rt1 pt1 rw1 pw1 t1
    r0=$(cpu_ns $ruvo) p0=$(cpu_ns $parecord) rt0=$(cpu_ticks $ruvo) pt0=$(cpu_ticks $parecord) t0=$(now_ns)
    rw0=$(wakeups $ruvo) pw0=$(wakeups $parecord)
    sleep "$seconds"
    r1=$(cpu_ns $ruvo) p1=$(cpu_ns $parecord) rt1=$(cpu_ticks $ruvo) pt1=$(cpu_ticks $parecord) t1=$(now_ns)
    rw1=$(wakeups $ruvo) pw1=$(wakeups $parecord)
    kill $ruvo $parecord
    wait $ruvo $parecord 2>/dev/null || true
    printf '%-28s  %8s %%  %8s %%  %8s   %8s %%  %8s %%  %8s\n' "$name" \
        "$(percent $((r1 - r0)) $((t1 - t0)))" "$(percent $(((rt1 - rt0) * tick_ns)) $((t1 - t0)))" \
        "$(per_second $((rw1 - rw0)) $((t1 - t0)))" \
        "$(percent $((p1 - p0)) $((t1 - t0)))" "$(percent $(((pt1 - pt0) * tick_ns)) $((t1 - t0)))" \
        "$(per_second $((pw1 - pw0)) $((t1 - t0)))"
    [[ -s $dir/stderr ]] && sed 's/^/  | /' "$dir/stderr" || true
}

echo "cpu.sh: $seconds s each, on $DISPLAY, against a private sound server; % of one core"
printf '%-28s  %10s  %10s  %8s   %10s  %10s  %8s\n' "" "ruvo" "(stat)" "wakeups/s" "parecord" "(stat)" "wakeups/s"
run idle ''
run recording 'KeepRecording=1\r\n'
run recording-waveform-meter 'KeepRecording=1\r\nWaveform=1\r\n'
