#!/usr/bin/env bash
# Quality of zirido's settings against two peers (sox noisered, ffmpeg afftdn) on a corpus
# of synthetic speech in noise. See bench/quality/README.md.
#
#   bench/quality/run.sh [--quick] [--summary] [--only REGEX] [--jobs N] [--work DIR]
#                        [--auto] [SETTINGS-FILE]
#
# SETTINGS-FILE (default bench/quality/presets.txt) holds one setting a line: a name, then
# zirido's options for `clean` ('#' starts a comment). --quick runs one voice in white, pink
# and hum at 5 dB; --only keeps the conditions (VOICE-NOISE-SNR) that match REGEX;
# --summary prints only each setting's means and wins, not its rows. --auto also cleans
# with the automatic print (capture --auto) taken over the whole file and over the file with
# its lead-in cut away, and compares both with the lead-in's print. The corpus, the
# prints, and every result are kept in the work directory (default build/quality) and
# reused while the program and the setting are the same.
# Needs a release build (build/bin/zirido and build/bin/quality_tool); ZIRIDO and
# QUALITY_TOOL override the programs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zirido=${ZIRIDO:-$root/build/bin/zirido}
tool=${QUALITY_TOOL:-$root/build/bin/quality_tool}

lead=2          # seconds of noise alone before the voice
print_end=1.5   # the print (and each peer's noise sample) is taken over [0, print_end)
# The lead-in's attenuation is measured after the print's passage (where afftdn, still
# sampling, does not act yet), up to 0.2 s before the voice, which a frame of up to 8192
# samples would reach into.
att_end=1.8
sox_amount=0.21

# One job of the parallel phases: the script runs itself with --job KIND ARGS.
if [ "${1:-}" = --job ]; then
    shift
    work=$1 kind=$2 key=$3 cond=$4
    c=$work/corpus/$cond
    out=$work/out/$key.$cond.wav
    shift_args=()
    case $kind in
    capture)  # key: the capture's own key; $5...: its options
        "$zirido" capture "$c.wav" --start 0 --end "$print_end" \
            --noiseprint "$work/prints/$key.$cond.dat" -q "${@:5}" >/dev/null
        exit 0 ;;
    capture-auto)  # the automatic print over the whole file, speech and all
        # A refusal (too little noise alone for the frame size) is a result: no print.
        "$zirido" capture --auto "$c.wav" --noiseprint "$work/prints/$key.$cond.dat" -q \
            "${@:5}" >/dev/null 2>&1 || : >"$work/prints/$key.$cond.dat"
        exit 0 ;;
    capture-auto-cut)  # the same without the lead-in: only the pauses hold noise alone
        cut=$work/out/$key.$cond.cut.wav
        sox "$c.wav" "$cut" trim "$lead"
        "$zirido" capture --auto "$cut" --noiseprint "$work/prints/$key.$cond.dat" -q \
            "${@:5}" >/dev/null 2>&1 || : >"$work/prints/$key.$cond.dat"
        rm -f "$cut"
        exit 0 ;;
    sox)
        sox "$c.wav" -n trim 0 "$print_end" noiseprof "$work/out/$key.$cond.prof"
        sox "$c.wav" "$out" noisered "$work/out/$key.$cond.prof" "$5"
        rm -f "$work/out/$key.$cond.prof" ;;
    afftdn)
        # The noise floor a user would read off the passage, 6 dB up so the filter acts.
        nf=$("$tool" level "$c.wav" 0 "$print_end" |
            awk '{ v = $1 + 6; if (v < -80) v = -80; if (v > -20) v = -20; printf "%.0f", v }')
        ffmpeg -nostdin -v error -y -i "$c.wav" \
            -af "asendcmd=c='0.0 afftdn sn start; $print_end afftdn sn stop',afftdn=nr=24:nf=$nf" \
            -c:a pcm_s16le "$out" ;;
    zirido)  # $5: the capture key; $6...: options, then "--mix-back DB" when emulated
        opts=("${@:6}") mix=()
        n=${#opts[@]}
        if [ "$n" -ge 2 ] && [ "${opts[n - 2]}" = --mix-back ]; then
            mix=(--mix-back "${opts[n - 1]}")
            opts=("${opts[@]:0:n-2}")
        fi
        if ! [ -s "$work/prints/$5.$cond.dat" ]; then  # the automatic print was refused
            echo refused >"$work/results/$key/$cond"
            exit 0
        fi
        "$zirido" clean "$c.wav" "$out" --noiseprint "$work/prints/$5.$cond.dat" -q "${opts[@]}"
        shift_args=("${mix[@]}") ;;
    esac
    if [ "$kind" != zirido ]; then
        # A peer's fixed delay is taken off before measuring (afftdn delays by 25 ms).
        shift_args=(--shift "$("$tool" lag "$c.clean.wav" "$out" "$lead")")
    fi
    r=$("$tool" measure "$c.clean.wav" "$c.wav" "$out" "$lead" "$print_end" "$att_end" \
        "${shift_args[@]}")
    rm -f "$out"
    echo "$r" >"$work/results/$key/$cond"
    exit 0
fi

quick=0 summary=0 auto=0 only="" jobs=2 work=$root/build/quality settings=$here/presets.txt
while [ $# -gt 0 ]; do
    case $1 in
    --quick) quick=1 ;;
    --summary) summary=1 ;;
    --only) only=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --work) work=$2; shift ;;
    --auto) auto=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 1 ;;
    *) settings=$1 ;;
    esac
    shift
