#!/usr/bin/env bash
# Private PulseAudio server with virtual devices, for tests and for trying Ruvo
# on a machine without a sound card.
#   sound-server.sh start DIR   start it with its runtime files in DIR
#   sound-server.sh stop DIR    stop the server started in DIR
#   sound-server.sh env DIR     print the exports that point clients at it
# Devices: sink "out" (default; what Ruvo plays, recorded from out.monitor),
# sink "live" whose monitor is the default source (play a signal into it),
# and sources described as "Line In" and "Microphone" for muting.
set -euo pipefail

cmd=${1:?usage: sound-server.sh start|stop|env DIR}
dir=$(realpath -m "${2:?usage: sound-server.sh start|stop|env DIR}")

print_env() {
    echo "export PULSE_SERVER=unix:$dir/native"
    echo "export PULSE_COOKIE=$dir/cookie"
}

case "$cmd" in
start)
    # The daemon and its control tool: installed when missing, else said at once.
    have_tools() { command -v pulseaudio >/dev/null && command -v pactl >/dev/null; }
    have_tools || "$(dirname "$0")/deps.sh" sound || true
    if ! have_tools; then
        echo "sound-server.sh: needs pulseaudio and pactl (Debian packages pulseaudio, pulseaudio-utils)" >&2
        exit 1
    fi
    mkdir -p "$dir"
    cat > "$dir/server.pa" <<PA
.fail
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=out rate=44100 channels=2 norewinds=1 sink_properties=device.description=Out
load-module module-null-sink sink_name=live rate=44100 channels=2 norewinds=1 sink_properties=device.description=Live
load-module module-null-source source_name=linein rate=44100 channels=2 description="Line In"
load-module module-null-source source_name=mic rate=44100 channels=2 description=Microphone
set-default-sink out
set-default-source live.monitor
PA
    # The daemon keeps its state under HOME and XDG_RUNTIME_DIR: give it ours.
    HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" \
    PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
        setsid pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=no \
        --use-pid-file=no --disable-shm=no --log-target=file:"$dir/server.log" \
        -F "$dir/server.pa" </dev/null >/dev/null 2>&1 &
    pid=$!
    echo $pid > "$dir/server.pid"
    for _ in $(seq 100); do
        if PULSE_SERVER=unix:$dir/native PULSE_COOKIE=$dir/cookie pactl info >/dev/null 2>&1; then
            exit 0
        fi
        kill -0 "$pid" 2>/dev/null || break # it gave up: no use waiting
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    rm -f "$dir/server.pid"
    echo "sound-server.sh: the server did not come up" >&2
    [[ -s "$dir/server.log" ]] && tail -n 5 "$dir/server.log" >&2
    exit 1
    ;;
stop)
    if [[ -f "$dir/server.pid" ]]; then
        pid=$(cat "$dir/server.pid")
        # Only while that process is still this server: one that was killed
        # (as tests do) leaves its number free for any other process.
        ours() { grep -qF -- "$dir/server.pa" "/proc/$pid/cmdline" 2>/dev/null; }
        if ours; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
            ! ours || kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$dir/server.pid"
    fi
    ;;
env)
    print_env
    ;;
*)
    echo "usage: sound-server.sh start|stop|env DIR" >&2
    exit 2
    ;;
esac
