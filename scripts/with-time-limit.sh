#!/usr/bin/env bash
# Runs a command for at most RUVO_TIME_LIMIT seconds (tests/CMakeLists.txt sets
# it from each test's TIMEOUT, and RUVO_TEST_NAME). One that runs longer is ended, but first the
# stacks of every thread of it and of each process under it are written out,
# so that a hang says where it hung rather than being killed in silence.
#   with-time-limit.sh COMMAND [ARGS...]
# The command's exit status is the script's; 124 when it was ended.
set -uo pipefail
[[ -n ${RUVO_TIME_LIMIT:-} ]] || exec "$@"

"$@" &
command=$!
sleep "$RUVO_TIME_LIMIT" &
timer=$!
wait -n -p ended "$command" "$timer"
status=$?
if [[ $ended == "$command" ]]; then
    kill "$timer" 2>/dev/null
    exit "$status"
fi

# The command's processes, parents before children, read before any is ended.
under() { # PID: PID and every process under it
    echo "$1"
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do under "$child"; done
}
mapfile -t processes < <(under "$command")
{
    echo "=== ${RUVO_TEST_NAME:-$(basename "$1")} did not end within $RUVO_TIME_LIMIT s: the stacks of its processes"
    for pid in "${processes[@]}"; do
        echo "--- $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null) (pid $pid)"
        timeout 60 gdb -p "$pid" -batch -nx -ex "set pagination off" -ex "thread apply all bt" 2>&1 \
            | grep -E '^(Thread |#)'
    done
} >&2
# Asked to end first, so that the wrappers' traps stop the servers they started; then made to.
kill -TERM "${processes[@]}" 2>/dev/null
running() { # any of the processes neither gone nor a zombie
    local pid
    for pid in "${processes[@]}"; do
        [[ $(ps -o stat= -p "$pid") == [^Z]* ]] && return 0
    done
    return 1
}
for _ in $(seq 50); do running || break; sleep 0.1; done
kill -KILL "${processes[@]}" 2>/dev/null
exit 124
