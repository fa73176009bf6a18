#!/usr/bin/env bash
# Every cost figure beside its peer in the same run, and the ratio, on a private PulseAudio and a private
# PipeWire at a desktop's defaults: recording (processor time beside `parecord --latency-msec=20`, from the
# scheduler's account of all threads over a window), Stop Recording and Play to the first replayed sample (beside
# paplay's start to its first sample), an Opus save of 600 s (beside opusenc), phrase finding and drawing the
# view at a 600 s ring (beside a 10 s one), replays' continuity and `ruvo --toggle`. Prints each benchmark's own
# output as it goes, then a Markdown table of the figures (the README's table is one such run). Under ten minutes.
# The longer ones run on their own: build/bench/session/workday_bench, bench/hour.sh, bench/replay-memory.sh.
#   bench/all.sh   (BUILD=dir, default build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${BUILD:-$here/../build}")
export BUILD=$build
logs=$(mktemp -d /tmp/ruvo-bench-all.XXXXXX)
trap 'rm -rf "$logs"' EXIT

# Runs a benchmark with its output shown and kept under NAME.
run() { # NAME COMMAND...
    local name=$1
    shift
    echo "== $name: $*"
    "$@" 2>&1 | tee "$logs/$name" || echo "($name ended with an error)"
    echo
}
# A field of the first line of a log matching a pattern; "-" when there is none.
field() { # NAME PATTERN AWK-EXPRESSION
    local value
    value=$(awk -v pattern="$2" '$0 ~ pattern {print '"$3"'; exit}' "$logs/$1" 2>/dev/null || true)
    echo "${value:--}"
}
median() { field "$1" "$2" '$0' | sed -n 's/.*median *\([-0-9.]*\).*/\1/p' | grep . || echo -; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f×", a / b}'; }

for server in pulseaudio pipewire; do
    BENCH_SERVER=$server run "cpu-$server" "$here/cpu.sh" 10
    BENCH_SERVER=$server run "first-$server" bash -c "source '$here/replay/server.sh'; '$build/bench/replay/first_sound_bench' 3"
    BENCH_SERVER=$server run "replay-$server" bash -c "source '$here/replay/server.sh'; '$build/bench/replay/replay_bench' 3"
done
run save "$here/save.sh" --long-s 600
run moments bash -c "source '$here/replay/server.sh'; '$build/bench/view/moments_bench'"
run remote bash -c "source '$here/replay/server.sh'; '$build/bench/remote/remote_bench' 3 3"

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 |"); }
for server in pulseaudio pipewire; do
    label=$([[ $server == pulseaudio ]] && echo PulseAudio || echo "PipeWire, 48 kHz")
    for mode in recording recording-waveform-meter; do # a 10 s ring
        r=$(field "cpu-$server" "^$mode " '$2') p=$(field "cpu-$server" "^$mode " '$7')
        what=$([[ $mode == recording ]] && echo "recording, 10 s ring, view off" || echo "recording, 10 s ring, waveform and meter shown")
        row "$what ($label), % of a core" "$r %" "parecord --latency-msec=20: $p %" "$(ratio "$r" "$p")"
    done
    r=$(field "cpu-$server" '^idle ' '$2') w=$(field "cpu-$server" '^idle ' '$6')
    row "idle ($label), % of a core and wake-ups a second" "$r % / $w" "0.06 % / 11 (goal)" "$(ratio "$r" 0.06)"
    r=$(median "first-$server" '100 %:') p=$(median "first-$server" 'paplay:')
    cycle=$([[ $server == pipewire ]] && echo "; one graph cycle 21.3" || true) # quantum 1024 at 48 kHz
    row "Stop Recording and Play → first replayed sample ($label), median ms" "$r" \
        "paplay start → first sample: $p$cycle" "$(ratio "$r" "$p")"
    lost=$(field "replay-$server" 'samples lost' '$0' | sed -n 's/.*samples lost \([0-9]*\), inserted \([0-9]*\).*/\1 lost, \2 inserted/p')
    [[ -z $lost && $(field "replay-$server" 'not judged' '"yes"') == yes ]] && lost="not judged: resampled"
    row "replay_bench ($label): samples lost and inserted over 4 replays" "${lost:--}" "0 (goal)" ""
    r=$(median "replay-$server" 'Stop click -> first replayed')
    row "replay_bench ($label): Stop → first replayed sample, ms" "$r" "" ""
done
r=$(field save '^  opus ' '$(NF-2)') p=$(field save 'opusenc on the same' '$10') k=$(field save 'opusenc on the same' '$8')
row "Opus save of 600 s, ms" "$r" "opusenc at the same $k kb/s: $p" "$(ratio "$r" "$p")"
p10=$(field moments '^us per s of audio' '$(NF-2)') p600=$(field moments '^us per s of audio' '$(NF-1)')
row "phrase finding, µs per second of audio at a 600 s ring" "$p600" "at a 10 s ring: $p10" "$(ratio "$p600" "$p10")"
v10=$(field moments '^ +10 +[0-9]+ +shown' '$5') v600=$(field moments '^ +600 +[0-9]+ +shown' '$5')
row "a waveform frame with phrases and marks at 600 s, paint µs" "$v600" "at 10 s: $v10" "$(ratio "$v600" "$v10")"
h=$(field moments '^ +600 +[0-9.]+ +[(]goal' '$2')
row "showing the view on a full 600 s ring: the window held, ms" "$h" "16 (goal)" "$(ratio "$h" 16)"
r=$(median remote 'first replayed sample at out.monitor') l=$(median remote 'the replay heard lasts')
row "ruvo --toggle → first replayed sample of a 2 s recording (PulseAudio), median ms" "$r" \
    "the replay heard: $l ms" ""

echo "== figures, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo "| what | Ruvo | peer, same run | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
