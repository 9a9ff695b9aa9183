#!/usr/bin/env bash
# Times `zirido clean` at the default settings against `sox noisered` on the same
# 60-second 44.1 kHz mono 16-bit noisy file, both as whole processes, alternating, and
# prints the median ratio (sox time / zirido time). Then measures the peak memory of
# `zirido clean` on a one-hour file.
#   bench/sox_compare.sh [RUNS]        (default 7 runs; ZIRIDO=path overrides the program;
#                                       LENGTH=600 times a 10-minute file instead)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
length=${LENGTH:-60}
zirido=${ZIRIDO:-build/bin/zirido}
[ -x "$zirido" ] || { echo "build zirido first (scripts/demo.sh or cmake --build build)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Noisy file: 2 s of noise only, then tones for 58 s; white noise and 50 Hz hum throughout.
make_noisy() {  # seconds, output
    local seconds=$1 out=$2
    sox -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth "$seconds" whitenoise \
        synth "$seconds" sine mix 50 vol 0.05
    sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth "$((seconds - 2))" \
        sine 220 sine 330 sine 440 tremolo 1 60 vol 0.25 pad 2 0
    sox -m "$work/tone.wav" "$work/noise.wav" -b 16 "$out"
    rm -f "$work/noise.wav" "$work/tone.wav"
}
make_noisy "$length" "$work/noisy.wav"

# The same noise-only lead-in gives both programs their profile.
sox "$work/noisy.wav" -n trim 0 2 noiseprof "$work/sox.prof"
"$zirido" capture "$work/noisy.wav" --end 2 --noiseprint "$work/print.dat" -q >/dev/null

now() { date +%s%N; }
zt=(); st=()
for ((i = 0; i < runs; i++)); do
    t0=$(now); "$zirido" clean "$work/noisy.wav" "$work/z.wav" --noiseprint "$work/print.dat" -q
    t1=$(now); sox "$work/noisy.wav" "$work/s.wav" noisered "$work/sox.prof" 0.21
    t2=$(now)
    zt+=($((t1 - t0))); st+=($((t2 - t1)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
zm=$(median "${zt[@]}"); sm=$(median "${st[@]}")
awk -v z="$zm" -v s="$sm" -v n="$runs" -v l="$length" 'BEGIN {
    printf l " s mono 16-bit, %d runs, medians: zirido clean %.3f s, sox noisered %.3f s\n", n, z / 1e9, s / 1e9
    printf "ratio (sox / zirido): %.2f  (target: at least 5)\n", s / z }'

# Peak memory on one hour of audio.
make_noisy 3600 "$work/hour.wav"
rss=$(/usr/bin/time -f %M "$zirido" clean "$work/hour.wav" "$work/hour-out.wav" \
        --noiseprint "$work/print.dat" -q 2>&1 >/dev/null | tail -1)
awk -v k="$rss" 'BEGIN { printf "one hour: peak memory of zirido clean %.1f MB  (target: at most 50)\n", k / 1024 }'