done
for p in "$zirido" "$tool"; do
    [ -x "$p" ] || { echo "run.sh: $p is missing: build the release preset first" >&2; exit 1; }
done
[ -r "$settings" ] || { echo "run.sh: cannot read $settings" >&2; exit 1; }

# The peers and the voice come from Debian's packages.
missing=()
for p in espeak-ng sox ffmpeg; do command -v "$p" >/dev/null || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}"
fi
mkdir -p "$work"/{speech,corpus,prints,out,results}
# The corpus is the tool's: made anew when the tool changes.
tool_sum=$(md5sum <"$tool" | cut -c1-12)
if [ "$(cat "$work/corpus/made-by" 2>/dev/null)" != "$tool_sum" ]; then
    rm -f "$work"/corpus/*.wav
    echo "$tool_sum" >"$work/corpus/made-by"
fi

# --- Corpus -----------------------------------------------------------------------------
# Two voices of three sentences each (7-8 s), resampled to 44.1 kHz mono float.
declare -A voice_of=([m]=en-us+m3 [f]=en-us+f3)
declare -A text_of=(
    [m]="The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background. It is easy to tell the depth of a well."
    [f]="Rice is often served in round bowls. The juice of lemons makes fine punch. The box was thrown beside the parked truck.")
voices=(m f) noises=(white pink brown hum crackle) snrs=(0 5 10)
if [ $quick = 1 ]; then voices=(m) noises=(white pink hum) snrs=(5); fi
for v in "${voices[@]}"; do
    s=$work/speech/$v.wav
    [ -s "$s" ] && continue
    espeak-ng -v "${voice_of[$v]}" -s 165 -w "$work/speech/$v.raw.wav" "${text_of[$v]}"
    sox "$work/speech/$v.raw.wav" -r 44100 -c 1 -e floating-point -b 32 "$s" rate -v
    rm -f "$work/speech/$v.raw.wav"
done
conds=()
for v in "${voices[@]}"; do
    for ni in "${!noises[@]}"; do
        for snr in "${snrs[@]}"; do
            cond=$v-${noises[ni]}-$snr
            [ -n "$only" ] && ! [[ $cond =~ $only ]] && continue
            conds+=("$cond")
            [ -s "$work/corpus/$cond.clean.wav" ] && continue
            # One noise recording per voice and noise, scaled for each SNR.
            seed=$((ni + 1 + ($([ "$v" = m ] && echo 0 || echo 100))))
            "$tool" mix "$work/speech/$v.wav" "${noises[ni]}" "$snr" "$lead" \
                "$work/corpus/$cond.wav" "$work/corpus/$cond.clean.wav" "$seed"
        done
    done
done
[ ${#conds[@]} -gt 0 ] || { echo "run.sh: no condition matches '$only'" >&2; exit 1; }

# --- Settings ---------------------------------------------------------------------------
# Until zirido has --reduce-max, the limit is applied here exactly as the host does it.
real_reduce_max=0
"$zirido" --help 2>&1 | grep -q -- --reduce-max && real_reduce_max=1
stamp=$( (md5sum <"$zirido"; md5sum <"$tool") | md5sum | cut -c1-12)

names=() keys=() jobs_file=$work/out/jobs.$$ capture_file=$work/out/captures.$$
trap 'rm -f "$jobs_file" "$capture_file"' EXIT
: >"$jobs_file"
: >"$capture_file"
add_jobs() {  # name, key, kind, args...
    local name=$1 key=$2 kind=$3
    shift 3
    names+=("$name") keys+=("$key")
    mkdir -p "$work/results/$key"
    for cond in "${conds[@]}"; do
        [ -s "$work/results/$key/$cond" ] ||
            printf '%s\n' "$work" "$kind" "$key" "$cond" "$@" | paste -sd' ' >>"$jobs_file"
    done
}
peer_stamp=$( (md5sum <"$tool"; md5sum <"$0") | md5sum | cut -c1-12)
add_jobs "sox $sox_amount" "sox-$sox_amount-$peer_stamp" sox "$sox_amount"
add_jobs "afftdn" "afftdn-$peer_stamp" afftdn
add_jobs "sox 0.5" "sox-0.5-$peer_stamp" sox 0.5
peers=2   # the first two are the peers that a setting must beat; all three are peers' lines

declare -A options_of=()
while read -r name rest; do
    [ -z "$name" ] || [[ $name == \#* ]] && continue
    read -r -a opts <<<"${rest%%#*}"
    run=() capture=() limit=""
    for ((i = 0; i < ${#opts[@]}; i++)); do
        o=${opts[i]}
        case $o in
        --reduce-max)
            if [ $real_reduce_max = 1 ]; then run+=("$o" "${opts[i + 1]}"); else limit=${opts[i + 1]}; fi
            i=$((i + 1)) ;;
        --frame | --overlap | --window | --preset)
            run+=("$o" "${opts[i + 1]}") capture+=("$o" "${opts[i + 1]}")
            i=$((i + 1)) ;;
        *) run+=("$o") ;;
        esac
    done
    [ -n "$limit" ] && run+=(--mix-back "$limit")
    ckey=c-$(echo "${capture[*]:-}" "$stamp" | md5sum | cut -c1-10)
    key=z-$(echo "${run[*]:-}" "$stamp" | md5sum | cut -c1-12)
    options_of[$name]="${opts[*]:-}"
    for cond in "${conds[@]}"; do
        [ -s "$work/prints/$ckey.$cond.dat" ] ||
            printf '%s\n' "$work" capture "$ckey" "$cond" "${capture[@]}" | paste -sd' ' >>"$capture_file"
    done
    add_jobs "$name" "$key" zirido "$ckey" "${run[@]}"
    if [ $auto = 1 ]; then
        # The same clean of the same file with each automatic print: only the print differs.
        for kind in auto auto-cut; do
            akey=$kind-${ckey#c-}
            for cond in "${conds[@]}"; do
                [ -e "$work/prints/$akey.$cond.dat" ] ||
                    printf '%s\n' "$work" "capture-$kind" "$akey" "$cond" "${capture[@]}" |
                    paste -sd' ' >>"$capture_file"
            done
            options_of["$name/$kind"]="${opts[*]:-} (print: capture --$kind)"
            add_jobs "$name/$kind" "$kind-${key#z-}" zirido "$akey" "${run[@]}"
        done
    fi
done <"$settings"

run_jobs() {  # file of jobs, one a line
    [ -s "$1" ] || return 0
    sort -u "$1" | xargs -P "$jobs" -L 1 "$here/run.sh" --job
}
echo "run.sh: ${#conds[@]} conditions, $((${#names[@]} - 3)) settings; $(sort -u "$capture_file" | wc -l) prints and $(wc -l <"$jobs_file") runs to do" >&2
run_jobs "$capture_file"
run_jobs "$jobs_file"

# --- Table ------------------------------------------------------------------------------
# A setting beats both peers where its SNR and segmental SNR are higher and its LSD lower
# than those of sox and of afftdn, with at least 20 dB of lead-in attenuation. The
# stationary conditions are those in white, pink and hum.
{
    for i in "${!names[@]}"; do
        # The automatic prints' lines have a table of their own (below).
        [[ ${names[i]} == */* ]] && continue
        for cond in "${conds[@]}"; do
            echo "$i ${names[i]// /_} $cond $(cat "$work/results/${keys[i]}/$cond")"
        done
    done
} | awk -v peers=$peers -v lines=3 -v summary=$summary -v optfile=<(
    for i in "${!names[@]}"; do
        n=${names[i]}
        if [ "$i" -lt 3 ]; then echo "$i (peer)"; else echo "$i ${options_of[$n]:-(the program defaults)}"; fi
    done
) '
function wins(s, c) {
    for (p = 0; p < peers; p++)
        if (!(snr[s, c] > snr[p, c] && seg[s, c] > seg[p, c] && lsd[s, c] < lsd[p, c])) return 0
    return att[s, c] >= 20
}
function stationary(c) { return c ~ /-(white|pink|hum)-/ }
BEGIN { while ((getline line < optfile) > 0) { i = line; sub(/ .*/, "", i); sub(/^[^ ]* /, "", line); opt[i] = line } }
{
    s = $1; name[s] = $2; c = $3
    if (!(c in seen)) { seen[c] = 1; conds[nc++] = c }
    if (s + 1 > ns) ns = s + 1
    snr[s, c] = $4; seg[s, c] = $5; lsd[s, c] = $6; att[s, c] = $7
}
END {
    hdr = sprintf("%-16s %7s %7s %6s %6s", "", "SNR", "segSNR", "LSD", "lead")
    for (s = 0; s < ns; s++) {
        if (!summary || s < lines) {
            printf "\n== %s: %s\n", name[s], opt[s]
            printf "%s", hdr
            if (s >= lines) printf "  | %-27s | %-27s | beats", name[0] " SNR/seg/LSD/lead", name[1]
            printf "\n"
        }
        for (k in mean) delete mean[k]
        nw = 0; nws = 0; nst = 0
        for (j = 0; j < nc; j++) {
            c = conds[j]
            st = stationary(c)
            mean["all", 1] += snr[s, c]; mean["all", 2] += seg[s, c]
            mean["all", 3] += lsd[s, c]; mean["all", 4] += att[s, c]
            if (st) {
                nst++
                mean["st", 1] += snr[s, c]; mean["st", 2] += seg[s, c]
                mean["st", 3] += lsd[s, c]; mean["st", 4] += att[s, c]
            }
            w = s >= lines && wins(s, c)
            nw += w; nws += w && st
            if (summary && s >= lines) continue
            printf "%-16s %7.2f %7.2f %6.2f %6.1f", c, snr[s, c], seg[s, c], lsd[s, c], att[s, c]
            if (s >= lines)
                printf "  | %6.2f %6.2f %6.2f %5.1f | %6.2f %6.2f %6.2f %5.1f | %s",
                    snr[0, c], seg[0, c], lsd[0, c], att[0, c],
                    snr[1, c], seg[1, c], lsd[1, c], att[1, c], w ? "yes" : "no"
            printf "\n"
        }
        if (summary && s >= lines) {
            if (!shown) {
                printf "\n%-14s %31s   %31s   %s\n", "", "means, stationary: SNR seg LSD lead",
                    "all: SNR seg LSD lead", "beats both (stationary, all)"
                shown = 1
            }
            printf "%-14s %8.2f %6.2f %6.2f %6.1f   %8.2f %6.2f %6.2f %6.1f   %2d/%d %2d/%d   %s\n",
                name[s], mean["st", 1] / nst, mean["st", 2] / nst, mean["st", 3] / nst,
                mean["st", 4] / nst, mean["all", 1] / nc, mean["all", 2] / nc,
                mean["all", 3] / nc, mean["all", 4] / nc, nws, nst, nw, nc, opt[s]
            continue
        }
        if (nst) printf "%-16s %7.2f %7.2f %6.2f %6.1f\n", "mean stationary", mean["st", 1] / nst,
            mean["st", 2] / nst, mean["st", 3] / nst, mean["st", 4] / nst
        printf "%-16s %7.2f %7.2f %6.2f %6.1f\n", "mean all", mean["all", 1] / nc,
            mean["all", 2] / nc, mean["all", 3] / nc, mean["all", 4] / nc
        if (s >= lines)
            printf "beats both peers in %d of %d stationary conditions, %d of %d in all\n",
                nws, nst, nw, nc
    }
}'

