# Sourced by the bench scripts: a work directory and a private sound server for one run, both gone on exit
# together with every process the script added to bench_pids. BENCH_SERVER=pipewire makes it a PipeWire at a
# desktop's defaults (48 kHz, quantum 1024) rather than a PulseAudio.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
case ${BENCH_SERVER:-pulseaudio} in
pulseaudio) bench_server=sound-server.sh ;;
pipewire) bench_server=pipewire-server.sh ;;
*) echo "BENCH_SERVER: pulseaudio or pipewire" >&2; exit 2 ;;
esac
bench_work=$(mktemp -d /tmp/ruvo-bench.XXXXXX) # short: a socket path has a small limit
bench_pids=()
bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    "$bench_root/scripts/$bench_server" stop "$bench_work/sound" >/dev/null 2>&1 || true
    rm -rf "$bench_work"
}
trap bench_cleanup EXIT
if [[ $bench_server == pipewire-server.sh ]]; then
    "$bench_root/scripts/pipewire-server.sh" start "$bench_work/sound" desktop >/dev/null
    export PIPEWIRE_RUNTIME_DIR="$bench_work/sound/run"
else
    "$bench_root/scripts/sound-server.sh" start "$bench_work/sound"
fi
eval "$("$bench_root/scripts/$bench_server" env "$bench_work/sound")"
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
