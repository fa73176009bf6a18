#!/usr/bin/env bash
# An hour of the real program recording as it would on a desk: Keep recording on, the waveform and level meter
# shown, a 600 s ring, noise of a changing level playing into its input, against a private sound server on a
# virtual display. Every ten minutes it prints resident memory, open descriptors, threads and the processor time
# of the last stretch, beside `parecord --latency-msec=20` recording the same source; at the end whether memory,
# descriptors and threads stayed flat after the first sample past ten minutes (memory within 1 MiB).
#   bench/hour.sh [--minutes M (whole), default 60] [--every-s S, default 600]   (BUILD=dir, default build)
set -euo pipefail
minutes=60 every=600
while (($#)); do
    case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --every-s) every=$2; shift 2 ;;
    *) echo "usage: bench/hour.sh [--minutes M] [--every-s S]" >&2; exit 2 ;;
    esac
done
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")

Xvfb -displayfd 3 -nolisten tcp 3>"$bench_work/display" 2>/dev/null &
bench_pids+=($!)
for _ in $(seq 100); do [[ -s $bench_work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$bench_work/display")
bench_feed_changing_level $((minutes * 60 + 120))

cp "$build/app/ruvo" "$bench_work/ruvo" # its settings file beside it
printf '[Ruvo]\r\nKeepRecording=1\r\nWaveform=1\r\nLength=600\r\n' >"$bench_work/Ruvo.ini"
"$bench_work/ruvo" 2>"$bench_work/stderr" &
ruvo=$!
bench_pids+=($ruvo)
parecord --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/null &
parecord=$!
bench_pids+=($parecord)
sleep 3 # start-up

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%.0f", ns}'; }
status_kib() { awk -v field="$2:" '$1 == field {print $2}' /proc/"$1"/status; }
descriptors() { find /proc/"$1"/fd -mindepth 1 -maxdepth 1 | wc -l; }
threads() { awk '$1 == "Threads:" {print $2}' /proc/"$1"/status; }
now_ns() { date +%s%N; }
percent() { awk -v c="$1" -v w="$2" 'BEGIN {printf "%.3f", 100 * c / w}'; }

echo "hour.sh: ${minutes} min, a sample every ${every} s; ruvo (Keep recording, waveform, 600 s ring) and parecord 20 ms"
printf '%8s  %10s %10s %5s %7s  %9s %17s  %9s\n' "minute" "RSS KiB" "peak KiB" "fds" "threads" "cpu %" "cpu s since start" \
    "parecord %"
start=$(now_ns) t0=0 r0=0 p0=0
samples=()
sample() {
    local t r p
    t=$(now_ns) r=$(cpu_ns $ruvo) p=$(cpu_ns $parecord)
    local rss fds th
    rss=$(status_kib $ruvo VmRSS) fds=$(descriptors $ruvo) th=$(threads $ruvo)
    printf '%8.1f  %10s %10s %5s %7s  %9s %17.1f  %9s\n' "$(awk -v n=$((t - start)) 'BEGIN {print n / 6e10}')" \
        "$rss" "$(status_kib $ruvo VmHWM)" "$fds" "$th" \
        "$( ((t0)) && percent $((r - r0)) $((t - t0)) || echo -)" "$(awk -v n=$r 'BEGIN {print n / 1e9}')" \
        "$( ((t0)) && percent $((p - p0)) $((t - t0)) || echo -)"
    samples+=("$rss $fds $th")
    t0=$t r0=$r p0=$p
}
sample
end=$((start + minutes * 60 * 1000000000))
while left=$(((end - $(now_ns)) / 1000000000)); ((left > 0)); do
    sleep $((left < every ? left : every))
    kill -0 $ruvo 2>/dev/null || { echo "hour.sh: ruvo ended early" >&2; break; }
    sample
done

# Flat after the first hour's settling: from the second sample on (once the ring is full, at ten minutes), memory
# within 1 MiB and descriptors and threads unchanged.
if ((${#samples[@]} > 2)); then
    printf '%s\n' "${samples[@]:1}" | awk '
        NR == 1 {lo = hi = $1; f = $2; t = $3; same = 1}
        {if ($1 < lo) lo = $1; if ($1 > hi) hi = $1; if ($2 != f || $3 != t) same = 0}
        END {printf "after the first sample: RSS spread %d KiB, descriptors and threads %s: goal (1024 KiB, unchanged) %s\n",
                    hi - lo, same ? "unchanged" : "changed", (hi - lo <= 1024 && same) ? "met" : "missed"}'
fi
[[ -s $bench_work/stderr ]] && sed 's/^/  | /' "$bench_work/stderr" || true
