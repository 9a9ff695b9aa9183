#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz (preset fuzz, Clang) for as long as asked.
#
#   scripts/fuzz.sh [NAME...] [--time SECONDS] [--jobs N]
#
# NAME is one of the targets (noise_print, resource_script, settings_record,
# streaming_core, sound_header; all by default), SECONDS the time each runs (60), N how
# many run at once (1). Each target starts from its seeds in tests/fuzz/corpus/NAME and grows its
# corpus in build-fuzz/corpus/NAME, which later runs go on from; inputs that crash, leak
# or hang go to build-fuzz/artifacts/NAME, the run's output to build-fuzz/logs/NAME.log.
# At the end: runs, coverage and findings per target. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(noise_print resource_script settings_record streaming_core sound_header)
# Longest input per target: a print of 8192 bins is about 110 KB, but short texts reach
# the same paths; a resource script like the modules'; a record and some; a script of
# a few dozen operations; a sound file's header and the start of its samples.
declare -A max_len=([noise_print]=16384 [resource_script]=16384 [settings_record]=2048
                    [streaming_core]=512 [sound_header]=4096)

seconds=60
jobs=1
names=()
while [ $# -gt 0 ]; do
    case $1 in
        --time) seconds=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
        *)
            if [ -z "${max_len[$1]:-}" ]; then
                echo "fuzz.sh: no target $1 (${all[*]})" >&2
                exit 2
            fi
            names+=("$1"); shift ;;
    esac
done
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")
case $seconds$jobs in *[!0-9]*) echo "fuzz.sh: --time and --jobs take numbers" >&2; exit 2 ;; esac
[ "$jobs" -ge 1 ] || jobs=1

targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

out=build-fuzz
run_one() {
    local n=$1
    mkdir -p "$out/corpus/$n" "$out/artifacts/$n" "$out/logs"
    touch "$out/logs/$n.log.start"  # artifacts newer than this are this run's
    # The first directory takes the new inputs; the seeds in the tree are only read.
    "$out/bin/fuzz_$n" -max_total_time="$seconds" -max_len="${max_len[$n]}" -timeout=30 \
        -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/artifacts/$n/" \
        "$out/corpus/$n" "tests/fuzz/corpus/$n" >"$out/logs/$n.log" 2>&1
}

status=()
running=0
for n in "${names[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    echo "fuzzing $n for ${seconds}s"
    run_one "$n" &
    running=$((running + 1))
done
wait || true

found=0
printf '%-16s %12s %8s %8s %8s  %s\n' target runs cov ft corpus findings
for n in "${names[@]}"; do
    log=$out/logs/$n.log
    runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || true)
    # A run cut short by a finding prints no statistics: its last status line counts.
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
    corpus=$(find "$out/corpus/$n" -type f | wc -l)
    mapfile -t findings < <(find "$out/artifacts/$n" -type f -newer "$log.start" 2>/dev/null || true)
    # An abnormal end (a crash, a failed check, a leak) without a saved input is a finding too.
    if ! grep -q 'stat::number_of_executed_units' "$log"; then
        findings+=("no final statistics, see $log")
    fi
    if [ ${#findings[@]} -gt 0 ]; then found=1; fi
    printf '%-16s %12s %8s %8s %8s  %s\n' "$n" "${runs:-?}" "$(awk '{print $2}' <<<"$cov")" \
        "$(awk '{print $4}' <<<"$cov")" "$corpus" "${findings[*]:-none}"
done
exit "$found"