# --- The automatic print against the lead-in's ------------------------------------------
# Per stationary condition: SNR and LSD with the lead-in's print, with each automatic print,
# and the difference; the bounds are 1 dB of SNR and 0.5 dB of LSD.
[ $auto = 1 ] || exit 0
for i in "${!names[@]}"; do
    n=${names[i]}
    [[ $n == */* ]] && continue
    [ "$i" -lt 3 ] && continue
    for kind in auto auto-cut; do
        j=""
        for k in "${!names[@]}"; do [ "${names[k]}" = "$n/$kind" ] && j=$k; done
        [ -n "$j" ] || continue
        for cond in "${conds[@]}"; do
            [[ $cond =~ -(white|pink|hum)- ]] || continue
            echo "$cond $(cut -d' ' -f1,3 "$work/results/${keys[i]}/$cond") $(cut -d' ' -f1,3 "$work/results/${keys[j]}/$cond")"
        done | awk -v name="$n" -v kind="$kind" '
        BEGIN {
            what = kind == "auto" ? "over the whole file" : "with the lead-in cut away"
            printf "\n== %s: lead-in print against the automatic print %s\n", name, what
            printf "%-14s %8s %8s %6s   %8s %8s %6s\n", "", "SNR lead", "auto", "diff",
                "LSD lead", "auto", "diff"
        }
        $4 == "refused" {
            printf "%-14s %8.2f %8s          %8.2f   refused: too little noise alone\n", $1, $2, "", $3
            refused++
            next
        }
        {
            ds = $4 - $2; dl = $5 - $3
            printf "%-14s %8.2f %8.2f %+6.2f   %8.2f %8.2f %+6.2f\n", $1, $2, $4, ds, $3, $5, dl
            if (-ds > worstS) worstS = -ds
            if (dl > worstL) worstL = dl
            n++
        }
        END {
            if (!n) { if (refused) printf "refused in all %d conditions\n", refused; exit }
            ok = worstS <= 1 && worstL <= 0.5
            printf "worst: SNR %.2f dB lower, LSD %.2f dB higher (bounds 1 and 0.5): %s%s\n",
                worstS, worstL, ok ? "within" : "OUTSIDE",
                refused ? sprintf("; refused in %d conditions", refused) : ""
        }'
    done
done
