# Sourced by the bench scripts: a work directory and a private sound server for one run, both gone on exit
# together with every process the script added to bench_pids.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bench_work=$(mktemp -d)
bench_pids=()
bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    "$bench_root/scripts/sound-server.sh" stop "$bench_work/sound" || true
    rm -rf "$bench_work"
}
trap bench_cleanup EXIT
"$bench_root/scripts/sound-server.sh" start "$bench_work/sound"
eval "$("$bench_root/scripts/sound-server.sh" env "$bench_work/sound")"
export XDG_RUNTIME_DIR="$bench_work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Endless noise into the sink whose monitor Ruvo records, for as long as the script runs.
bench_feed_noise() {
    pacat --playback --device=live --format=s16le --rate=44100 --channels=2 </dev/urandom &
    bench_pids+=($!)
}

# Noise whose level keeps changing, as music's does, so that a level meter moves on every frame; an hour unless
# told how many seconds.
bench_feed_changing_level() {
    sox -n -t raw -r 44100 -e signed -b 16 -c 2 - synth "${1:-3600}" pinknoise tremolo 3 80 2>/dev/null \
        | pacat --playback --device=live --format=s16le --rate=44100 --channels=2 &
    bench_pids+=($!)
}
