#!/usr/bin/env bash
# scripts/with-time-limit.sh: a command that ends in time keeps its exit status;
# one that hangs is ended, with its name and the stacks of its processes, the
# one it started too, and leaves none of them running.
#   time-limit-check.sh SOURCE-DIR
set -euo pipefail
limited=$1/scripts/with-time-limit.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
RUVO_TIME_LIMIT=60 "$limited" sh -c 'exit 3' || status=$?
((status == 3)) || { echo "a command that ended in time came back with $status, not its own 3"; exit 1; }

status=0
RUVO_TEST_NAME=hanging_test RUVO_TIME_LIMIT=1 "$limited" \
    sh -c "sleep 600 & echo \$! >'$work/child'; exec sleep 601" 2>"$work/said" || status=$?
((status == 124)) || { echo "a hang came back with $status, not 124"; exit 1; }
grep -q "^=== hanging_test did not end within 1 s" "$work/said" || { echo "the hang was not named:"; cat "$work/said"; exit 1; }
stacks=$(grep -c "nanosleep" "$work/said" || true)
((stacks >= 2)) || { echo "not the stacks of both processes:"; cat "$work/said"; exit 1; }
left=$(ps -o stat= -p "$(<"$work/child")" || true) # gone, or a zombie no one has reaped yet
[[ -z $left || $left == Z* ]] || { echo "the hung command's child was left running"; exit 1; }
echo "a hang ended with the stacks of its two processes"
