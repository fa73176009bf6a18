#!/usr/bin/env bash
# Private headless PipeWire server speaking the PulseAudio protocol, with the
# same virtual devices as sound-server.sh, to try Ruvo against PipeWire.
#   pipewire-server.sh start DIR [desktop]
#                                  start it with its runtime files in DIR; with
#                                  "desktop", its graph at a desktop's defaults
#                                  (48 kHz, quantum 1024 of 32..2048) to measure
#                                  what Ruvo does to it
#   pipewire-server.sh stop DIR    stop the server started in DIR
#   pipewire-server.sh env DIR     print the exports that point clients at it
# Devices: sink "out" (default; what Ruvo plays, recorded from out.monitor),
# sink "live" whose monitor is the default source (play a signal into it),
# and sources described as "Line In" and "Microphone" for muting.
set -euo pipefail

cmd=${1:?usage: pipewire-server.sh start|stop|env DIR}
dir=$(realpath -m "${2:?usage: pipewire-server.sh start|stop|env DIR}")

print_env() {
    echo "export PULSE_SERVER=unix:$dir/native"
}

# Errors are returned, not left to set -e, which does not hold inside a function called as a condition.
start_once() { # [desktop]
    mkdir -p "$dir/run" "$dir/state" "$dir/config/pipewire/pipewire.conf.d" \
        "$dir/config/pipewire/pipewire-pulse.conf.d" || return 1
    chmod 700 "$dir/run" || return 1
    # For tests the graph runs at the capture rate, so nothing is resampled,
    # with a large quantum, as small ones miss their wake-ups on a loaded machine.
    if [[ ${1:-} == desktop ]]; then
        clock=(48000 1024 32 2048)
    else
        clock=(44100 4096 4096 8192)
    fi
    cat > "$dir/config/pipewire/pipewire.conf.d/ruvo.conf" <<CONF
context.properties = {
    default.clock.rate = ${clock[0]}
    default.clock.allowed-rates = [ ${clock[0]} ]
    default.clock.quantum = ${clock[1]}
    default.clock.min-quantum = ${clock[2]}
    default.clock.max-quantum = ${clock[3]}
}
CONF
    cat > "$dir/config/pipewire/pipewire-pulse.conf.d/ruvo.conf" <<CONF
pulse.properties = {
    server.address = [ "unix:$dir/native" ]
}
CONF
    # Everything private: runtime, state, configuration, session bus. No
    # display either, or the server would sound the X bell into our sinks.
    env=(env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER
         HOME="$dir" XDG_RUNTIME_DIR="$dir/run" XDG_STATE_HOME="$dir/state"
         XDG_CONFIG_HOME="$dir/config")
    read -r bus bus_pid < <("${env[@]}" dbus-daemon --session --fork --nopidfile \
        --print-address=1 --print-pid=1 | paste -sd' ')
    echo "$bus_pid" > "$dir/dbus.pid"
    env+=(DBUS_SESSION_BUS_ADDRESS="$bus")
    # server.pid names the process that speaks the pulse protocol, as with sound-server.sh.
    for daemon in pipewire:pipewire wireplumber:wireplumber pipewire-pulse:server; do
        "${env[@]}" setsid "${daemon%%:*}" </dev/null >>"$dir/server.log" 2>&1 &
        echo $! > "$dir/${daemon#*:}.pid"
    done
    export PULSE_SERVER=unix:$dir/native
    for ((tries = 0; ; tries++)); do
        pactl info >/dev/null 2>&1 && break
        if ((tries == 100)); then
            echo "pipewire-server.sh: the server did not come up; see $dir/server.log" >&2
            return 1
        fi
        sleep 0.1
    done
    # The server has no null source: a null sink of the source class stands in.
    null=(module-null-sink rate=44100 channels=2)
    pactl load-module "${null[@]}" sink_name=out "sink_properties=device.description=Out" >/dev/null || return 1
    pactl load-module "${null[@]}" sink_name=live "sink_properties=device.description=Live" >/dev/null || return 1
    pactl load-module "${null[@]}" sink_name=linein media.class=Audio/Source/Virtual \
        "sink_properties=\"device.description='Line In'\"" >/dev/null || return 1
    pactl load-module "${null[@]}" sink_name=mic media.class=Audio/Source/Virtual \
        "sink_properties=device.description=Microphone" >/dev/null || return 1
    # The devices appear a moment after their modules load, on a loaded
    # machine seconds after: until then the server refuses them as defaults
    # ("Not supported").
    as_default() { # sink|source NAME
        for _ in $(seq 300); do
            pactl "set-default-$1" "$2" 2>/dev/null && return 0
            sleep 0.1
        done
        pactl "set-default-$1" "$2"
    }
    as_default sink out && as_default source live.monitor
}

stop_all() {
    for name in server wireplumber pipewire dbus; do
        [[ -f "$dir/$name.pid" ]] || continue
        pid=$(cat "$dir/$name.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/$name.pid"
    done
}

case "$cmd" in
start)
    # The session manager, on a loaded machine, can keep refusing the devices
    # as defaults: a server that did not come up whole is started once more, afresh.
    if ! start_once "${3:-}"; then
        stop_all
        rm -rf "$dir" && mkdir -m 700 "$dir"
        start_once "${3:-}" || exit 1
    fi
    ;;
stop)
    stop_all
    ;;
env)
    print_env
    ;;
*)
    echo "usage: pipewire-server.sh start|stop|env DIR" >&2
    exit 2
    ;;
esac
