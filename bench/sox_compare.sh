#!/usr/bin/env bash
# Speed of the command-line program, as whole processes (start-up included), alternating
# the two sides of each comparison run by run and taking medians of the wall time (the
# targets) and of the CPU time (which holds better on a busy machine):
#   60s     `zirido clean` against `sox noisered` on 60 s of 44.1 kHz mono 16-bit  (>= 5x)
#   10min   the same on 10 minutes                                                  (>= 10x)
#   batch   100 files of 5 s: one `zirido clean -d` against a shell loop of single
#           `zirido clean` runs                                                     (>= 3x)
#   memory  peak memory of `zirido clean` on one hour                               (<= 50 MB)
# zirido runs with its settings named, close to sox's work (no preset; rule 3, EMSR; frames
# of 2048 at 75 % overlap; Blackman-Harris window; no reduction limit), whatever its
# defaults. Two more targets, not run by default, time the default preset (speech: rule 1,
# Wiener, on frames of 4096, with its reduction limit):
#   60s-4096, 10min-4096
# and one more, the cost of the path around the engine:
#   lean    the whole `zirido clean` of 10 minutes with the default preset against the sum
#           of a plain copy of the same file through libsndfile (sndfile_copy) and the
#           frame engine's own time over the same samples (engine_time), all in the same
#           run                                                             (<= 1.5x)
#   bench/sox_compare.sh [RUNS] [TARGET...]   (default 7 runs, the first four targets;
#                                              ZIRIDO=path overrides the program, BENCH_BIN
#                                              the directory of the lean target's tools)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(60s 10min batch memory)
zirido=${ZIRIDO:-build/bin/zirido}
[ -x "$zirido" ] || { echo "build zirido first (scripts/demo.sh or cmake --build build)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Noisy file: 2 s of noise only, then tones; white noise and 50 Hz hum throughout.
make_noisy() {  # seconds, output
    local seconds=$1 out=$2
    sox -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth "$seconds" whitenoise \
        synth "$seconds" sine mix 50 vol 0.05
    sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth "$((seconds - 2))" \
        sine 220 sine 330 sine 440 tremolo 1 60 vol 0.25 pad 2 0
    sox -m "$work/tone.wav" "$work/noise.wav" -b 16 "$out"
    rm -f "$work/noise.wav" "$work/tone.wav"
}
make_noisy 60 "$work/noisy.wav"

# The same noise-only lead-in gives both programs their profile.
sox "$work/noisy.wav" -n trim 0 2 noiseprof "$work/sox.prof"
matched=(--preset none --rule 3 --frame 2048 --overlap 75 --window blackman-harris)
wiener=(--preset speech)
"$zirido" capture "$work/noisy.wav" --end 2 --preset none --frame 2048 --overlap 75 \
    --window blackman-harris --noiseprint "$work/print.dat" -q >/dev/null
"$zirido" capture "$work/noisy.wav" --end 2 "${wiener[@]}" --noiseprint "$work/print4096.dat" \
    -q >/dev/null

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# Runs a command, adds its wall time (ns) to the array named $1 and its CPU time (user +
# system, ms) to the array named $2.
timed() {
    local -n wall=$1 cpu=$2
    shift 2
    local t0 t1
    t0=$(now)
    /usr/bin/time -f "%U %S" -o "$work/cpu" "$@"
    t1=$(now)
    wall+=($((t1 - t0)))
    cpu+=("$(awk '{printf "%d", ($1 + $2) * 1000}' "$work/cpu")")
}

against_sox() {  # label, input, target ratio, print, zirido's settings...
    local label=$1 in=$2 target=$3 print=$4 zt=() st=() zc=() sc=()
    shift 4
    for ((i = 0; i < runs; i++)); do
        timed zt zc "$zirido" clean "$in" "$work/z.wav" --noiseprint "$print" "$@" -q
        timed st sc sox "$in" "$work/s.wav" noisered "$work/sox.prof" 0.21
    done
    awk -v z="$(median "${zt[@]}")" -v s="$(median "${st[@]}")" -v n="$runs" -v l="$label" \
        -v zc="$(median "${zc[@]}")" -v sc="$(median "${sc[@]}")" -v t="$target" -v o="$*" 'BEGIN {
        printf "%s mono 16-bit, %d runs, medians: zirido clean %.3f s, sox noisered %.3f s\n", l, n, z / 1e9, s / 1e9
        printf "  zirido settings: %s\n", o
        printf "  ratio (sox / zirido): %.2f  (target: at least %d)\n", s / z, t
        printf "  CPU time: zirido %d ms, sox %d ms, ratio %.2f\n", zc, sc, sc / (zc > 0 ? zc : 1) }'
    rm -f "$work/z.wav" "$work/s.wav"
}

