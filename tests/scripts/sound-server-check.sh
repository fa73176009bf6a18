#!/usr/bin/env bash
# scripts/sound-server.sh on a machine without PulseAudio's programs: it says
# at once what is missing, rather than waiting for a server that cannot come.
#   sound-server-check.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PATH with what the script and deps.sh use, but neither pulseaudio nor pactl.
mkdir "$work/bin"
for tool in bash env dirname realpath mkdir cat grep dpkg-query seq sleep setsid kill rm tail; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done

start=$(date +%s%N)
status=0
PATH="$work/bin" "$source_dir/scripts/sound-server.sh" start "$work/sound" 2>"$work/said" || status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))

[[ $status -ne 0 ]] || { echo "it succeeded without a server"; exit 1; }
grep -q pulseaudio "$work/said" || { echo "it did not name what is missing:"; cat "$work/said"; exit 1; }
((elapsed_ms < 2000)) || { echo "it took $elapsed_ms ms to say so"; exit 1; }
echo "said within $elapsed_ms ms: $(cat "$work/said")"
