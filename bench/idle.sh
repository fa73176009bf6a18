#!/usr/bin/env bash
# Idle cost of the real program: processor time and resident memory of Ruvo showing its window and doing nothing,
# against a private sound server, on a virtual display (off screen without Xvfb).
#   bench/idle.sh [SECONDS, default 10]   (BUILD=dir, default build)
set -euo pipefail
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")
seconds=${1:-10}

if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 3 -nolisten tcp 3>"$bench_work/display" 2>/dev/null &
    bench_pids+=($!)
    for _ in $(seq 100); do [[ -s $bench_work/display ]] && break; sleep 0.1; done
    export DISPLAY=:$(cat "$bench_work/display")
else
    export QT_QPA_PLATFORM=offscreen
fi

# A copy of the program, so that its settings file is written beside it here, not in the build.
cp "$build/app/ruvo" "$bench_work/ruvo"
"$bench_work/ruvo" 2>"$bench_work/stderr" &
pid=$!
bench_pids+=($pid)
sleep 2 # start-up

# Processor time of all its threads in nanoseconds (the scheduler's account), and a field of its status in KiB.
cpu_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%.0f", ns}'; }
status_kib() { awk -v field="$1:" '$1 == field {print $2}' /proc/"$pid"/status; }
now_ns() { date +%s%N; }

echo "idle.sh: ruvo (pid $pid) idle for $seconds s on ${DISPLAY:-offscreen}, against a private sound server"
printf '%4s  %7s  %9s  %9s  %7s\n' "s" "CPU %" "VmRSS KiB" "VmHWM KiB" "threads"
first_cpu=$(cpu_ns) first_t=$(now_ns)
last_cpu=$first_cpu last_t=$first_t
for s in $(seq "$seconds"); do
    sleep 1
    cpu=$(cpu_ns) t=$(now_ns)
    printf '%4d  %7.2f  %9d  %9d  %7d\n' "$s" "$(awk -v c=$((cpu - last_cpu)) -v w=$((t - last_t)) 'BEGIN {print 100 * c / w}')" \
        "$(status_kib VmRSS)" "$(status_kib VmHWM)" "$(ls /proc/"$pid"/task | wc -l)"
    last_cpu=$cpu last_t=$t
done
printf 'over %d s: CPU %.3f %% of one core, VmRSS %d KiB, VmHWM %d KiB\n' "$seconds" \
    "$(awk -v c=$((last_cpu - first_cpu)) -v w=$((last_t - first_t)) 'BEGIN {print 100 * c / w}')" \
    "$(status_kib VmRSS)" "$(status_kib VmHWM)"
echo "lines ruvo wrote to stderr: $(wc -l <"$bench_work/stderr")"
sed 's/^/  | /' "$bench_work/stderr"