for target in "${targets[@]}"; do
    case $target in
    60s) against_sox "60 s" "$work/noisy.wav" 5 "$work/print.dat" "${matched[@]}" ;;
    60s-4096) against_sox "60 s" "$work/noisy.wav" 5 "$work/print4096.dat" "${wiener[@]}" ;;
    10min | 10min-4096)
        make_noisy 600 "$work/ten.wav"
        if [ "$target" = 10min ]; then
            against_sox "10 min" "$work/ten.wav" 10 "$work/print.dat" "${matched[@]}"
        else
            against_sox "10 min" "$work/ten.wav" 10 "$work/print4096.dat" "${wiener[@]}"
        fi
        rm -f "$work/ten.wav" ;;
    batch)
        # 100 different 5-second files cut from the minute.
        mkdir -p "$work/files"
        for ((f = 0; f < 100; f++)); do
            sox "$work/noisy.wav" "$work/files/take$f.wav" trim "$(((f * 7) % 55))" 5
        done
        bt=(); lt=(); bc=(); lc=()
        loop() {
            for f in "$work"/files/*.wav; do
                # shellcheck disable=SC2086  # the settings, one word each
                "$zirido" clean "$f" "$work/outl/${f##*/}" --noiseprint "$work/print.dat" \
                    $matched_text -q
            done
        }
        export -f loop; export zirido work matched_text="${matched[*]}"
        for ((i = 0; i < runs; i++)); do
            rm -rf "$work/outb" "$work/outl"; mkdir -p "$work/outl"
            timed bt bc "$zirido" clean -d "$work/outb" "$work"/files/*.wav \
                --noiseprint "$work/print.dat" "${matched[@]}" -q
            timed lt lc bash -c loop
        done
        awk -v b="$(median "${bt[@]}")" -v l="$(median "${lt[@]}")" -v n="$runs" \
            -v bc="$(median "${bc[@]}")" -v lc="$(median "${lc[@]}")" 'BEGIN {
            printf "100 files of 5 s, %d runs, medians: one -d batch %.3f s, shell loop %.3f s\n", n, b / 1e9, l / 1e9
            printf "  ratio (loop / batch): %.2f  (target: at least 3)\n", l / b
            printf "  CPU time: batch %d ms, loop %d ms\n", bc, lc }'
        rm -rf "$work/files" "$work/outb" "$work/outl" ;;
    lean)
        tools=${BENCH_BIN:-build/bin}
        for tool in sndfile_copy engine_time; do
            [ -x "$tools/$tool" ] || { echo "build $tool first (cmake --build)" >&2; exit 1; }
        done
        make_noisy 600 "$work/ten.wav"
        "$zirido" capture "$work/ten.wav" --end 2 --noiseprint "$work/default.dat" -q >/dev/null
        zt=(); zc=(); pt=(); pc=(); et=()
        for ((i = 0; i < runs; i++)); do
            timed zt zc "$zirido" clean "$work/ten.wav" "$work/z.wav" \
                --noiseprint "$work/default.dat" -q
            timed pt pc "$tools/sndfile_copy" "$work/ten.wav" "$work/copy.wav"
            # The engine's time from inside its tool: the blocks alone, in ns (its process's
            # CPU time would add its reading and its FFT planning, measured afresh).
            et+=("$("$tools/engine_time" "$work/ten.wav" "$work/default.dat" |
                awk '{printf "%d", $2 * 1e9}')")
        done
        awk -v z="$(median "${zt[@]}")" -v p="$(median "${pt[@]}")" -v e="$(median "${et[@]}")" \
            -v zc="$(median "${zc[@]}")" -v pc="$(median "${pc[@]}")" -v n="$runs" 'BEGIN {
            printf "10 min mono 16-bit, default preset, %d runs, medians: clean %.3f s, copy %.3f s, engine %.3f s\n", n, z / 1e9, p / 1e9, e / 1e9
            printf "  ratio clean / (copy + engine): %.2f  (target: at most 1.5)\n", z / (p + e)
            printf "  CPU time: clean %d ms, copy %d ms\n", zc, pc }'
        rm -f "$work/ten.wav" "$work/z.wav" "$work/copy.wav" ;;
    memory)
        make_noisy 3600 "$work/hour.wav"
        rss=$(/usr/bin/time -f %M "$zirido" clean "$work/hour.wav" "$work/hour-out.wav" \
                --noiseprint "$work/print.dat" "${matched[@]}" -q 2>&1 >/dev/null | tail -1)
        awk -v k="$rss" 'BEGIN { printf "one hour: peak memory of zirido clean %.1f MB  (target: at most 50)\n", k / 1024 }'
        rm -f "$work/hour.wav" "$work/hour-out.wav" ;;
    *) echo "unknown target '$target' (60s, 10min, batch, memory, 60s-4096, 10min-4096, lean)" >&2
       exit 1 ;;
    esac
done
