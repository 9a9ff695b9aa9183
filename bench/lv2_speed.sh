#!/usr/bin/env bash
# Speed of the LV2 plugin next to the command line's, in the same run: lv2bench's
# real-time factor for the mono plugin at 512-frame blocks, and `zirido clean` on the same
# file with the same settings (the default preset, whose print and frame size both take),
# for rules 1, 3 and 8. The plugin runs on one thread; the command line adds its engine's
# analysis thread, decoder and writer, so both its wall and its CPU time are shown.
#   bench/lv2_speed.sh [SECONDS] [RULE...]   (default 60 s; rules 1 3 8)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
rules=("$@")
[ ${#rules[@]} -gt 0 ] || rules=(1 3 8)
zirido=${ZIRIDO:-build/bin/zirido}
bundle=build/lib/lv2/zirido.lv2
[ -x "$zirido" ] && [ -d "$bundle" ] || { echo "build zirido and zirido_lv2 first" >&2; exit 1; }
command -v lv2bench >/dev/null || { echo "lv2bench is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Private user folders: the plugin reads its print from there, nothing else is touched.
export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache LV2_PATH=$work/lv2
mkdir -p "$XDG_DATA_HOME/zirido" "$LV2_PATH"

sox -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth "$seconds" whitenoise vol 0.05
sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth "$seconds" sine 220 sine 440 vol 0.25
sox -m "$work/tone.wav" "$work/noise.wav" -b 16 "$work/in.wav"
sox "$work/noise.wav" "$work/quiet.wav" trim 0 2
"$zirido" capture -q --noiseprint "$XDG_DATA_HOME/zirido/vidivo.dat" "$work/quiet.wav"

printf '%-6s %14s %16s %16s\n' rule "plugin x real" "zirido x (wall)" "zirido x (cpu)"
for rule in "${rules[@]}"; do
    # lv2bench sets every control to its default: a copy of the bundle whose rule
    # defaults to the one measured.
    rm -rf "$LV2_PATH/zirido.lv2"
    cp -r "$bundle" "$LV2_PATH/"
    awk -v rule="$rule" '/lv2:symbol "rule"/ { inRule = 1 }
        inRule && /lv2:default/ { sub(/lv2:default [0-9]+/, "lv2:default " rule); inRule = 0 }
        { print }' "$bundle/zirido.ttl" >"$LV2_PATH/zirido.lv2/zirido.ttl"
    plugin=$(lv2bench -b 512 -n $((seconds * 44100)) urn:zirido:lv2:mono | awk '/urn:zirido:lv2:mono/ { print $1 }')
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$zirido" clean -q --rule "$rule" \
        --noiseprint "$XDG_DATA_HOME/zirido/vidivo.dat" "$work/in.wav" "$work/out.wav"
    read -r wall user sys <"$work/time"
    awk -v r="$rule" -v p="$plugin" -v w="$wall" -v u="$user" -v s="$sys" -v n="$seconds" \
        'BEGIN { printf "%-6s %14.0f %16.0f %16.0f\n", r, n / p, n / w, n / (u + s) }'
done
