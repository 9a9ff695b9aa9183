#!/usr/bin/env bash
# Makes the inputs, the noise print and the Linux build's outputs that graph_stream_test
# compares the Windows modules with, and the list of cases in DIR/cases.txt (Windows paths).
#
#   tests/windows/make_stream_cases.sh DIR ZIRIDO "RULES" [RATES]
#
# Inputs: tones over white noise, about 4 s, as 16-bit mono, 16-bit stereo and 32-bit float
# stereo at each rate; the print comes from 3 s of the same noise alone. The first case of
# each input also stops its graph in mid-stream before the runs that count.
#
# How the filter ends a stream depends on how its host cuts the audio into samples: when
# the last block holds more than a block's worth of values and comes in a short sample,
# the values beyond the block go out as they came. The two hosts cut differently, so each
# input ends half a block after a block border plus the analysis tail (default geometry),
# where both hosts end the stream alike.
set -euo pipefail
dir=$1 zirido=$2 rules=$3 rates=${4:-"44100 48000"}
mkdir -p "$dir"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

sox -R -n -r 44100 -c 1 -b 16 -e signed-integer "$dir/noise.wav" synth 3 whitenoise vol 0.1
# No preset: the filter's own settings, as a graph's filter has them, with only the rule set.
"$zirido" capture "$dir/noise.wav" --preset none --noiseprint "$dir/vidivo.dat" -q >/dev/null

: >"$dir/cases.txt"
for rate in $rates; do
    for form in pcm16-1 pcm16-2 float-2; do
        channels=${form##*-}
        case $form in
            pcm16*) encoding=(-b 16 -e signed-integer) ;;
            float*) encoding=(-b 32 -e floating-point) ;;
        esac
        # Values per block: 16384 for 16-bit, 8192 for float; the tail is 1536.
        block=$([ "${form%%-*}" = float ] && echo 8192 || echo 16384)
        values=$(((4 * rate * channels / block) * block + 1536 + block / 2))
        length=$((values / channels))s
        in="$dir/in-$form-$rate.wav"
        tones=(sine 440)
        [ "$channels" = 2 ] && tones=(sine 440 sine 660)
        sox -R -n -r "$rate" -c "$channels" -b 32 -e floating-point "$dir/tone.wav" \
            synth "$length" "${tones[@]}" vol 0.4
        sox -R -n -r "$rate" -c "$channels" -b 32 -e floating-point "$dir/hiss.wav" \
            synth "$length" whitenoise vol 0.1
        sox -m "$dir/tone.wav" "$dir/hiss.wav" "${encoding[@]}" "$in"
        flag=stop
        for rule in $rules; do
            out="$dir/out-$form-$rate-r$rule.wav"
            "$zirido" clean "$in" "$out" --preset none --rule "$rule" --noiseprint "$dir/vidivo.dat" \
                --channels interleaved -q >/dev/null
            echo "$rule $(winpath "$in") $(winpath "$out") $flag" >>"$dir/cases.txt"
            flag=
        done
    done
done
rm -f "$dir/tone.wav" "$dir/hiss.wav"
