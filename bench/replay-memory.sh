#!/usr/bin/env bash
# What a replay while recording goes on costs in memory, with a full ring: the real program with Keep recording on
# and a 600 s ring, filled from a private sound server, then replayed with `ruvo --toggle`; resident memory while
# recording beside its peak in the first seconds of the replay (goal: within 5 %). Over ten minutes, as the ring
# fills at the pace of the audio.
#   bench/replay-memory.sh [--length-s S, default 600]   (BUILD=dir, default build)
set -euo pipefail
length=600
while (($#)); do
    case $1 in
    --length-s) length=$2; shift 2 ;;
    *) echo "usage: bench/replay-memory.sh [--length-s S]" >&2; exit 2 ;;
    esac
done
source "$(dirname "$0")/replay/server.sh"
build=$(realpath "${BUILD:-$bench_root/build}")
export QT_QPA_PLATFORM=offscreen

# A session bus of the run's own, for the command line to reach the program.
read -r bus bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -s -d' ')
bench_pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus
bench_feed_noise

cp "$build/app/ruvo" "$bench_work/ruvo" # its settings file beside it
printf '[Ruvo]\r\nKeepRecording=1\r\nLength=%d\r\n' "$length" >"$bench_work/Ruvo.ini"
"$bench_work/ruvo" --record 2>"$bench_work/stderr" &
ruvo=$!
bench_pids+=($ruvo)
rss() { awk '$1 == "VmRSS:" {print $2}' /proc/$ruvo/status; }
# The largest of the samples taken every 0.1 s for `seconds`.
peak() { # SECONDS
    local most=0 now
    for _ in $(seq $(($1 * 10))); do
        now=$(rss)
        ((now > most)) && most=$now
        sleep 0.1
    done
    echo "$most"
}

echo "replay-memory.sh: a ${length} s ring filled at the pace of the audio, then a replay while recording goes on"
sleep $((length + 10))
status=$("$bench_work/ruvo" --status 2>/dev/null || true)
recording=$(peak 5)
"$bench_work/ruvo" --toggle >/dev/null 2>&1 &
toggle=$!
bench_pids+=($toggle)
sleep 0.5
during=$("$bench_work/ruvo" --status 2>/dev/null || true)
replaying=$(peak 10)
printf '  recording (%s), ring full: RSS %d KiB\n  replaying (%s), peak of its first 10 s: RSS %d KiB\n' \
    "$status" "$recording" "$during" "$replaying"
awk -v a="$replaying" -v b="$recording" \
    'BEGIN {printf "  replaying / recording: %.3f (goal at most 1.05): %s\n", a / b, a / b <= 1.05 ? "met" : "missed"}'
"$bench_work/ruvo" --quit >/dev/null 2>&1 || true
[[ -s $bench_work/stderr ]] && sed 's/^/  | /' "$bench_work/stderr" || true
