#!/bin/bash
# The real program from outside: its CPU while another process adds one file a
# second to a folder of ENTRIES (default 100000) for SECONDS (default 20), read
# from /proc. Runs under tests/headless.sh; the first argument is the binary.
set -eu
binary=$1 entries=${2:-100000} seconds=${3:-20}
folder=$(mktemp -d /tmp/korvane-black-box-XXXXXX)
trap 'kill "$pid" 2>/dev/null; rm -rf "$folder"' EXIT
(cd "$folder" && seq -f 'e-%.0f' 1 "$entries" | xargs touch)
"$binary" "$folder" & pid=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# Settled: the CPU clock stands still for a second once the listing is done.
last=-1
while [ "$(ticks)" != "$last" ]; do last=$(ticks); sleep 1; done
before=$(ticks)
for i in $(seq 1 "$seconds"); do : >"$folder/w-$i"; sleep 1; done
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v e="$entries" -v s="$seconds" -v t="$((after - before))" -v hz="$hz" 'BEGIN {
    printf "black box, %d entries, 1 new file a second for %d s: korvane used %.1f%% of one core (target <= 5%%)\n",
        e, s, 100 * t / hz / s }'
